// The settings document: defaults, both written forms, the strict stored-text reader, the
// patch reader and apply_patch, and the credentials' protection.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/repositories/settings_repo.h"
#include "dispatch/reply.h"
#include "domain/settings.h"
#include "support/stored_settings.h"
#include "support/temp_dir.h"

namespace tolvo {

using db::open_settings;
using db::seal_settings;
using dispatch::json_reply;
namespace {

using testing::TempDir;

// A key file in a temporary folder, so no test touches the user's own key.
class SettingsDoc : public ::testing::Test {
 protected:
  // tmp_ is declared first because protection_ is built from its path, and members are built in
  // declaration order.
  TempDir tmp_;
  platform::DataProtection protection_{tmp_ / "keys" / "settings.key"};

  std::string stored(const RuntimeSettings& s) {
    auto text = seal_settings(s, protection_);
    EXPECT_TRUE(text.ok());
    return text.value();
  }
  // The stored text of the defaults with one key's value replaced, removed (nullopt) or added.
  std::string edited(const std::string& key, std::optional<std::string> value) {
    // ordered_json keeps the stored key order; a key that was not there is appended at the end.
    auto doc = nlohmann::ordered_json::parse(stored(RuntimeSettings::defaults()));
    if (value) {
      // The value is parsed as JSON, so "9100" sets a number and R"("x")" sets a string.
      doc[key] = nlohmann::ordered_json::parse(*value);
    } else {
      doc.erase(key);
    }
    return doc.dump();
  }
  // detail() includes the line and column, so tests can compare positions.
  std::string read_message(const std::string& text) {
    auto read = open_settings(text, protection_);
    return read.ok() ? "" : read.error().detail();
  }
};

// Key names in the order they appear in the text.
std::vector<std::string> keys(const std::string& text) {
  std::vector<std::string> out;
  auto doc = nlohmann::ordered_json::parse(text);
  for (auto& [k, v] : doc.items()) out.push_back(k);
  return out;
}

// The defaults' counts and the printer name length pin their contents, with no check of the text
// itself.
TEST_F(SettingsDoc, DefaultsRoundTripThroughTheStoredForm) {
  auto defaults = RuntimeSettings::defaults();
  EXPECT_EQ(defaults.presets.outbound_targets, defaults.presets.departments);
  EXPECT_EQ(defaults.presets.item_names.size(), 11u);
  EXPECT_EQ(defaults.presets.item_types.size(), 7u);
  EXPECT_TRUE(defaults.presets.item_sizes.empty());
  EXPECT_EQ(defaults.printer_name.size(), 51u);
  EXPECT_EQ(default_code_type(), "qr");
  std::string text = stored(defaults);
  // The writer emits all 16 keys in this order. The array form tests below depend on it.
  EXPECT_EQ(keys(text),
            (std::vector<std::string>{
                "public_base_url", "sync_api_url", "sync_api_key", "printer_name", "printer_host",
                "printer_port", "label_width_mm", "label_height_mm", "label_copies", "server_port",
                "tls_enabled", "tls_client_count", "tls_client_cert_password", "presets",
                "last_reset_token", "code_type"}));
  // Whole-number widths are written with ".0", so they read back as floats.
  EXPECT_NE(text.find(R"("label_width_mm":50.0,"label_height_mm":30.0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("사무용 의자")"), std::string::npos);  // UTF-8, not \u escapes
  // Searching from the end of presets finds no space, so the writer adds no separators there.
  EXPECT_EQ(text.find(' ', text.find("}}")), std::string::npos);
  auto back = open_settings(text, protection_);
  ASSERT_TRUE(back.ok()) << back.error().detail();
  EXPECT_EQ(*back, defaults);
  // Empty credentials need no key: none was made.
  EXPECT_FALSE(std::filesystem::exists(protection_.key_file()));
}

// The reply form drops both credentials, leaving 14 keys in stored order. A tab, a quote and a
// backslash are escaped as \t, \" and \\.
TEST_F(SettingsDoc, ReplyFormLeavesTheCredentialsOut) {
  auto s = RuntimeSettings::defaults();
  s.sync_api_key.text = "k";
  s.tls_client_cert_password.text = "p";
  s.printer_host = "a\tb\"c\\";
  std::string reply = json_reply(s);
  auto names = keys(reply);
  EXPECT_EQ(names.size(), 14u);
  EXPECT_EQ(names.front(), "public_base_url");
  EXPECT_EQ(names.back(), "code_type");
  EXPECT_EQ(reply.find("sync_api_key"), std::string::npos);
  EXPECT_EQ(reply.find("tls_client_cert_password"), std::string::npos);
  EXPECT_NE(reply.find(R"("printer_host":"a\tb\"c\\")"), std::string::npos);
}

// code_type and last_reset_token may be absent and take their defaults. An integer width reads as
// 50.0 and is written back as 50.0.
TEST_F(SettingsDoc, OptionalKeysTakeTheirDefaults) {
  auto s = open_settings(edited("code_type", std::nullopt), protection_);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->code_type, "qr");
  auto doc = nlohmann::ordered_json::parse(edited("code_type", std::nullopt));
  doc.erase("last_reset_token");
  doc["label_width_mm"] = 50;  // an integer reads as 50.0 and is written back so
  auto t = open_settings(doc.dump(), protection_);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->last_reset_token, "");
  EXPECT_EQ(t->label_width_mm, 50.0);
  EXPECT_NE(stored(*t).find(R"("label_width_mm":50.0)"), std::string::npos);
}

// A key written after version 1.0.7 must be Defaulted: as Required it would make every document
// that version stored unreadable, and the user could not even repair it from the page.
TEST_F(SettingsDoc, ADocumentOfVersion107ReadsWithItsCredentials) {
  // Writes the key that the fixed v1.0.7 text was sealed with into this test's key file.
  testing::write_stored_settings_v107_key(protection_.key_file());
  auto read = open_settings(testing::kStoredSettingsV107, protection_);
  ASSERT_TRUE(read.ok()) << read.error().detail() << "\n" << testing::kLaterKeysAreDefaulted;
  // unopened empty means both credentials were opened with that key, not kept as sealed text.
  EXPECT_EQ(read->sync_api_key.unopened, std::nullopt);
  EXPECT_EQ(read->tls_client_cert_password.unopened, std::nullopt);
  EXPECT_EQ(*read, testing::stored_settings_v107());
  // Sealed afresh and read again, it is the same document.
  EXPECT_EQ(open_settings(stored(*read), protection_).value(), *read);
}

// Messages are compared by prefix, since most columns depend on the length of the stored text.
TEST_F(SettingsDoc, StoredTextErrors) {
  const std::string good = stored(RuntimeSettings::defaults());
  auto values = nlohmann::ordered_json::parse(good);
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  // The values in stored key order: the array form of the whole document.
  for (auto& [k, v] : values.items()) array.push_back(v);
  // first(n) keeps the first n values. 14 still reads because the last two keys are optional; 13
  // drops a required one.
  auto first = [&](std::size_t n) {
    auto a = array;
    a.erase(a.begin() + static_cast<std::ptrdiff_t>(n), a.end());
    return a.dump();
  };
  // code_type is optional, so presets is the only required key missing.
  auto no_presets = nlohmann::ordered_json::parse(edited("presets", std::nullopt));
  no_presets.erase("code_type");
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // empty: reads
  };
  const Case cases[] = {
      {"empty object", "{}", "missing field `public_base_url` at line 1 column 2"},
      {"names the first missing", no_presets.dump(), "missing field `presets` at line 1 column"},
      {"duplicate even if equal",
       R"({"public_base_url":"","public_base_url":"")" + good.substr(good.find(",\"sync")),
       "duplicate field `public_base_url` at line 1 column 39"},
      {"key in other case is unknown",
       nlohmann::ordered_json::parse(edited("PRINTER_PORT", "9100"))
           .dump()
           .replace(good.find("\"printer_port\":9100,"), 20, ""),
       "missing field `printer_port` at line 1 column"},
      {"port out of range", edited("printer_port", "70000"),
       "invalid value: integer `70000`, expected u16 at line 1 column"},
      {"port with fraction", edited("printer_port", "9100.0"),
       "invalid type: floating point `9100.0`, expected u16 at line 1 column"},
      {"copies negative", edited("label_copies", "-1"),
       "invalid value: integer `-1`, expected u32 at line 1 column"},
      {"boolean as number", edited("tls_enabled", "1"),
       "invalid type: integer `1`, expected a boolean at line 1 column"},
      {"null never selects a default", edited("code_type", "null"),
       "invalid type: null, expected a string at line 1 column"},
      {"width as text", edited("label_width_mm", R"("50")"),
       "invalid type: string \"50\", expected f64 at line 1 column"},
      {"array of 16", array.dump(), ""},
      {"array of 14", first(14), ""},
      {"array of 13", first(13),
       "invalid length 13, expected struct RuntimeSettings with 16 elements at line 1 column"},
      {"array of 17",
       [&] {
         auto a = array;
         a.push_back(1);
         return a.dump();
       }(),
       "invalid length 17, expected fewer elements in array at line 1 column"},
      {"not a record", R"("x")",
       "invalid type: string \"x\", expected struct RuntimeSettings at line 1 column 3"},
      {"empty sizes",
       edited("presets", R"({"item_names":[],"item_types":[],"item_sizes":[],)"
                         R"("departments":[],"outbound_targets":[]})"),
       ""},
      {"sizes null",
       edited("presets", R"({"item_names":[],"item_types":[],"item_sizes":null,)"
                         R"("departments":[],"outbound_targets":[]})"),
       "invalid type: null, expected a sequence at line 1 column"},
      {"element null",
       edited("presets", R"({"item_names":[null],"item_types":[],)"
                         R"("item_sizes":[],"departments":[],)"
                         R"("outbound_targets":[]})"),
       "invalid type: null, expected a string at line 1 column"},
      {"preset missing", edited("presets", R"({"item_names":[]})"),
       "missing field `item_types` at line 1 column"},
      {"presets array short", edited("presets", "[[],[],[],[]]"),
       "invalid length 4, expected struct PresetSet with 5 elements at line 1 column"},
      {"presets not a record", edited("presets", "1"),
       "invalid type: integer `1`, expected struct PresetSet at line 1 column"},
      {"second value", good + " {}", "trailing characters at line 1 column"},
      {"trailing character", good + "x", "trailing characters at line 1 column"},
      {"whitespace around", "\n\t " + good + " \r\n", ""},
      {"no value", "", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message = read_message(c.text);
    if (c.message.empty()) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
    }
  }
  // A repeated preset key, written by hand (the DOM that builds the cases cannot hold one).
  std::string dup = good;
  dup.replace(dup.find(R"("item_names":)"), 0, R"("item_names":[],)");
  EXPECT_EQ(read_message(dup).rfind("duplicate field `item_names` at line 1 column", 0), 0u);
}

// Errors are reported in the order they occur in the text. A type error, duplicate or missing
// field found inside a finished value beats a later syntax error or trailing text, and a syntax
// error earlier in the text beats a later type error.
TEST_F(SettingsDoc, TheFirstErrorInTheTextIsReported) {
  const std::string good = stored(RuntimeSettings::defaults());
  const std::string body = good.substr(1, good.size() - 2);  // the members, without braces
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"type error before broken JSON", R"({"public_base_url":1,"sync_api_url":"x",,)",
       "invalid type: integer `1`, expected a string at line 1 column 20"},
      {"type error before trailing characters", edited("printer_port", "70000") + " x",
       "invalid value: integer `70000`, expected u16 at line 1 column"},
      {"duplicate before broken JSON", R"({"code_type":"qr","code_type":"qr",]})",
       "duplicate field `code_type` at line 1 column 29"},
      {"duplicate whose value never comes", R"({"code_type":"qr","code_type")",
       "duplicate field `code_type` at line 1 column 29"},
      {"missing field of a finished record before broken JSON",
       R"({"presets":{"item_names":[]},"x":tru)", "missing field `item_types` at line 1 column 28"},
      {"array element of the wrong type before broken JSON", R"([1,"a",])",
       "invalid type: integer `1`, expected a string at line 1 column 2"},
      {"wrong type of a list cut short", R"({"printer_port":[1,2)",
       "invalid type: sequence, expected u16 at line 1 column 16"},
      // The syntax error comes first.
      {"broken JSON before a type error", R"({"x":[1,,2],"printer_port":"a"})",
       "expected value at line 1 column 9"},
      {"value cut short", R"({"printer_port":"abc)",
       "EOF while parsing a string at line 1 column 20"},
      {"number beyond a double", "{" + body + R"(,"x":1e400})",
       "number out of range at line 1 column"},
      {"record complete, text broken after it", "{" + body + ",", "EOF while parsing"},
  };
  // Each message is matched by prefix, so a case can omit the column.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message = read_message(c.text);
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
  }
}

// Lines are counted from 1 and columns restart after each newline.
TEST_F(SettingsDoc, PositionsCountLines) {
  EXPECT_EQ(read_message("{\n  \"public_base_url\": 1\n}"),
            "invalid type: integer `1`, expected a string at line 2 column 22");
}

// Each sealed credential is a string beginning "enc:v1:", and neither secret appears in the text.
// Reading it back restores the plain values.
TEST_F(SettingsDoc, CredentialsAreProtectedAndOpened) {
  auto s = RuntimeSettings::defaults();
  s.sync_api_key.text = "s3cret";
  s.tls_client_cert_password.text = "비밀";
  std::string text = stored(s);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(text.find("비밀"), std::string::npos);
  auto doc = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(doc["sync_api_key"].get<std::string>().rfind("enc:v1:", 0), 0u);
  auto back = open_settings(text, protection_);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, s);
  // Each save seals afresh (new nonce), so equal values never show as equal texts.
  EXPECT_NE(stored(s), text);
}

// A plain-text credential is read as it stands and sealed at the next save.
TEST_F(SettingsDoc, ClearCredentialOfAnOlderVersionIsProtectedAtTheNextSave) {
  auto read = open_settings(edited("sync_api_key", R"("legacy-key")"), protection_);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->sync_api_key.text, "legacy-key");
  std::string text = stored(*read);
  EXPECT_EQ(text.find("legacy-key"), std::string::npos);
  EXPECT_EQ(open_settings(text, protection_).value().sync_api_key.text, "legacy-key");
}

// With another key, or with no key file, the read still succeeds. The credential's text is empty,
// and its sealed value is kept as unopened and written back unchanged on the next seal.
TEST_F(SettingsDoc, CredentialThatCannotBeOpenedIsKeptAsStored) {
  auto s = RuntimeSettings::defaults();
  s.sync_api_key.text = "s3cret";
  std::string text = stored(s);
  std::string sealed = nlohmann::ordered_json::parse(text)["sync_api_key"];
  // Another user's key, a damaged value, and no key at all.
  platform::DataProtection other(tmp_ / "other" / "settings.key");
  (void)other.protect("make the other key");
  platform::DataProtection missing(tmp_ / "missing" / "settings.key");
  for (const auto* p : {&other, &missing}) {
    auto read = open_settings(text, *p);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->sync_api_key.text, "");
    EXPECT_EQ(read->sync_api_key.unopened, sealed);
    auto again = seal_settings(*read, *p);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(nlohmann::ordered_json::parse(*again)["sync_api_key"], sealed);
  }
  // A value with the sealed prefix that cannot be opened is also kept as it was stored.
  auto damaged = open_settings(edited("sync_api_key", R"("enc:v1:!!")"), protection_);
  ASSERT_TRUE(damaged.ok());
  EXPECT_EQ(damaged->sync_api_key.unopened, std::optional<std::string>("enc:v1:!!"));
  // A patch that sets the credential replaces the unopened value.
  SettingsPatch patch;
  // Setting the credential, even to "", replaces the unopened value and leaves a default
  // Credential.
  patch.sync_api_key = "";
  auto cleared = damaged->apply_patch(std::move(patch));
  EXPECT_EQ(cleared.sync_api_key, Credential{});
}

// Patches, read from parsed arguments like update_settings reads them.
struct PatchCase {
  const char* name;
  const char* json;
  std::string error;  // empty: reads and applies
  // Edits a copy of the current settings into the expected result; nullptr means the patch should
  // change nothing.
  void (*expect)(RuntimeSettings& expected);
};
void PrintTo(const PatchCase& c, std::ostream* os) { *os << c.name; }

class PatchCases : public ::testing::TestWithParam<PatchCase> {};

// current differs from the defaults in its key and port, so a patch that keeps a value can be told
// from one that resets it.
TEST_P(PatchCases, ReadAndApply) {
  const auto& c = GetParam();
  RuntimeSettings current = RuntimeSettings::defaults();
  current.sync_api_key.text = "kept-key";
  current.printer_port = 9200;
  SettingsPatch patch;
  auto err = decode(*json::Node::from_dom(nlohmann::json::parse(c.json)), patch);
  if (!c.error.empty()) {
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, c.error);
    return;
  }
  // The streamed message is printed only if the assertion fails, which is when err holds a value.
  ASSERT_FALSE(err.has_value()) << err->message;
  RuntimeSettings expected = current;
  if (c.expect != nullptr) c.expect(expected);
  // apply_patch returns the new settings, so it is compared directly with expected.
  EXPECT_EQ(current.apply_patch(std::move(patch)), expected);
}

// null and absent keys both keep the current value. Keys in other cases and unknown keys are
// ignored. presets is replaced whole and must be complete.
INSTANTIATE_TEST_SUITE_P(
    SettingsPatch, PatchCases,
    ::testing::Values(
        PatchCase{"empty", "{}", "", nullptr},
        PatchCase{"code_type_only", R"({"code_type":"barcode"})", "",
                  [](RuntimeSettings& s) { s.code_type = "barcode"; }},
        PatchCase{"null_keeps", R"({"printer_port":null,"presets":null})", "", nullptr},
        PatchCase{"port_zero", R"({"printer_port":0})", "",
                  [](RuntimeSettings& s) { s.printer_port = 0; }},
        PatchCase{"port_fraction", R"({"printer_port":9100.5})",
                  "invalid type: floating point `9100.5`, expected u16", nullptr},
        PatchCase{"port_too_big", R"({"printer_port":70000})",
                  "invalid value: integer `70000`, expected u16", nullptr},
        PatchCase{"width_integer", R"({"label_width_mm":50,"label_height_mm":-1.5})", "",
                  [](RuntimeSettings& s) {
                    s.label_width_mm = 50.0;
                    s.label_height_mm = -1.5;
                  }},
        PatchCase{"copies_negative", R"({"label_copies":-1})",
                  "invalid value: integer `-1`, expected u32", nullptr},
        PatchCase{"tls_as_number", R"({"tls_enabled":1})",
                  "invalid type: integer `1`, expected a boolean", nullptr},
        PatchCase{"presets_partial", R"({"presets":{"departments":[]}})",
                  "missing field `item_names`", nullptr},
        PatchCase{"presets_whole",
                  R"({"presets":{"item_names":["a"],"item_types":[],"item_sizes":[],)"
                  R"("departments":["d","d"],"outbound_targets":[""],"x":1}})",
                  "",
                  [](RuntimeSettings& s) {
                    // Positions follow PresetSet's field order: item names, item types, item
                    // sizes, departments, outbound targets. The duplicate "d" is kept, and the
                    // unknown "x" is dropped.
                    s.presets = PresetSet{{"a"}, {}, {}, {"d", "d"}, {""}};
                  }},
        PatchCase{"presets_array_long", R"({"presets":[[],[],[],[],[],[]]})",
                  "invalid length 6, expected fewer elements in array", nullptr},
        PatchCase{"presets_array_short", R"({"presets":[[],[]]})",
                  "invalid length 2, expected struct PresetSet with 5 elements", nullptr},
        PatchCase{"presets_not_record", R"({"presets":"x"})",
                  "invalid type: string \"x\", expected struct PresetSet", nullptr},
        PatchCase{"other_case_and_unknown_ignored",
                  R"({"Printer_Port":"x","code_Type":1,"whatever":[1]})", "", nullptr},
        PatchCase{"null_patch", "null", "invalid type: null, expected struct SettingsPatch",
                  nullptr},
        PatchCase{"string_patch", R"("x")",
                  "invalid type: string \"x\", expected struct SettingsPatch", nullptr},
        PatchCase{"array_15",
                  "[null,null,null,null,null,null,null,null,null,null,null,null,null,"
                  "null,null]",
                  "invalid length 15, expected struct SettingsPatch with 16 elements", nullptr},
        PatchCase{"array_17",
                  "[null,null,null,null,null,null,null,null,null,null,null,null,null,"
                  "null,null,null,null]",
                  "invalid length 17, expected fewer elements in array", nullptr},
        PatchCase{"array_16",
                  R"([null,"s",null,null,null,1,null,null,null,null,true,null,null,)"
                  R"(null,null,"barcode"])",
                  "",
                  [](RuntimeSettings& s) {
                    // Positions follow the stored key order: 1 sync_api_url, 5 printer_port, 10
                    // tls_enabled, 15 code_type. Every null keeps its value.
                    s.sync_api_url = "s";
                    s.printer_port = 1;
                    s.tls_enabled = true;
                    s.code_type = "barcode";
                  }},
        PatchCase{"credential_cleared", R"({"sync_api_key":""})", "",
                  [](RuntimeSettings& s) { s.sync_api_key = Credential{}; }},
        PatchCase{"credential_set", R"({"tls_client_cert_password":"pw"})", "",
                  [](RuntimeSettings& s) { s.tls_client_cert_password.text = "pw"; }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvo
