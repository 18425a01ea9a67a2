// A walk over the marker structure of a JPEG stream, without decoding it. The JPEG decoder takes
// a stream that stops early for a warning and fills the missing rows with grey, so a photo cut
// short would be stored as if it were whole; this walk tells the two apart. Pure function of the
// bytes; any thread.
#pragma once

#include <cstddef>
#include <functional>

namespace tolvo::services::jpeg_markers {

// Reads up to `size` bytes into `buf` and returns how many it read; 0 at the end of the data.
using ReadBytes = std::function<std::size_t(unsigned char* buf, std::size_t size)>;

// True when the stream, read from its start, reaches the end-of-image marker: every segment is
// whole and every scan's entropy-coded data is followed by a marker. False when the data ends
// before that, or when the stream does not begin with a start-of-image marker. What follows the
// end marker is not looked at.
bool reaches_end_marker(const ReadBytes& read);

}  // namespace tolvo::services::jpeg_markers
