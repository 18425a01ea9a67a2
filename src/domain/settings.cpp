/*
 * Reads, writes and patches the settings document, with every per-field table and writer generated
 * from TOLVO_SETTINGS_FIELDS and TOLVO_PRESET_LISTS. Reading goes through json::decode_record with
 * the tables built here; writing goes through one write_value overload per kind, where only the
 * credential overload consults a sealer and is skipped without one. A patch holds each field as an
 * optional, and apply_patch copies the document and moves in only the present values. Stored text
 * is read on top of the defaults, so an absent Defaulted key keeps its built-in value.
 */
#include "domain/settings.h"

#include <iterator>
#include <type_traits>

#include "json/text_reader.h"

namespace tolvo {

namespace {

using json::Decoded;
using json::Field;
using json::Node;
using json::read_member;

using List = std::vector<std::string>;
using PS = PresetSet;
using RS = RuntimeSettings;
using SP = SettingsPatch;

// Each preset list is read under a key named as its member, as a list of strings; no entry carries
// a flag, so all five keys are required.
#define TOLVO_PRESET_FIELD(list) {#list, read_member<PS, List, &PS::list, json::read_string_list>},
constexpr Field<PS> kPresetFields[] = {TOLVO_PRESET_LISTS(TOLVO_PRESET_FIELD)};
#undef TOLVO_PRESET_FIELD

Decoded read_presets(const Node& node, PresetSet& out) {
  static constexpr json::RecordSpec<PS> spec{"struct PresetSet", kPresetFields,
                                             std::size(kPresetFields)};
  return json::decode_record(spec, node, out);
}

// Each kind's reader; a credential is read as stored, before any protected value is opened.
Decoded read_value(const Node& node, std::string& out) { return json::read_string(node, out); }
// Only `text` is filled; `unopened` is left as it was, and opening a sealed value is left to the
// caller of read_stored_settings.
Decoded read_value(const Node& node, Credential& out) { return json::read_string(node, out.text); }
// The member's type picks the overload, so the field macro names a single reader, read_value, for
// every kind.
Decoded read_value(const Node& node, std::uint16_t& out) { return json::read_u16(node, out); }
Decoded read_value(const Node& node, double& out) { return json::read_f64(node, out); }
Decoded read_value(const Node& node, std::uint32_t& out) { return json::read_u32(node, out); }
Decoded read_value(const Node& node, bool& out) { return json::read_bool(node, out); }
Decoded read_value(const Node& node, PresetSet& out) { return read_presets(node, out); }

// Names for the field table's required flag, so the `stored` column of TOLVO_SETTINGS_FIELDS
// expands straight into it.
constexpr bool Required = true;
constexpr bool Defaulted = false;

using Values = SettingsValueTypes;
using Patches = SettingsPatchTypes;

// Each setting's key is its member name and its required flag is the `stored` column.
#define TOLVO_SETTINGS_FIELD(kind, member, stored) \
  {#member, read_member<RS, Values::kind, &RS::member, read_value>, stored},
constexpr Field<RS> kSettingsFields[] = {TOLVO_SETTINGS_FIELDS(TOLVO_SETTINGS_FIELD)};
#undef TOLVO_SETTINGS_FIELD

// The array form is complete once it holds every required key.
constexpr std::size_t required_count() {
  // Counts the Required entries: 14 of the 16 fields, so an array of 14 values in key order is
  // complete without last_reset_token and code_type.
  std::size_t n = 0;
  for (const auto& field : kSettingsFields) n += field.required ? 1 : 0;
  return n;
}

// When called from read_stored_settings, `out` already holds the defaults, which the read values
// overwrite.
Decoded read_settings(const Node& node, RuntimeSettings& out) {
  static constexpr json::RecordSpec<RS> spec{"struct RuntimeSettings", kSettingsFields,
                                             required_count()};
  return json::decode_record(spec, node, out);
}

// Wraps the inner type's read_value in read_optional, so a patch field reads as none when the page
// does not give a value.
template <class T>
constexpr auto read_patch_value = json::read_optional<typename T::value_type, read_value>;

// Every patch field is marked not required, yet decode still asks the array form for all 16
// values.
#define TOLVO_PATCH_FIELD(kind, member, stored) \
  {#member, read_member<SP, Patches::kind, &SP::member, read_patch_value<Patches::kind>>, false},
constexpr Field<SP> kPatchFields[] = {TOLVO_SETTINGS_FIELDS(TOLVO_PATCH_FIELD)};
#undef TOLVO_PATCH_FIELD

void write_presets(json::JsonWriter& w, const PresetSet& p) {
  w.begin_object();
#define TOLVO_WRITE_PRESETS(list) w.key(#list).value(p.list);
  TOLVO_PRESET_LISTS(TOLVO_WRITE_PRESETS)
#undef TOLVO_WRITE_PRESETS
  w.end_object();
}

// Each kind's writer; `seal` is null for the reply form, which leaves the credentials out.
Status write_value(json::JsonWriter& w, std::string_view key, const std::string& value,
                   const CredentialSealer*) {
  w.key(key).value(value);
  return ok_status();
}
Status write_value(json::JsonWriter& w, std::string_view key, const Credential& value,
                   const CredentialSealer* seal) {
  // The reply form has no sealer, so the credential's key is left out entirely rather than written
  // empty.
  if (seal == nullptr) return ok_status();
  // A sealer error returns at once; write_settings then stops with the object unfinished, and
  // write_stored_settings returns only the error.
  TOLVO_ASSIGN_OR_RETURN(auto stored, (*seal)(value));
  w.key(key).value(stored);
  return ok_status();
}
template <class Unsigned>
requires std::is_same_v<Unsigned, std::uint16_t> || std::is_same_v<Unsigned, std::uint32_t> Status
write_value(json::JsonWriter& w, std::string_view key, Unsigned value, const CredentialSealer*) {
  // Ports and counts are widened to unsigned 64 bits, so 9100 and 1 are written as plain JSON
  // numbers.
  w.key(key).value(static_cast<std::uint64_t>(value));
  return ok_status();
}
Status write_value(json::JsonWriter& w, std::string_view key, double value,
                   const CredentialSealer*) {
  w.key(key).value(value);
  return ok_status();
}
Status write_value(json::JsonWriter& w, std::string_view key, bool value, const CredentialSealer*) {
  w.key(key).value(value);
  return ok_status();
}
Status write_value(json::JsonWriter& w, std::string_view key, const PresetSet& value,
                   const CredentialSealer*) {
  w.key(key);
  write_presets(w, value);
  return ok_status();
}

// Keys go out in field order; each write_value either adds its key or, for a credential without a
// sealer, adds nothing.
Status write_settings(json::JsonWriter& w, const RuntimeSettings& s, const CredentialSealer* seal) {
  w.begin_object();
#define TOLVO_WRITE_SETTING(kind, member, stored) \
  TOLVO_TRY(write_value(w, #member, s.member, seal));
  TOLVO_SETTINGS_FIELDS(TOLVO_WRITE_SETTING)
#undef TOLVO_WRITE_SETTING
  w.end_object();
  return ok_status();
}

// How a patch's value replaces a field.
template <class T>
void take(T& field, std::optional<T>& value) {
  // The value is moved out of the patch, which apply_patch owns by value; presets are replaced as
  // one whole set.
  if (value) field = std::move(*value);
}
void take(Credential& field, std::optional<std::string>& value) {
  // A patched credential replaces both parts: `unopened` is cleared, so a kept stored value is
  // dropped once a new text is set.
  if (value) field = Credential{std::move(*value), std::nullopt};
}

// The non-template overload is chosen for Credential members; every other member matches the
// template below, which does nothing.
void visit_credential(Credential& field, const std::function<void(Credential&)>& visit) {
  visit(field);
}
template <class T>
void visit_credential(T&, const std::function<void(Credential&)>&) {}

}  // namespace

PresetSet PresetSet::defaults() {
  PresetSet p;
  p.item_names = {"사무용 의자", "사무용 책상", "노트북", "모니터",    "프린터",       "복합기",
                  "냉장고",      "전자레인지",  "소화기", "청소 도구", "사무용품 세트"};
  p.item_types = {"가구", "전자기기", "사무용품", "생활용품", "안전용품", "소모품", "비품"};
  p.departments = {"총무팀", "자재팀", "출고팀", "영업팀", "경영지원팀", "관리팀",
                   "생산팀", "물류팀", "인사팀", "IT팀",   "구매팀",     "회계팀"};
  // item_sizes is left empty in the defaults.
  p.outbound_targets = p.departments;
  return p;
}

std::string_view default_code_type() { return kQrCodeType; }

RuntimeSettings RuntimeSettings::defaults() {
  // Fields not set here keep their zero values: empty URLs, host, key, password and
  // last_reset_token.
  RuntimeSettings s;
  s.printer_name = "ZD-421T(203dpi) 지브라 ZD421T 바코드프린터";
  s.printer_port = 9100;
  s.label_width_mm = 50.0;
  s.label_height_mm = 30.0;
  s.label_copies = 1;
  s.server_port = 261;
  s.tls_enabled = false;
  s.tls_client_count = 5;
  s.presets = PresetSet::defaults();
  // Taken from default_code_type, so the default document selects QR codes.
  s.code_type = std::string(default_code_type());
  return s;
}

RuntimeSettings RuntimeSettings::apply_patch(SettingsPatch patch) const {
  // Works on a copy, so *this is unchanged; a patch with no values yields an equal document.
  RuntimeSettings s = *this;
#define TOLVO_TAKE_SETTING(kind, member, stored) take(s.member, patch.member);
  TOLVO_SETTINGS_FIELDS(TOLVO_TAKE_SETTING)
#undef TOLVO_TAKE_SETTING
  return s;
}

json::Decoded decode(const json::Node& node, SettingsPatch& out) {
  static constexpr json::RecordSpec<SP> spec{"struct SettingsPatch", kPatchFields,
                                             std::size(kPatchFields)};
  return json::decode_record(spec, node, out);
}

void write_json(json::JsonWriter& w, const RuntimeSettings& settings) {
  // Without a sealer nothing can fail.
  (void)write_settings(w, settings, nullptr);
}

Result<std::string> write_stored_settings(const RuntimeSettings& settings,
                                          const CredentialSealer& seal) {
  json::JsonWriter w;
  // The text is taken only after every key, each credential sealed, has been written.
  TOLVO_TRY(write_settings(w, settings, &seal));
  return w.take();
}

void for_each_credential(RuntimeSettings& settings, const std::function<void(Credential&)>& visit) {
// Expands to one call per field, but only sync_api_key and tls_client_cert_password reach `visit`,
// in that order.
#define TOLVO_VISIT_CREDENTIAL(kind, member, stored) visit_credential(settings.member, visit);
  TOLVO_SETTINGS_FIELDS(TOLVO_VISIT_CREDENTIAL)
#undef TOLVO_VISIT_CREDENTIAL
}

Result<RuntimeSettings> read_stored_settings(std::string_view text) {
  // Required keys overwrite these defaults; a text lacking code_type keeps "qr". On an error the
  // partly read settings are dropped and only the error is returned.
  RuntimeSettings settings = RuntimeSettings::defaults();
  TOLVO_TRY(json::decode_text<RuntimeSettings>(text, settings, read_settings));
  return settings;
}

}  // namespace tolvo
