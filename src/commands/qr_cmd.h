// Code-image commands: an item's code image for display (get_qr_image_base64) and the redraw of
// one item's code-image file (regenerate_qr). The settings' code type chooses QR code or Code 128
// barcode; only items with a public link text have a code image. Bodies run on task workers.
#pragma once

#include <vector>

#include "dispatch/dispatcher.h"

namespace tolvo::commands::qr_cmd {

void add_commands(std::vector<dispatch::CommandSpec>& table);

}  // namespace tolvo::commands::qr_cmd
