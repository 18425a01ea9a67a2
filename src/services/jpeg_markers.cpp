#include "services/jpeg_markers.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "lib/picture_signatures.h"

namespace tolvo::services::jpeg_markers {

namespace {

namespace jpeg_marker = picture_signatures::jpeg_marker;
using jpeg_marker::is_restart;
using jpeg_marker::kPrefix;

constexpr int kEnd = -1;

class ByteStream {
 public:
  explicit ByteStream(const ReadBytes& read) : read_(read) {}

  int next() { return refill() ? buf_[pos_++] : kEnd; }

  bool skip(std::size_t count) {
    while (count > 0) {
      if (!refill()) return false;
      const std::size_t step = std::min(count, len_ - pos_);
      pos_ += step;
      count -= step;
    }
    return true;
  }

  // Consumes bytes up to and including the next 0xFF; false when the data ends first.
  bool skip_past_ff() {
    while (refill()) {
      const unsigned char* start = buf_.data() + pos_;
      const void* ff = std::memchr(start, kPrefix, len_ - pos_);
      if (ff != nullptr) {
        pos_ += static_cast<std::size_t>(static_cast<const unsigned char*>(ff) - start) + 1;
        return true;
      }
      pos_ = len_;
    }
    return false;
  }

 private:
  bool refill() {
    if (pos_ < len_) return true;
    len_ = read_(buf_.data(), buf_.size());
    pos_ = 0;
    return len_ > 0;
  }

  const ReadBytes& read_;
  std::array<unsigned char, 64 * 1024> buf_{};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

// The marker code after a 0xFF already read, past any 0xFF fill bytes; kEnd when the data ends.
int marker_after_ff(ByteStream& in) {
  int b = in.next();
  while (b == kPrefix) b = in.next();
  return b;
}

// The next marker between segments. Stray bytes before it are skipped, as the decoder skips
// them (with a warning); they do not make the stream short.
int next_marker(ByteStream& in) {
  for (;;) {
    if (!in.skip_past_ff()) return kEnd;
    const int marker = marker_after_ff(in);
    if (marker != 0x00) return marker;
  }
}

// Past a scan's entropy-coded data: stuffed zero bytes and restart markers belong to it, any
// other marker ends it. The marker code that ended it, or kEnd.
int marker_after_entropy_data(ByteStream& in) {
  for (;;) {
    if (!in.skip_past_ff()) return kEnd;
    const int marker = marker_after_ff(in);
    if (marker != 0x00 && !is_restart(marker)) return marker;
  }
}

}  // namespace

bool reaches_end_marker(const ReadBytes& read) {
  ByteStream in(read);
  if (in.next() != kPrefix || in.next() != jpeg_marker::kStartOfImage) return false;
  int marker = next_marker(in);
  for (;;) {
    if (marker == kEnd) return false;
    if (marker == jpeg_marker::kEndOfImage) return true;
    // TEM and the restart markers stand alone; every other one carries a length.
    if (marker == jpeg_marker::kTemporary || is_restart(marker)) {
      marker = next_marker(in);
      continue;
    }
    const int high = in.next();
    const int low = in.next();
    if (high == kEnd || low == kEnd) return false;
    const int length = (high << 8) | low;
    if (length < 2 || !in.skip(static_cast<std::size_t>(length - 2))) return false;
    marker = marker == jpeg_marker::kStartOfScan ? marker_after_entropy_data(in) : next_marker(in);
  }
}

}  // namespace tolvo::services::jpeg_markers
