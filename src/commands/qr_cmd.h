// Code-image commands: an item's code image for display (get_qr_image_base64) and the redraw of
// one item's code-image file (regenerate_qr). The settings' code type chooses QR code or Code 128
// barcode; only items with a public link text have a code image. Bodies run on task workers.
#pragma once

#include <vector>

#include "dispatch/dispatcher.h"

namespace tolvo::commands::qr_cmd {

void add_commands(std::vector<dispatch::CommandSpec>& table);

// The PNG in Base64 (no "data:" prefix). In QR mode a stored "{token}.png" is served as it is,
// without reading the database; otherwise the image is drawn in memory and nothing is written.
dispatch::CommandReply get_qr_image_base64(const dispatch::CallArgs& args,
                                           const services::AppState* state);
// Redraws "{token}.png" (QR mode) or "{token}_bc.png" (barcode mode); the path written.
dispatch::CommandReply regenerate_qr(const dispatch::CallArgs& args,
                                     const services::AppState* state);

}  // namespace tolvo::commands::qr_cmd
