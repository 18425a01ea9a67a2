// Reading a small workbook whose sheet holds one very long markup token (an attribute of a row,
// a comment, a processing instruction) against the same workbook holding as much cell text, in
// the same run, to show that a token costs about what text of its length costs and not its
// square (the parser once scanned an open token again for each piece of the part it was fed).
//
// Each workbook is written once into a temporary folder (deflated, so a few hundred KB on disk).
// Each round reads them all through read_first_sheet, in a rotating order; the medians, their
// ratio token / text (the goal is at most 3) and the parser's bytes scanned per byte of the part
// are printed, with the peak memory of a process of its own that reads the workbook once (this
// program started again with --read-once). Tokens of 40 MB, and an attribute of 100 MB against
// text of 100 MB, show that the cost follows the length. Run it through scripts/bench, never as
// a test.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/temp_dir.h"
#include "support/zip_writer.h"
#include "workbook/workbook_reader.h"
#include "workbook/xlsx_package.h"
#include "workbook/xml_stream.h"
#include "workbook/zip_package.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMB = 1000 * 1000;
constexpr int kRounds = 5;
constexpr double kGoal = 3.0;

constexpr char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char kPkgRel[] = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr char kSheetPart[] = "xl/worksheets/sheet1.xml";

struct Book {
  std::string what;  // "{MB} MB {kind}"
  std::size_t token_bytes = 0;
  fs::path path;
  std::uint64_t part_bytes = 0;
  std::uint64_t scanned = 0;
  std::vector<double> ms;
};

// The sheet's rows: a header and one item around the long token made by `token`.
std::string sheet(const std::string& middle) {
  return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{}"><sheetData>)"
                     R"(<row r="1"><c r="A1" t="inlineStr"><is><t>품목명</t></is></c></row>{})"
                     R"(</sheetData></worksheet>)",
                     kMain, middle);
}

std::string middle(const std::string& kind, std::size_t bytes) {
  const std::string x(bytes, 'x');
  const std::string cell = R"(<c r="A2" t="inlineStr"><is><t>책상</t></is></c>)";
  if (kind == "text") {
    return R"(<row r="2"><c r="A2" t="inlineStr"><is><t>)" + x + "</t></is></c></row>";
  }
  if (kind == "attribute") return R"(<row r="2" spans=")" + x + R"(">)" + cell + "</row>";
  if (kind == "comment") return "<!--" + x + R"(--><row r="2">)" + cell + "</row>";
  return "<?note " + x + R"(?><row r="2">)" + cell + "</row>";
}

void write_book(const fs::path& path, const std::string& sheet_xml) {
  const std::string rels = fmt::format(
      R"(<Relationships xmlns="{}"><Relationship Id="rId1" Type="{}/officeDocument" Target="xl/workbook.xml"/></Relationships>)",
      kPkgRel, kRel);
  const std::string book = fmt::format(
      R"(<workbook xmlns="{}" xmlns:r="{}"><sheets><sheet name="재고" sheetId="1" r:id="rId1"/></sheets></workbook>)",
      kMain, kRel);
  const std::string book_rels = fmt::format(
      R"(<Relationships xmlns="{}"><Relationship Id="rId1" Type="{}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)",
      kPkgRel, kRel);
  tolvo::testing::write_zip(path, {{"_rels/.rels", rels},
                                   {"xl/workbook.xml", book},
                                   {"xl/_rels/workbook.xml.rels", book_rels},
                                   {kSheetPart, sheet_xml}});
}

struct NoEvents final : tolvo::workbook::XmlEvents {
  void open(std::string_view, const tolvo::workbook::XmlAttributes&) override {}
  void close(std::string_view) override {}
  void text(std::string_view) override {}
};

std::uint64_t scanned(const fs::path& path) {
  auto zip = tolvo::workbook::ZipPackage::open(path);
  if (!zip) throw std::runtime_error("cannot open " + path.string());
  NoEvents events;
  return tolvo::workbook::stream_xml(*zip, kSheetPart, tolvo::workbook::xlsx::kMaxXmlPartBytes,
                                     events)
      .scanned;
}

double read_ms(const fs::path& path) {
  const auto start = std::chrono::steady_clock::now();
  auto range = tolvo::workbook::read_first_sheet(path);
  const auto end = std::chrono::steady_clock::now();
  if (!range.ok()) throw std::runtime_error(range.error().display());
  if (!range.value() || range.value()->rows.size() != 2) {
    throw std::runtime_error(path.string() + ": not 2 rows");
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// The peak memory (MB) of a process of its own that reads `path` once.
long peak_mb_of_one_read(const fs::path& path) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    execl("/proc/self/exe", "long_tokens_bench", "--read-once", path.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("reading " + path.string() + " in a process of its own failed");
  }
  return usage.ru_maxrss / 1024;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read-once") == 0) {
    try {
      read_ms(argv[2]);
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "long_tokens_bench: %s\n", e.what());
      return 1;
    }
  }
  const tolvo::testing::TempDir scratch;
  const fs::path& dir = scratch.path();
  int status = 0;
  try {
    // Each size's text first: the floor of the tokens of that size.
    std::vector<Book> books;
    for (std::size_t bytes : {40 * kMB, 100 * kMB}) {
      for (const char* kind : {"text", "attribute", "comment", "processing instruction"}) {
        if (bytes != 40 * kMB && std::strcmp(kind, "text") != 0 &&
            std::strcmp(kind, "attribute") != 0) {
          continue;
        }
        Book book;
        book.what = fmt::format("{} MB {}", bytes / kMB, kind);
        book.token_bytes = bytes;
        book.path = dir / fmt::format("{}.xlsx", books.size());
        const std::string part = sheet(middle(kind, bytes));
        book.part_bytes = part.size();
        write_book(book.path, part);
        book.scanned = scanned(book.path);
        books.push_back(std::move(book));
      }
    }
    for (Book& book : books) read_ms(book.path);  // warm the page cache and the allocator
    for (int round = 0; round < kRounds; ++round) {
      // Rotate the order, so that none always finds another's leftovers.
      for (std::size_t i = 0; i < books.size(); ++i) {
        Book& book = books[(i + static_cast<std::size_t>(round)) % books.size()];
        book.ms.push_back(read_ms(book.path));
      }
    }
    std::printf(
        "read_first_sheet of a sheet holding one long token, median of %d rounds, "
        "against the same length of cell text\n",
        kRounds);
    bool met = true;
    double floor = 0;
    for (const Book& book : books) {
      const double m = median(book.ms);
      const bool is_floor = book.what.ends_with(" text");
      if (is_floor) floor = m;
      met = met && m / floor <= kGoal;
      std::printf("  %-28s %9.1f ms  ratio %.2f  scanned %.2f x the part  peak %ld MB\n",
                  (book.what + (is_floor ? " (floor)" : "")).c_str(), m, m / floor,
                  static_cast<double>(book.scanned) / static_cast<double>(book.part_bytes),
                  peak_mb_of_one_read(book.path));
    }
    std::printf("  ratio token / text at most %.1f: %s\n", kGoal, met ? "met" : "NOT MET");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "long_tokens_bench: %s\n", e.what());
    status = 1;
  }
  return status;
}
