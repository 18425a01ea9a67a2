// The settings document: RuntimeSettings with its PresetSet, the built-in defaults, the
// SettingsPatch that changes it, and its written forms. The stored form carries every key, the
// credentials as the settings store seals them; the reply form for the page leaves the
// credentials out. Sealing is the store's business: this module only carries the sealed texts.
// Nothing is validated or normalised: any value of a field's type is kept as given.
//
// Plain values: every user gets its own copy; nothing is shared or cached.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/decode.h"
#include "json/writer.h"
#include "lib/result.h"

namespace tolvo {

// The preset lists, in the order of their keys; each key is named as its member.
#define TOLVO_PRESET_LISTS(X) \
  X(item_names)               \
  X(item_types)               \
  X(item_sizes)               \
  X(departments)              \
  X(outbound_targets)

struct PresetSet {
#define TOLVO_PRESET_MEMBER(list) std::vector<std::string> list;
  TOLVO_PRESET_LISTS(TOLVO_PRESET_MEMBER)
#undef TOLVO_PRESET_MEMBER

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

// The document's fields, in the order of the stored keys and of the JSON forms; each key is
// named as its member. RuntimeSettings, SettingsPatch, the readers of both, the writers of both
// forms and apply_patch all come from this list, so a new setting is one line here (and its
// default in RuntimeSettings::defaults, when that is not the type's zero).
//
//   X(kind, member, stored)
//   kind: Text, Credential (sealed at rest, left out of the reply form), Port (u16), Millimetres
//         (any double), Count (u32), Flag or Presets
//   stored: Required, or Defaulted for a key that texts written by older versions lack
#define TOLVO_SETTINGS_FIELDS(X)                                         \
  X(Text, public_base_url, Required)                                     \
  X(Text, sync_api_url, Required)                                        \
  X(Credential, sync_api_key, Required)                                  \
  X(Text, printer_name, Required) /* installed printer for raw jobs */   \
  X(Text, printer_host, Required) /* network printer; empty when none */ \
  X(Port, printer_port, Required)                                        \
  X(Millimetres, label_width_mm, Required)                               \
  X(Millimetres, label_height_mm, Required)                              \
  X(Count, label_copies, Required)                                       \
  X(Port, server_port, Required)                                         \
  X(Flag, tls_enabled, Required)                                         \
  X(Count, tls_client_count, Required)                                   \
  X(Credential, tls_client_cert_password, Required)                      \
  X(Presets, presets, Required)                                          \
  X(Text, last_reset_token, Defaulted)                                   \
  X(Text, code_type, Defaulted) /* exactly kBarcodeCodeType selects Code 128 */

// What each kind of field holds in the document.
struct SettingsValueTypes {
  using Text = std::string;
  using Credential = tolvo::Credential;
  using Port = std::uint16_t;
  using Millimetres = double;
  using Count = std::uint32_t;
  using Flag = bool;
  using Presets = PresetSet;
};

// What each kind of field holds in a patch: none keeps the current value; a credential comes
// as clear text.
struct SettingsPatchTypes {
  using Text = std::optional<std::string>;
  using Credential = std::optional<std::string>;
  using Port = std::optional<std::uint16_t>;
  using Millimetres = std::optional<double>;
  using Count = std::optional<std::uint32_t>;
  using Flag = std::optional<bool>;
  using Presets = std::optional<PresetSet>;
};

#define TOLVO_SETTINGS_MEMBER(kind, member, stored) Types::kind member{};

struct SettingsPatch;

struct RuntimeSettings {
  using Types = SettingsValueTypes;

  TOLVO_SETTINGS_FIELDS(TOLVO_SETTINGS_MEMBER)

  static RuntimeSettings defaults();

  // A new document: every field the patch carries replaces the current value (presets whole),
  // every other field is copied. Nothing is checked.
  RuntimeSettings apply_patch(SettingsPatch patch) const;

  friend bool operator==(const RuntimeSettings&, const RuntimeSettings&) = default;
};

// The code types: exactly kBarcodeCodeType selects Code 128 barcodes, any other text QR codes.
inline constexpr std::string_view kQrCodeType = "qr";
inline constexpr std::string_view kBarcodeCodeType = "barcode";

// kQrCodeType: the code type of a document that does not name one.
std::string_view default_code_type();

// The argument of update_settings: every field optional; absent or null keeps the current value.
struct SettingsPatch {
  using Types = SettingsPatchTypes;

  TOLVO_SETTINGS_FIELDS(TOLVO_SETTINGS_MEMBER)
};

#undef TOLVO_SETTINGS_MEMBER

// Reads a patch from a parsed argument (object form, or array form with a value for every field).
json::Decoded decode(const json::Node& node, SettingsPatch& out);

// The reply form: every key but the credentials' (sync_api_key and tls_client_cert_password).
void write_json(json::JsonWriter& w, const RuntimeSettings& settings);

// The text a credential is stored as: empty, sealed, or (written by an older version) clear.
// The settings store decides it; errors are its own.
using CredentialSealer = std::function<Result<std::string>(const Credential&)>;

// The stored form: compact JSON with every key, each credential as `seal` gives it. Errors:
// those of `seal`.
Result<std::string> write_stored_settings(const RuntimeSettings& settings,
                                          const CredentialSealer& seal);

// Calls `visit` with each credential of `settings`, in key order.
void for_each_credential(RuntimeSettings& settings, const std::function<void(Credential&)>& visit);

// Reads the stored text: required keys, the two optional ones defaulted, unknown keys skipped,
// a repeated key refused; the first error in the text is reported, its message ending "at line L
// column C" (Json error). The credentials' `text` is their stored text, not yet opened.
Result<RuntimeSettings> read_stored_settings(std::string_view text);

}  // namespace tolvo
