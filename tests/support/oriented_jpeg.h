// Photos as a camera stores them: the pixels turned or mirrored, and an EXIF orientation tag that
// says how to show them upright. Written by Pillow (Debian's python3), so that the tag and the
// turn come from another program than the one under test.
#pragma once

#include <filesystem>
#include <string>

namespace tolvo::testing {

// A JPEG whose orientation tag (1 to 8) turns its pixels into an upright width x height picture:
// grey, with a red block in its top-left corner, a green one top right and a blue one bottom left.
void write_oriented_jpeg(const std::filesystem::path& path, int orientation, int width, int height);

// The mark at a point of such a picture (given as fractions of its width and height): 'r', 'g',
// 'b', '.' for the grey, '?' for none of them.
char mark_at(const std::filesystem::path& path, double x_fraction, double y_fraction);

// The marks of the four corners, top left, top right, bottom left, bottom right: "rgb." when the
// picture stands upright.
std::string corner_marks(const std::filesystem::path& path);

// Whether the file still carries an orientation tag.
bool has_orientation_tag(const std::filesystem::path& path);

}  // namespace tolvo::testing
