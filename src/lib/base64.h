// Base64 in the standard alphabet (RFC 4648), padded, without line breaks: how pictures travel
// to the page inside JSON strings. Pure function, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tolvo {

std::string base64_encode(std::string_view bytes);

}  // namespace tolvo
