// QrService: the pictures it draws are decoded back with zbarimg, and their sizes and pixel
// formats checked, against files in temporary folders.
#include "services/qr_service.h"

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "lib/file_io.h"
#include "lib/file_name.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tolvo {

using services::QrService;
namespace {

namespace fs = std::filesystem;
using testing::file_names;
using testing::read_picture;
using testing::TempDir;

// What zbarimg reads in the picture at `path`: "{symbology}:{text}", or "" when nothing.
// Code 128 images carry no quiet zone, so they are scanned with a white border added.
std::string scan(const fs::path& path, bool add_border = false) {
  // Tests QrService's QR and Code 128 pictures, drawn both as in-memory PNG bytes and as files
  // under tmp/data/qr. Each picture is decoded back with zbarimg through scan and measured with
  // read_picture. SHA-256 hashes pin the exact bytes of chosen contents. Other tests cover file
  // naming, replacement, removal of stale temporaries, reuse of one Canvas across drawings, and
  // the error kinds for content too long, characters a barcode cannot hold, invalid names and a
  // blocked folder. Each test's QrService is built on a qr folder that the fixture never creates.
  fs::path target = path;
  // ImageMagick's convert writes a copy with a 20-pixel white border beside the original, under a
  // "bordered_" prefix.
  if (add_border) {
    target = path.parent_path() / ("bordered_" + path.filename().string());
    auto r = testing::run_process({"/usr/bin/convert", path.string(), "-bordercolor", "white",
                                   "-border", "20", target.string()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }
  // -q leaves only the decoded lines, and trailing newlines are stripped so the result compares to
  // a single "symbology:text".
  auto r = testing::run_process({"/usr/bin/zbarimg", "-q", target.string()});
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Binary mode keeps the PNG bytes unchanged.
void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class CodeImages : public ::testing::Test {
 protected:
  fs::path qr_dir() const { return tmp.path() / "data" / "qr"; }
  QrService service() const { return QrService(qr_dir()); }
  TempDir tmp;
};

TEST_F(CodeImages, QrImagesDecodeToTheirContentAtTheStatedSizes) {
  struct Case {
    std::string content;
    int side;  // (n + 8) * ceil(600 / (n + 8))
  } cases[] = {
      {"c035c1c747b8d52e", 627},                                 // version 2
      {"0123456789abcdef", 609},                                 // digits go numeric: version 1
      {"HELLO", 609},                                            // version 1
      {"corvatile://inventory/0123456789abcdef", 37 * 17},       // version 4: n = 33
      {"Mixed Case 123 and more text to need a bigger one", 0},  // size checked below only
  };
  // The index gives each picture its own file name.
  int index = 0;
  for (const auto& c : cases) {
    auto png = service().generate_bytes(c.content);
    ASSERT_TRUE(png.ok()) << png.error().display();
    // A fresh name each time: the picture reader may cache by file name.
    fs::path file = tmp.path() / ("bytes" + std::to_string(index++) + ".png");
    write_bytes(file, *png);
    EXPECT_EQ(scan(file), "QR-Code:" + c.content);
    auto info = read_picture(file);
    EXPECT_EQ(info.width, info.height);
    EXPECT_GE(info.width, 600);
    // For example, version 2 has n = 25: 33 * ceil(600 / 33) = 33 * 19 = 627.
    if (c.side != 0) {
      EXPECT_EQ(info.width, c.side) << c.content;
    }
    // One band at eight bits: a greyscale PNG.
    EXPECT_EQ(info.bands, 1);
    EXPECT_TRUE(info.eight_bit);
  }
  EXPECT_FALSE(fs::exists(qr_dir())) << "generate_bytes writes nothing";
}

// EVP_Digest fills the digest; each byte is printed as two lowercase hex digits.
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr), 1);
  std::string hex;
  for (unsigned i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// The files are the very bytes that the earlier encoder (one pass to learn the size, a second to
// write) drew with this system's libpng and zlib: the hashes were taken from its files. Each
// file still reads back as its content.
TEST_F(CodeImages, FilesKeepTheBytesOfTheEarlierDrawing) {
  const struct {
    std::string content;
    const char* sha256;
  } cases[] = {
      {"0123456789abcdef", "83efe574a7fc80a729f5efc848cfb0111178439d24794f01c5cdac4b23c4d578"},
      {"a1b2c3d4e5f60718", "6911ae893429cf5131784ca770f550fe3bf730d8d49de9e1aacb3ce6497c9aa0"},
      {"ffffffffffffffff", "791f4c9a7412121bee0059eba790b4246f055921b0c20e1f0e465f7dccd22af5"},
      {"00000000deadbeef", "2bd25cfbb58b2f5ad42390b02ba5d4107bfe7c4913db800239e0454edd4bcf14"},
      {"corvatile://inventory/0123456789abcdef",
       "4dd2c7c446e93a61fb95391f0a89f4c55cc4e34d8a433f6ce8be7727457823b5"},
      {std::string(300, 'x'), "9ac6887ae0d9c24702e1fd8585c4f8abf475e1cbf1605df80d3db87eeee3788d"},
      {"노트북-한글", "41b9a7b064627bf48879664c684c029eb67a6acb9a1649f2508f59fcefd70623"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // generate writes qr_dir/<name>.png and returns its path. Each case gets its own name.
    auto path = service().generate(c.content, fmt::format("t{}", index++));
    ASSERT_TRUE(path.ok()) << path.error().display();
    EXPECT_EQ(sha256_hex(read_file(*path).value()), c.sha256);
    EXPECT_EQ(scan(*path), "QR-Code:" + c.content);
  }
  const struct {
    const char* content;
    const char* sha256;
  } barcodes[] = {
      {"QR-000012", "3d07eb511493207c77e828b0de192fe28c0081ac98fe7996d76d8849d023a616"},
      {"0123456789abcdef", "1879d1c771906cca8480c249f8ddc13ad37bfa7f02021579e4ac2ef9541cc075"},
      {"STK-1000000", "53c5048919e7a440b7ad154548f72194bd2185994945bc76da12727dc761133d"},
  };
  for (const auto& c : barcodes) {
    SCOPED_TRACE(c.content);
    // Barcodes are only hashed here; their decoding is checked in the barcode tests below.
    auto png = service().generate_barcode_bytes(c.content);
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(sha256_hex(*png), c.sha256);
  }
}

TEST_F(CodeImages, GenerateWritesTheQrFileAndReplacesItWhole) {
  ASSERT_FALSE(fs::exists(qr_dir()));
  auto first = service().generate("first content", "0123456789abcdef");
  ASSERT_TRUE(first.ok()) << first.error().display();
  // The file is named after the second argument, and the second drawing overwrites that same file.
  EXPECT_EQ(*first, qr_dir() / "0123456789abcdef.png");
  auto second = service().generate("second", "0123456789abcdef");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(scan(*second), "QR-Code:second");
  // No temporary file is left beside it.
  EXPECT_EQ(file_names(qr_dir()), std::vector<std::string>{"0123456789abcdef.png"});
}

TEST_F(CodeImages, TheFirstDrawingRemovesTheTemporariesOfKilledOnes) {
  const std::string stale =
      file_name::temporary_name("0123456789abcdef.png", testing::finished_pid(), 0);
  const std::string running =
      file_name::temporary_name("fedcba9876543210.png", 1, 0);  // pid 1 always runs
  fs::create_directories(qr_dir());
  for (const auto& name : {stale, running}) write_bytes(qr_dir() / name, "x");
  ASSERT_TRUE(service().generate_barcode("content", "0123456789abcdef").ok());
  // The barcode file takes the name plus "_bc.png".
  EXPECT_EQ(file_names(qr_dir()), (std::vector<std::string>{running, "0123456789abcdef_bc.png"}));
}

TEST_F(CodeImages, OneCanvasDrawsEveryFileAsAFreshOneWould) {
  // Larger and smaller symbols in turn, and a failure between them: nothing of one picture
  // shows in the next.
  const std::string contents[] = {std::string(300, 'x'),      "HELLO",
                                  "corvatile://inventory/ab", std::string(3000, 'x'),
                                  "0123456789abcdef",         std::string(1200, 'z')};
  QrService::Canvas canvas;
  int index = 0;
  for (const auto& content : contents) {
    SCOPED_TRACE(content.substr(0, 30));
    const std::string name = fmt::format("c{}", index++);
    // The shared canvas draws into the folder, and generate_bytes draws the same content afresh.
    // Both must succeed or fail alike, and the files must match the fresh bytes exactly. The
    // 3000-byte content fails midway through the sequence.
    auto path = service().generate(content, name, canvas);
    auto fresh = service().generate_bytes(content);
    ASSERT_EQ(path.ok(), fresh.ok());
    if (!fresh.ok()) {
      EXPECT_EQ(path.error().display(), fresh.error().display());
      continue;
    }
    EXPECT_EQ(read_file(*path).value(), *fresh);
  }
  // The small HELLO symbol, drawn just after a larger one, still decodes.
  EXPECT_EQ(scan(qr_dir() / "c1.png"), "QR-Code:HELLO");
}

TEST_F(CodeImages, ContentTooLongForVersion40FailsAsInternal) {
  // 3000 bytes is more than a version-40 symbol holds, so the error is Internal rather than
  // Validation.
  auto png = service().generate_bytes(std::string(3000, 'x'));
  ASSERT_FALSE(png.ok());
  EXPECT_EQ(png.error().kind(), AppError::Kind::Internal);
  EXPECT_EQ(png.error().display(), "QR 생성 실패: data too long");
}

TEST_F(CodeImages, BarcodesDecodeToTheirContentWithTwoPixelModules) {
  struct Case {
    std::string content;
    int width, height;
  } cases[] = {
      {"0123456789abcdef", 422, 126},  // m = 211
      {"QR-000012", 268, 80},
      {"A", 92, 64},  // 0.3 x 92 = 27: raised to 64
      {" !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", 0, 0},
      {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, 0},
  };
  int index = 0;
  for (const auto& c : cases) {
    auto png = service().generate_barcode_bytes(c.content);
    ASSERT_TRUE(png.ok()) << png.error().display();
    fs::path file = tmp.path() / ("bc" + std::to_string(index++) + ".png");
    write_bytes(file, *png);
    EXPECT_EQ(scan(file, true), "CODE-128:" + c.content);
    auto info = read_picture(file);
    // m is the module count: 11 per character plus two more characters, plus 13. For example, 16
    // characters give m = 211, width 422 and height 1266 / 10 = 126. "A" gives m = 46, width 92
    // and 27, which is raised to 64.
    const int m = 11 * (int(c.content.size()) + 2) + 13;
    EXPECT_EQ(info.width, 2 * m) << c.content;
    EXPECT_EQ(info.height, 3 * 2 * m / 10 < 65 ? 64 : 3 * 2 * m / 10);
    if (c.width != 0) {
      EXPECT_EQ(info.width, c.width);
      EXPECT_EQ(info.height, c.height);
    }
    // Barcodes come out as four-band RGBA, unlike the one-band QR pictures.
    EXPECT_EQ(info.bands, 4);
    EXPECT_TRUE(info.has_alpha);
  }
}

TEST_F(CodeImages, BarcodeRefusesWhatSetBCannotHold) {
  struct Case {
    std::string content, message;
  } cases[] = {
      {"자산-01", "바코드 생성 실패: Character"},
      {"tab\there", "바코드 생성 실패: Character"},
      {"é", "바코드 생성 실패: Character"},
      {"", "바코드 생성 실패: Length"},
      // 15,470 x 4,641 pixels: more than a barcode is drawn with.
      {std::string(700, 'A'), "바코드 이미지 생성 실패: Size"},
  };
  for (const auto& c : cases) {
    auto bytes = service().generate_barcode_bytes(c.content);
    ASSERT_FALSE(bytes.ok()) << c.content;
    // Characters outside set B, empty content and an oversized picture all report Internal errors,
    // each with its own message.
    EXPECT_EQ(bytes.error().kind(), AppError::Kind::Internal);
    EXPECT_EQ(bytes.error().display(), c.message);
  }
}

TEST_F(CodeImages, GenerateBarcodeWritesTheBcFile) {
  auto path = service().generate_barcode("QR-000007", "0123456789abcdef");
  ASSERT_TRUE(path.ok()) << path.error().display();
  // The barcode file takes the token plus "_bc.png" in the qr folder.
  EXPECT_EQ(*path, qr_dir() / "0123456789abcdef_bc.png");
  EXPECT_EQ(scan(*path, true), "CODE-128:QR-000007");
}

TEST_F(CodeImages, NamesThatAreNotPlainFileNamesNeverReachTheFileSystem) {
  for (std::string name : {"../escape", "a/b", "a\\b", "C:evil", "..", "."}) {
    auto qr = service().generate("x", name);
    ASSERT_FALSE(qr.ok()) << name;
    // generate reports a Validation error, generate_barcode fails too, and stored_qr_file finds
    // nothing for the name.
    EXPECT_EQ(qr.error().kind(), AppError::Kind::Validation);
    auto bc = service().generate_barcode("x", name);
    ASSERT_FALSE(bc.ok()) << name;
    EXPECT_FALSE(service().stored_qr_file(name).has_value());
  }
  // No folder is created for any refused name.
  EXPECT_FALSE(fs::exists(qr_dir()));
  EXPECT_EQ(file_names(tmp.path() / "data").size(), 0u);
}

TEST_F(CodeImages, AFolderThatCannotBeCreatedIsAnIoError) {
  fs::create_directories(tmp.path() / "data");
  // A plain file sits where the qr folder belongs, so neither drawing can create its folder, and
  // both report Io.
  std::ofstream(qr_dir()) << "a file where the folder should be";
  auto qr = service().generate("x", "tok");
  ASSERT_FALSE(qr.ok());
  EXPECT_EQ(qr.error().kind(), AppError::Kind::Io);
  auto bc = service().generate_barcode("x", "tok");
  ASSERT_FALSE(bc.ok());
  EXPECT_EQ(bc.error().kind(), AppError::Kind::Io);
}

}  // namespace
}  // namespace tolvo
