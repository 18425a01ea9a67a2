// The settings document: RuntimeSettings with its PresetSet, the built-in defaults, the
// SettingsPatch that changes it, and its written forms. The stored form carries all 16 keys,
// the two credentials as the settings store seals them; the reply form for the page leaves the
// credentials out. Sealing is the store's business: this module only carries the sealed texts.
// Nothing is validated or normalised: any value of a field's type is kept as given.
//
// Plain values: every user gets its own copy; nothing is shared or cached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/decode.h"
#include "json/writer.h"
#include "lib/result.h"

namespace tolvo {

struct PresetSet {
  std::vector<std::string> item_names;
  std::vector<std::string> item_types;
  std::vector<std::string> item_sizes;
  std::vector<std::string> departments;
  std::vector<std::string> outbound_targets;

  // The built-in lists; outbound_targets is a copy of departments.
  static PresetSet defaults();

  friend bool operator==(const PresetSet&, const PresetSet&) = default;
};

// A credential: clear text in memory once the store has opened it. When the stored protected
// value could not be opened
// (another user's key, a lost key file) `unopened` keeps it exactly as stored, so the next save
// writes it back unchanged instead of losing it.
struct Credential {
  std::string text;
  std::optional<std::string> unopened;

  friend bool operator==(const Credential&, const Credential&) = default;
};

struct SettingsPatch;

struct RuntimeSettings {
  std::string public_base_url;
  std::string sync_api_url;
  Credential sync_api_key;
  std::string printer_name;  // installed printer for raw jobs
  std::string printer_host;  // network printer address; empty when none
  std::uint16_t printer_port = 0;
  double label_width_mm = 0;
  double label_height_mm = 0;
  std::uint32_t label_copies = 0;
  std::uint16_t server_port = 0;
  bool tls_enabled = false;
  std::uint32_t tls_client_count = 0;
  Credential tls_client_cert_password;
  PresetSet presets;
  std::string last_reset_token;
  std::string code_type;  // exactly "barcode" selects Code 128; anything else the QR code

  static RuntimeSettings defaults();

  // A new document: every field the patch carries replaces the current value (presets whole),
  // every other field is copied. Nothing is checked.
  RuntimeSettings apply_patch(SettingsPatch patch) const;

  friend bool operator==(const RuntimeSettings&, const RuntimeSettings&) = default;
};

// "qr": the code type of a document that does not name one.
std::string_view default_code_type();

// The argument of update_settings: every field optional; absent or null keeps the current value.
struct SettingsPatch {
  std::optional<std::string> public_base_url;
  std::optional<std::string> sync_api_url;
  std::optional<std::string> sync_api_key;
  std::optional<std::string> printer_name;
  std::optional<std::string> printer_host;
  std::optional<std::uint16_t> printer_port;
  std::optional<double> label_width_mm;
  std::optional<double> label_height_mm;
  std::optional<std::uint32_t> label_copies;
  std::optional<std::uint16_t> server_port;
  std::optional<bool> tls_enabled;
  std::optional<std::uint32_t> tls_client_count;
  std::optional<std::string> tls_client_cert_password;
  std::optional<PresetSet> presets;
  std::optional<std::string> last_reset_token;
  std::optional<std::string> code_type;
};

// Reads a patch from a parsed argument (object or 16-element array form).
json::Decoded decode(const json::Node& node, SettingsPatch& out);

// The reply form: 14 keys, without sync_api_key and tls_client_cert_password.
void write_json(json::JsonWriter& w, const RuntimeSettings& settings);

// The two credentials as they stand in the stored form: empty, sealed, or (written by an older
// version) clear.
struct StoredCredentials {
  std::string sync_api_key;
  std::string tls_client_cert_password;
};

// The stored form: compact JSON with all 16 keys, the credentials' texts taken from `stored`.
std::string write_stored_settings(const RuntimeSettings& settings, const StoredCredentials& stored);

// Reads the stored text: required keys, the two optional ones defaulted, unknown keys skipped,
// a repeated key refused; the first error in the text is reported, its message ending "at line L
// column C" (Json error). The credentials' `text` is their stored text, not yet opened.
Result<RuntimeSettings> read_stored_settings(std::string_view text);

}  // namespace tolvo
