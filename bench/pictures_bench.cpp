// The picture scan of a workbook's drawing parts over drawings of about 1 MB, to show that its
// cost grows with the part's size and not with its square.
//
// Three drawings of the same size: pictures anchored one after the other (what spreadsheet
// programs write), empty anchors nested inside each other, and a run of anchor openings closed
// only once at the end (a broken part). Each case is also run at a quarter of the size: a linear
// scan takes about four times as long for four times the bytes. Run it through scripts/bench, never
// as a test.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "workbook/embedded_pictures.h"

namespace {

namespace fs = std::filesystem;

constexpr char kHead[] =
    R"(<?xml version="1.0" encoding="UTF-8"?><xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";
constexpr char kTail[] = "</xdr:wsDr>";

std::string from_cell(int col, int row) {
  return fmt::format(
      "<xdr:from><xdr:col>{}</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>{}</xdr:row>"
      "<xdr:rowOff>0</xdr:rowOff></xdr:from>",
      col, row);
}

std::string picture() {
  return R"(<xdr:pic><xdr:blipFill><a:blip r:embed="rId1"/></xdr:blipFill></xdr:pic>)";
}

enum class Shape { Flat, Nested, Unclosed };

std::string drawing(Shape shape, std::size_t bytes) {
  std::string out = kHead;
  std::string closes;
  for (int row = 1; out.size() + closes.size() < bytes; ++row) {
    switch (shape) {
      case Shape::Flat:
        out += "<xdr:twoCellAnchor>" + from_cell(10, row) + picture() + "</xdr:twoCellAnchor>";
        break;
      case Shape::Nested:
        out += "<xdr:twoCellAnchor>";
        closes += "</xdr:twoCellAnchor>";
        break;
      case Shape::Unclosed:
        out += "<xdr:twoCellAnchor>";
        break;
    }
  }
  if (shape == Shape::Unclosed) closes = "</xdr:twoCellAnchor>";
  return out + closes + kTail;
}

void add(zip_t* z, const std::string& name, const std::string& text) {
  zip_source_t* src = zip_source_buffer(z, text.data(), text.size(), 0);
  if (src == nullptr || zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
    zip_source_free(src);
    throw std::runtime_error(zip_strerror(z));
  }
}

// A package with one drawing part, its relationships and one small picture.
fs::path write_package(const fs::path& dir, Shape shape, std::size_t bytes) {
  const fs::path path = dir / fmt::format("d{}-{}.xlsx", static_cast<int>(shape), bytes);
  const std::string part = drawing(shape, bytes);
  const std::string rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/image1.png"/></Relationships>)";
  const std::string media = "\x89PNG\r\n\x1A\n not decoded here";
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (z == nullptr) throw std::runtime_error("cannot create " + path.string());
  add(z, "xl/drawings/drawing1.xml", part);
  add(z, "xl/drawings/_rels/drawing1.xml.rels", rels);
  add(z, "xl/media/image1.png", media);
  if (zip_close(z) != 0) throw std::runtime_error(zip_strerror(z));
  return path;
}

const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "tolvo-pictures-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return fs::path(tmpl);
  }();
  return dir;
}

void BM_PictureScan(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const auto bytes = static_cast<std::size_t>(state.range(1));
  const fs::path path = write_package(scratch(), shape, bytes);
  std::size_t found = 0;
  for (auto _ : state) {
    auto pictures = tolvo::workbook::extract_xlsx_embedded_images(path, 10);
    found = pictures.size();
    benchmark::DoNotOptimize(pictures);
  }
  state.counters["pictures"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

const char* const kShapeNames[] = {"flat", "nested", "unclosed"};

}  // namespace

int main(int argc, char** argv) {
  for (int shape = 0; shape < 3; ++shape) {
    for (std::int64_t bytes : {256 << 10, 1 << 20}) {
      benchmark::RegisterBenchmark(
          fmt::format("PictureScan/{}/{}KB", kShapeNames[shape], bytes >> 10).c_str(),
          BM_PictureScan)
          ->Args({shape, bytes})
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(scratch(), ignored);
  return 0;
}
