// The bytes that open the picture formats we meet, and the JPEG marker codes that our walks over
// JPEG segments look for, named once for the photo pipeline, the JPEG walk and the workbook
// writer. Constants only.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvo::picture_signatures {

// A JPEG opens with its start-of-image marker, and then the 0xFF of the next marker.
inline constexpr std::string_view kJpegStartOfImage = "\xFF\xD8";
inline constexpr std::string_view kJpeg = "\xFF\xD8\xFF";
inline constexpr std::string_view kPng = "\x89PNG\r\n\x1A\n";
// The chunk that must follow the PNG signature (after its 4-byte length), holding the size.
inline constexpr std::string_view kPngHeaderChunk = "IHDR";
// "GIF87a" or "GIF89a"; the writer takes either, the decoder wants the version named.
inline constexpr std::string_view kGif = "GIF8";
inline constexpr std::string_view kGif87a = "GIF87a";
inline constexpr std::string_view kGif89a = "GIF89a";
// A WebP picture is a RIFF file whose form type, 8 bytes in, is "WEBP".
inline constexpr std::string_view kRiff = "RIFF";
inline constexpr std::string_view kWebpForm = "WEBP";
inline constexpr std::size_t kWebpFormOffset = 8;
inline constexpr std::string_view kTiffLittleEndian("II*\0", 4);
inline constexpr std::string_view kTiffBigEndian("MM\0*", 4);
inline constexpr std::string_view kBmp = "BM";

namespace jpeg_marker {

// Every marker is this byte followed by its code.
inline constexpr int kPrefix = 0xFF;
inline constexpr int kStartOfImage = 0xD8;
inline constexpr int kEndOfImage = 0xD9;
inline constexpr int kStartOfScan = 0xDA;
// TEM and the restart markers stand alone; every other marker carries a segment length.
inline constexpr int kTemporary = 0x01;
constexpr bool is_restart(int code) { return code >= 0xD0 && code <= 0xD7; }
// A start-of-frame segment (which holds the picture's size): C0 to CF, but for the Huffman
// tables (C4), the reserved JPG extension (C8) and the arithmetic-coding conditions (CC).
constexpr bool is_start_of_frame(int code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

}  // namespace jpeg_marker
}  // namespace tolvo::picture_signatures
