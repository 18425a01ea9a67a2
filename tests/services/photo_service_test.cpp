// PhotoService against real picture files in temporary folders.
#include "services/photo_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>

#include <fmt/format.h>
#include <regex>

#include "lib/file_name.h"
#include "support/oriented_jpeg.h"
#include "support/picture_bombs.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tolvo {

using services::PhotoService;
namespace {

namespace fs = std::filesystem;
using testing::file_names;
using testing::PictureSpec;
using testing::read_picture;
using testing::TempDir;
using testing::write_picture;

// Tests PhotoService's store, store_bytes and resolve, plus its timestamp_suffix and
// media_type_for helpers, against pictures written into the fixture's temporary folder. The
// PhotoStore fixture builds each service on tmp/data/uploads and writes source pictures beside
// that folder. Stored results are paths relative to the data folder ("uploads/..."), so the tests
// read them back through uploads().parent_path(). Successful stores are checked for name pattern,
// size, format and metadata. Failed ones are checked for error kind, message prefix and an uploads
// folder left empty. kToken is the name prefix passed to every store.
const char* kToken = "0123456789abcdef";

class PhotoStore : public ::testing::Test {
 protected:
  // The fixture never creates this folder itself: FailuresLeaveNoFile expects store to have made
  // it even when decoding fails, and the prefix test expects it still absent after validation
  // failures.
  fs::path uploads() const { return tmp.path() / "data" / "uploads"; }
  // Each call builds a new service on the same folder, so consecutive stores in one test see each
  // other's files on disk.
  PhotoService service() const { return PhotoService(uploads()); }
  // Writes a picture with the given spec (library defaults when empty) at tmp/name, outside
  // uploads, and returns its path for store to read.
  fs::path source(const std::string& name, const PictureSpec& spec = {}) const {
    fs::path p = tmp.path() / name;
    write_picture(p, spec);
    return p;
  }
  TempDir tmp;
};

// One source file name, the extension its stored copy must carry, and the libvips loader that must
// read that copy.
struct NameCase {
  const char* source;
  const char* ext;     // in the stored name
  const char* loader;  // what the stored file's content is
};

// gtest shows a failing case by its source name only.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.source; }

class PhotoNames : public PhotoStore, public ::testing::WithParamInterface<NameCase> {};

TEST_P(PhotoNames, NameCarriesTokenStampAndLowerCasedExtension) {
  const NameCase& c = GetParam();
  // libvips picks the writer by the (lower-cased) extension of the name written.
  fs::path lower = tmp.path() / "lower";
  // The picture is first written under its lower-cased name in a separate folder, and the rename
  // then gives it the mixed-case name with that content. For example, "b.PNG" is written as
  // lower/b.png and moved to tmp/b.PNG.
  fs::create_directories(lower);
  std::string src_name = c.source;
  std::string lowered = src_name;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), ::tolower);
  write_picture(lower / lowered);
  fs::rename(lower / lowered, tmp.path() / src_name);

  // store takes a source path and the name prefix, and returns the stored photo's path relative to
  // the data folder.
  auto stored = service().store((tmp.path() / src_name).string(), kToken);
  ASSERT_TRUE(stored.ok()) << stored.error().display();
  // The stored photo path, as store_bytes gives it too.
  EXPECT_TRUE(std::regex_match(
      *stored, std::regex(std::string("uploads/") + kToken + "_[0-9]{17}\\." + c.ext)))
      << *stored;
  // Exactly one file is in uploads, and it is the one the returned path names.
  EXPECT_EQ(file_names(uploads()), std::vector<std::string>{fs::path(*stored).filename().string()});
  // The content matches the extension: "a.jpeg" keeps "jpeg" rather than becoming "jpg", and
  // "b.PNG" is still PNG data under ".png".
  EXPECT_EQ(read_picture(uploads().parent_path() / *stored).loader, c.loader);
}

INSTANTIATE_TEST_SUITE_P(Formats, PhotoNames,
                         ::testing::Values(NameCase{"IMG_0001.JPG", "jpg",
                                                    "VipsForeignLoadJpegFile"},
                                           NameCase{"a.jpeg", "jpeg", "VipsForeignLoadJpegFile"},
                                           NameCase{"b.PNG", "png", "VipsForeignLoadPngFile"},
                                           NameCase{"c.webp", "webp", "VipsForeignLoadWebpFile"},
                                           NameCase{"d.gif", "gif", "VipsForeignLoadNsgifFile"}),
                         [](const auto& info) {
                           // gtest test names may hold only letters, digits and underscores, so
                           // every other character becomes '_', e.g. "IMG_0001.JPG" gives
                           // "IMG_0001_JPG".
                           std::string name = info.param.source;
                           for (char& c : name)
                             c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// Source width and height, and the size the stored photo must have.
struct SizeCase {
  int w, h, want_w, want_h;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.w << "x" << c.h; }

class PhotoSizes : public PhotoStore, public ::testing::WithParamInterface<SizeCase> {};

// The long side is capped at 1920 and the short side scales by the same factor, rounded. For
// example, 4000x3000 uses 1920/4000 = 0.48, giving 1440; 1921x10 gives 9.995, stored as 10.
TEST_P(PhotoSizes, ShrinksOnlyPast1920KeepingProportions) {
  const SizeCase& c = GetParam();
  auto stored = service().store(source("p.jpg", {.width = c.w, .height = c.h}).string(), kToken);
  ASSERT_TRUE(stored.ok()) << stored.error().display();
  auto info = read_picture(uploads().parent_path() / *stored);
  EXPECT_EQ(info.width, c.want_w);
  EXPECT_EQ(info.height, c.want_h);
}

// Sides at or under 1920 are kept as they are. A side of 1 stays 1 (5000x1 becomes 1920x1).
// 3841x2881 scales to 1440.1, stored as 1440.
INSTANTIATE_TEST_SUITE_P(
    Sides, PhotoSizes,
    ::testing::Values(SizeCase{4000, 3000, 1920, 1440}, SizeCase{3000, 4000, 1440, 1920},
                      SizeCase{1920, 1080, 1920, 1080}, SizeCase{1920, 1920, 1920, 1920},
                      SizeCase{1921, 10, 1920, 10}, SizeCase{5000, 1, 1920, 1},
                      SizeCase{1, 5000, 1, 1920}, SizeCase{640, 480, 640, 480},
                      // Decoded at 1/8 first (2000 x 125), then Lanczos3 to the exact size.
                      SizeCase{16000, 1000, 1920, 120}, SizeCase{3841, 2881, 1920, 1440}));

// WebP has its own load path, so the same rounding is checked there. For example, 100x4000 scales
// by 0.48 to 48x1920, and 8000x60 scales by 0.24 to 14.4, stored as 14.
TEST_F(PhotoStore, WebpShrinksOnLoadToTheSameSizes) {
  // Decoded at 1/2, 1/2 and 1/4 of their size first; long and thin, so they encode quickly.
  const SizeCase cases[] = {
      {3840, 100, 1920, 50}, {100, 4000, 48, 1920}, {8000, 60, 1920, 14}, {1920, 1, 1920, 1}};
  for (const auto& c : cases) {
    const PictureSpec spec{.width = c.w, .height = c.h};
    auto stored = service().store(source("p.webp", spec).string(), kToken);
    ASSERT_TRUE(stored.ok()) << stored.error().display();
    auto from_file = read_picture(uploads().parent_path() / *stored);
    // The same spec encoded as WebP in memory, so the bytes path is checked against the same
    // expected sizes.
    auto in_memory = service().store_bytes(testing::encode_picture(".webp", spec), kToken);
    ASSERT_TRUE(in_memory.ok()) << in_memory.error().display();
    auto from_bytes = read_picture(uploads().parent_path() / *in_memory);
    for (const auto& info : {from_file, from_bytes}) {
      EXPECT_EQ(info.width, c.want_w) << c.w << "x" << c.h;
      EXPECT_EQ(info.height, c.want_h) << c.w << "x" << c.h;
    }
  }
}

// The source, written at quality 98, must not have 8 as its first quantization value. The stored
// copy must have 8, which this test takes as its mark of quality 75. A byte-for-byte copy of the
// source would therefore fail.
TEST_F(PhotoStore, JpegIsEncodedAgainAtQuality75) {
  auto stored = service().store(source("q.jpg", {.jpeg_quality = 98}).string(), kToken);
  ASSERT_TRUE(stored.ok()) << stored.error().display();
  EXPECT_NE(testing::jpeg_first_quant_value(tmp.path() / "q.jpg"), 8);
  EXPECT_EQ(testing::jpeg_first_quant_value(uploads().parent_path() / *stored), 8);
}

TEST_F(PhotoStore, PngKeepsItsAlphaAndDepth) {
  // A four-band, sixteen-bit PNG stays PNG with alpha and more than eight bits.
  // BytesBecomeOpaqueEightBitJpeg shows store_bytes flattening the same kind of input instead.
  auto stored = service().store(source("deep.png", {.bands = 4, .sixteen = true}).string(), kToken);
  ASSERT_TRUE(stored.ok()) << stored.error().display();
  auto info = read_picture(uploads().parent_path() / *stored);
  EXPECT_TRUE(info.has_alpha);
  EXPECT_FALSE(info.eight_bit);
}

TEST_F(PhotoStore, FailuresLeaveNoFile) {
  // JPEG content under a PNG name: the decoder comes from the extension and refuses it.
  fs::path jpeg = source("real.jpg");
  // JPEG bytes under a PNG name, under no extension, and under ".bmp" each fail.
  fs::copy_file(jpeg, tmp.path() / "fake.png");
  fs::copy_file(jpeg, tmp.path() / "noext");
  std::ofstream(tmp.path() / "broken.jpg") << "not a picture";
  fs::copy_file(jpeg, tmp.path() / "pic.bmp");
  // Cut short: the header reads, the pixels fail part-way while the photo is being written.
  fs::path whole = source("whole.png", {.width = 1200, .height = 900});
  fs::copy_file(whole, tmp.path() / "cut.png");
  // Half the PNG is kept, so its header is intact and the failure comes only once pixel data runs
  // out.
  fs::resize_file(tmp.path() / "cut.png", fs::file_size(whole) / 2);
  // "missing.jpg" is never created, so a missing source takes the same Image error path as a bad
  // one.
  const char* sources[] = {"fake.png", "noext", "broken.jpg", "pic.bmp", "missing.jpg", "cut.png"};
  for (const char* name : sources) {
    auto stored = service().store((tmp.path() / name).string(), kToken);
    ASSERT_FALSE(stored.ok()) << name;
    EXPECT_EQ(stored.error().kind(), AppError::Kind::Image) << name;
    EXPECT_EQ(stored.error().display().rfind("이미지 처리 오류: ", 0), 0u) << name;
    // The uploads folder exists after every failure, and no partial photo is left in it.
    EXPECT_TRUE(fs::is_directory(uploads())) << name;
    EXPECT_TRUE(file_names(uploads()).empty()) << name;
  }
}

TEST_F(PhotoStore, TemporariesOfKilledSavesAreTidiedAtTheNextStore) {
  // A save killed mid-write leaves its temporary, which no later store of the same name reaches.
  const pid_t gone = testing::finished_pid();
  // finished_pid gives the id of a process that has ended, so temporaries tagged with it belong to
  // no running save. Both stale names, with counters 0 and 7, must be removed.
  const std::string stale_jpg =
      file_name::temporary_name("0123456789abcdef_20240101000000000.jpg", gone, 0);
  const std::string stale_png =
      file_name::temporary_name("fedcba9876543210_20240101000000001.png", gone, 7);
  // pid 1 always runs: a save under way in another process stays, as do the photos, files of
  // the user's that only look like temporaries (of this program's earlier versions), and a
  // folder.
  const std::string running =
      file_name::temporary_name("0123456789abcdef_20240101000000002.jpg", 1, 3);
  // A finished photo, user files with ".part" in their names, and a folder named like a temporary
  // are all expected to survive the tidy.
  const std::string photo = "0123456789abcdef_20240101000000003.jpg";
  const std::string look_alike = "notes." + std::to_string(gone) + "-0.part.txt";
  const std::string holiday = ".holiday.2023-12.part.jpg";
  const std::string hidden = ".holiday." + std::to_string(gone) + "-12.part.jpg";
  const std::string folder = file_name::temporary_name("kept", gone, 1);
  // Pairs a label with a callable so the same setup and expectations run once through store and
  // once through store_bytes.
  const struct {
    const char* how;
    std::function<Result<std::string>(const PhotoService&)> store;
  } stores[] = {
      {"store", [&](const PhotoService& s) { return s.store(source("a.png").string(), kToken); }},
      {"store_bytes",
       [&](const PhotoService& s) {
         return s.store_bytes(testing::encode_picture(".png", {}), kToken);
       }},
  };
  for (const auto& c : stores) {
    // The folder is rebuilt for each variant, so the second run does not see what the first one
    // tidied or stored.
    fs::remove_all(uploads());
    fs::create_directories(uploads() / folder);
    for (const auto& name : {stale_jpg, stale_png, running, photo, look_alike, holiday, hidden}) {
      std::ofstream(uploads() / name) << "x";
    }
    // The service is built after the files are in place.
    const PhotoService photos(uploads());
    auto stored = c.store(photos);
    ASSERT_TRUE(stored.ok()) << c.how << ": " << stored.error().display();
    const std::string name = fs::path(*stored).filename().string();
    // The expected list is every planted name except the two stale temporaries, plus the new
    // photo. It is sorted to compare with file_names.
    std::vector<std::string> expected{running, folder, name, photo, look_alike, holiday, hidden};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(file_names(uploads()), expected) << c.how;
  }
}

// Headers that claim billions of pixels: some decoders allocate the whole frame at once (the
// GIF asks for 17 GB), others spend minutes and store a grey picture. All are refused from the
// header, from a file and from bytes, and leave nothing behind.
TEST_F(PhotoStore, PicturesBeyondThePixelLimitAreRefusedFromTheirHeader) {
  // Each bomb is tried as a file under its own extension and as raw bytes. Both must fail with the
  // size message, and uploads must stay empty.
  for (const auto& bomb : testing::picture_bombs()) {
    const fs::path file = tmp.path() / (bomb.name + "." + bomb.ext);
    // Binary mode writes the header bytes unchanged.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bomb.bytes.data()),
               static_cast<std::streamsize>(bomb.bytes.size()));
    auto from_file = service().store(file.string(), kToken);
    auto from_bytes = service().store_bytes(bomb.bytes, kToken);
    for (const auto* stored : {&from_file, &from_bytes}) {
      ASSERT_FALSE(stored->ok()) << bomb.name;
      EXPECT_EQ(stored->error().kind(), AppError::Kind::Image) << bomb.name;
      EXPECT_EQ(stored->error().display().rfind("이미지 처리 오류: 사진이 너무 큽니다: ", 0), 0u)
          << bomb.name << ": " << stored->error().display();
    }
    EXPECT_TRUE(file_names(uploads()).empty()) << bomb.name;
  }
}

// libjpeg takes a stream that stops early for a warning and fills the missing rows in grey;
// libvips fails on that only while rows are still to come, so a cut in the last rows went
// through as a good photo. Every cut near the end fails now, from a file and from bytes.
TEST_F(PhotoStore, JpegCutShortNearItsEndIsRefused) {
  const std::vector<std::byte> whole =
      testing::encode_picture(".jpg", {.width = 1200, .height = 900});
  for (std::size_t cut = 1; cut <= 64; ++cut) {
    // Drops the last cut bytes. Cut 1 removes only the final byte of the end marker, and cut 64
    // removes some of the last compressed data as well.
    std::vector<std::byte> bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut));
    const fs::path file = tmp.path() / "cut.jpg";
    // The same cut.jpg is overwritten for each cut length.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    auto from_file = service().store(file.string(), kToken);
    auto from_bytes = service().store_bytes(bytes, kToken);
    for (const auto* stored : {&from_file, &from_bytes}) {
      ASSERT_FALSE(stored->ok()) << "cut " << cut;
      EXPECT_EQ(stored->error().display(),
                "이미지 처리 오류: JPEG 파일이 끝까지 있지 않습니다 (중간에 잘린 사진입니다)");
    }
    // ASSERT stops at the first cut that leaves a file, so later rounds never start from a
    // non-empty folder.
    ASSERT_TRUE(file_names(uploads()).empty()) << "cut " << cut;
  }
  // Bytes after the end marker (some cameras append data there) do not count against it.
  std::vector<std::byte> trailed = whole;
  // One hundred bytes of 0x55 after the end marker are still accepted from bytes.
  trailed.insert(trailed.end(), 100, std::byte{0x55});
  EXPECT_TRUE(service().store_bytes(trailed, kToken).ok());
}

// A camera keeps a portrait photo as landscape pixels and an orientation tag; the stored photo
// loses its metadata, so it lay on its side (or mirrored) until the turn went into its pixels.
TEST_F(PhotoStore, OrientationTagIsTurnedIntoThePixels) {
  // Sizes are given upright; write_oriented_jpeg stores the pixels as the tag requires.
  struct Case {
    int orientation;
    int width, height;            // upright, as the tag means it
    int want_width, want_height;  // as stored
  };
  std::vector<Case> cases;
  // All eight tag values at a size under the cap, so the stored size must equal the upright size
  // with no scaling.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    cases.push_back({orientation, 96, 64, 96, 64});
  }
  // The fit to 1920 applies to the upright picture: 2000 x 1500 pixels tagged 6 are a portrait.
  cases.push_back({6, 1500, 2000, 1440, 1920});
  // 1500x2000 upright scales by 1920/2000 = 0.96 to 1440x1920.
  cases.push_back({8, 1500, 2000, 1440, 1920});
  for (const Case& c : cases) {
    const std::string label =
        fmt::format("orientation {} ({}x{})", c.orientation, c.width, c.height);
    const fs::path file = tmp.path() / fmt::format("o{}.jpg", c.orientation);
    testing::write_oriented_jpeg(file, c.orientation, c.width, c.height);
    // The file's raw bytes are read into a string, so store_bytes gets exactly the input that
    // store reads from disk.
    std::ifstream in(file, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), {});
    auto from_file = service().store(file.string(), kToken);
    ASSERT_TRUE(from_file.ok()) << label << ": " << from_file.error().display();
    auto from_bytes =
        service().store_bytes(std::as_bytes(std::span(raw.data(), raw.size())), kToken);
    ASSERT_TRUE(from_bytes.ok()) << label << ": " << from_bytes.error().display();
    for (const fs::path& stored :
         {uploads().parent_path() / *from_file, uploads().parent_path() / *from_bytes}) {
      auto info = read_picture(stored);
      EXPECT_EQ(info.width, c.want_width) << label;
      EXPECT_EQ(info.height, c.want_height) << label;
      EXPECT_FALSE(testing::has_orientation_tag(stored)) << label;
      // The corner marks must read the same for every tag, so each turn or mirror must put the
      // corners where the upright picture has them.
      EXPECT_EQ(testing::corner_marks(stored), "rgb.") << label;
      // Each stored copy is removed once it is checked, so uploads holds only the current case's
      // photos.
      fs::remove(stored);
    }
  }
}

// The system reads a path only up to a NUL: "p.png\0zzz" would store p.png, and a photo path
// "uploads/a.jpg\0zzz" would find a.jpg and be kept with its NUL.
TEST_F(PhotoStore, PathWithANulInsideNamesNoFile) {
  const fs::path picture = source("p.png");
  // The explicit length keeps the embedded NUL and the bytes after it, which a plain literal would
  // drop. The store must fail before creating any file.
  auto stored = service().store(picture.string() + std::string("\0zzz", 4), kToken);
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().display(), "이미지 처리 오류: 사진 경로에 NUL 문자가 들어 있습니다");
  EXPECT_TRUE(file_names(uploads()).empty());
  std::ofstream(uploads() / "a.jpg") << "a";
  // Without a NUL the same relative path resolves to the file, so the nullopt below comes from the
  // NUL alone.
  EXPECT_EQ(service().resolve("uploads/a.jpg"), uploads() / "a.jpg");
  // Seventeen characters, ending in "\0zzz" after "uploads/a.jpg".
  EXPECT_EQ(service().resolve(std::string("uploads/a.jpg\0zzz", 17)), std::nullopt);
  // Even an existing absolute path is refused when a NUL follows it.
  EXPECT_EQ(service().resolve(picture.string() + std::string("\0", 1)), std::nullopt);
}

TEST_F(PhotoStore, PrefixThatIsNotAPlainNameNeverTouchesTheFileSystem) {
  fs::path src = source("ok.jpg");
  std::vector<std::byte> bytes = testing::encode_picture(".jpg");
  const std::string prefixes[] = {
      "../x", "a/b", "a\\b", "C:evil", ".", "..", std::string("a\0b", 3)};
  for (const std::string& prefix : prefixes) {
    auto stored = service().store(src.string(), prefix);
    ASSERT_FALSE(stored.ok()) << prefix;
    // store reports a Validation error, and neither call creates the uploads folder.
    EXPECT_EQ(stored.error().kind(), AppError::Kind::Validation);
    auto from_bytes = service().store_bytes(bytes, prefix);
    ASSERT_FALSE(from_bytes.ok()) << prefix;
    EXPECT_FALSE(fs::exists(uploads())) << prefix;
  }
}

// Suffix and spec for the in-memory encoding, and the bands the stored JPEG must have.
struct BytesCase {
  const char* suffix;
  PictureSpec spec;
  int want_bands;
};

TEST_F(PhotoStore, BytesBecomeOpaqueEightBitJpeg) {
  // Alpha is dropped (4 bands become 3, 2 become 1), 16 bits become 8, GIF becomes 3-band colour,
  // and a 3000x2000 TIFF is shrunk to fit 1920.
  const BytesCase cases[] = {{".png", {.bands = 4}, 3},
                             {".png", {.bands = 2}, 1},
                             {".png", {.bands = 3, .sixteen = true}, 3},
                             {".png", {.bands = 1, .sixteen = true}, 1},
                             {".webp", {.bands = 4}, 3},
                             {".gif", {}, 3},
                             {".tif", {.width = 3000, .height = 2000}, 3}};
  for (const auto& c : cases) {
    auto stored = service().store_bytes(testing::encode_picture(c.suffix, c.spec), kToken);
    ASSERT_TRUE(stored.ok()) << c.suffix << ": " << stored.error().display();
    EXPECT_TRUE(std::regex_match(
        *stored, std::regex(std::string("uploads/") + kToken + "_[0-9]{17}\\.jpg")));
    auto info = read_picture(uploads().parent_path() / *stored);
    EXPECT_EQ(info.loader, "VipsForeignLoadJpegFile");
    EXPECT_EQ(info.bands, c.want_bands) << c.suffix;
    EXPECT_TRUE(info.eight_bit);
    EXPECT_FALSE(info.has_alpha);
    EXPECT_LE(std::max(info.width, info.height), 1920);
    // Removed after checking, so each case's stored photo is read alone.
    fs::remove(uploads().parent_path() / *stored);
  }
}

TEST_F(PhotoStore, BytesThatAreNoPictureFail) {
  std::vector<std::byte> junk(100, std::byte{0x42});
  std::vector<std::byte> truncated = testing::encode_picture(".png");
  truncated.resize(40);
  std::vector<std::byte> cut = testing::encode_picture(".png", {.width = 1200, .height = 900});
  cut.resize(cut.size() / 2);
  // Junk bytes, a PNG cut to 40 bytes, half of a larger PNG, and an empty buffer all fail as Image
  // errors and leave uploads empty.
  for (const auto& bytes : {junk, truncated, cut, std::vector<std::byte>{}}) {
    auto stored = service().store_bytes(bytes, kToken);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().kind(), AppError::Kind::Image);
    EXPECT_TRUE(file_names(uploads()).empty());
  }
}

class PhotoResolve : public PhotoStore {
 protected:
  // Builds a file in uploads, one in a subfolder, one under data/import/pics, one outside data,
  // and a folder named dir.jpg that must never resolve as a photo.
  void SetUp() override {
    fs::create_directories(uploads());
    fs::create_directories(data() / "import" / "pics");
    fs::create_directories(uploads() / "sub");
    std::ofstream(uploads() / "a.jpg") << "a";
    std::ofstream(uploads() / "sub" / "c.jpg") << "c";
    std::ofstream(data() / "import" / "pics" / "b.png") << "b";
    std::ofstream(tmp.path() / "outside.jpg") << "o";
    fs::create_directories(uploads() / "dir.jpg");
  }
  fs::path data() const { return uploads().parent_path(); }
};

// Blank input gives nothing. Surrounding whitespace is trimmed, and a bare name is looked up in
// uploads. The "uploads" prefix matches in any case and with a backslash. An absolute path that
// does not exist falls back to its file name in uploads. Other relative paths resolve under data
// with "./" and "//" collapsed. Folders, a trailing slash and missing names give nothing, and an
// existing absolute path is returned as it is.
TEST_F(PhotoResolve, CandidatesInOrder) {
  struct Case {
    std::string photo_path;
    std::optional<fs::path> want;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"uploads/a.jpg", uploads() / "a.jpg"},
      {" \t uploads/a.jpg \n", uploads() / "a.jpg"},
      {"a.jpg", uploads() / "a.jpg"},
      {"UPLOADS\\a.jpg", uploads() / "a.jpg"},
      {"/no/such/folder/a.jpg", uploads() / "a.jpg"},
      {"import/pics/b.png", data() / "import" / "pics" / "b.png"},
      {"./import//./pics/b.png", data() / "import" / "pics" / "b.png"},
      {"Uploads/sub/c.jpg", uploads() / "sub" / "c.jpg"},
      {"uploads/dir.jpg", std::nullopt},
      {"uploads/", std::nullopt},
      {"missing.jpg", std::nullopt},
      {(tmp.path() / "outside.jpg").string(), tmp.path() / "outside.jpg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service().resolve(c.photo_path), c.want) << "'" << c.photo_path << "'";
  }
}

TEST_F(PhotoResolve, ExistingAbsolutePathComesBackAsGiven) {
  std::string given = "  " + tmp.path().string() + "//outside.jpg ";
  // Outer spaces are trimmed, but the doubled slash inside stays as given.
  EXPECT_EQ(service().resolve(given), fs::path(tmp.path().string() + "//outside.jpg"));
}

TEST(PhotoStamp, SeventeenDigits) {
  // Seventeen digits, the same width the stored-name patterns above expect.
  EXPECT_TRUE(
      std::regex_match(services::photo_service::timestamp_suffix(), std::regex("[0-9]{17}")));
}

TEST(PhotoMediaType, ByExtensionOnly) {
  // PNG, WebP and GIF are matched case-insensitively. Every other extension, or none, gives
  // image/jpeg.
  const std::pair<const char*, const char*> cases[] = {
      {"a.PNG", "image/png"},  {"a.webp", "image/webp"}, {"a.GiF", "image/gif"},
      {"a.jpg", "image/jpeg"}, {"a.bmp", "image/jpeg"},  {"noext", "image/jpeg"}};
  for (const auto& [path, type] : cases)
    EXPECT_EQ(services::photo_service::media_type_for(path), type);
}

}  // namespace
}  // namespace tolvo
