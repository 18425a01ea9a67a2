// File paths that arrive as command arguments. The operating system reads a path only up to its
// first NUL, so a path with a NUL inside would name another file than the one given (and a write
// to it would be reported as done); such a path is refused where it comes in, before anything is
// read or written. Photo paths are not read so: a photo is an extra to its item, so PhotoService
// refuses them in the photo step alone and the item is kept.
#pragma once

#include <string>
#include <string_view>

#include "json/decode.h"
#include "json/node.h"

namespace tolvo::dispatch {

// Reads a JSON string that names a file; one with a NUL inside fails with
// "invalid value: string \"...\", expected a file path without NUL characters".
json::Decoded read_path(const json::Node& node, std::string& out);

}  // namespace tolvo::dispatch
