#include "services/png_writer.h"

#include <png.h>

#include <cstring>
#include <exception>

namespace tolvo::services {

namespace {

struct Output {
  std::string* bytes;
  char* message;  // PngWriter::kMessageRoom bytes
  std::size_t message_room;
};

// libpng's error handler may not return: it jumps back to write_picture's setjmp.
[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* out = static_cast<Output*>(png_get_error_ptr(png));
  std::strncpy(out->message, message != nullptr ? message : "", out->message_room - 1);
  out->message[out->message_room - 1] = '\0';
  png_longjmp(png, 1);
}

// As in the simplified writer, warnings are no one's business.
void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, std::size_t size) {
  auto* out = static_cast<Output*>(png_get_io_ptr(png));
  bool appended = true;
  try {
    out->bytes->append(reinterpret_cast<const char*>(data), size);
  } catch (const std::exception&) {
    appended = false;
  }
  // Outside the handler: a long jump must not leave an exception behind.
  if (!appended) png_error(png, "out of memory for the PNG stream");
}

void on_flush(png_structp) {}

// libpng reports a failure by a long jump back to the setjmp here, past libpng's frames and the
// row source's; none of them, nor this one, holds anything that needs destroying.
bool write_picture(png_structp png, png_infop info, std::uint32_t width, std::uint32_t height,
                   int color_type, void* context,
                   const std::uint8_t* (*row)(void*, std::uint32_t)) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, png_get_error_ptr(png), on_write, on_flush);
  png_set_IHDR(png, info, width, height, 8, color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, row(context, y));
  png_write_end(png, info);
  return true;
}

}  // namespace

Status PngWriter::encode_rows(std::uint32_t width, std::uint32_t height, Format format,
                              void* context, RowFn row) {
  out_.clear();
  message_[0] = '\0';
  Output output{&out_, message_, kMessageRoom};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, on_error, on_warning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return AppError::image("out of memory for the PNG writer");
  }
  const int color_type = format == Format::Rgba ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_GRAY;
  const bool written = write_picture(png, info, width, height, color_type, context, row);
  png_destroy_write_struct(&png, &info);
  if (written) return ok_status();
  out_.clear();
  return AppError::image(message_[0] != '\0' ? message_ : "the PNG could not be encoded");
}

}  // namespace tolvo::services
