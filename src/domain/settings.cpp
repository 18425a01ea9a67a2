#include "domain/settings.h"

#include <array>

#include "json/text_reader.h"

namespace tolvo {

namespace {

using json::Decoded;
using json::Field;
using json::Node;
using json::read_member;

using Text = std::string;
using List = std::vector<std::string>;
using PS = PresetSet;
using RS = RuntimeSettings;
using SP = SettingsPatch;

constexpr std::array<Field<PS>, 5> kPresetFields{{
    {"item_names", read_member<PS, List, &PS::item_names, json::read_string_list>},
    {"item_types", read_member<PS, List, &PS::item_types, json::read_string_list>},
    {"item_sizes", read_member<PS, List, &PS::item_sizes, json::read_string_list>},
    {"departments", read_member<PS, List, &PS::departments, json::read_string_list>},
    {"outbound_targets", read_member<PS, List, &PS::outbound_targets, json::read_string_list>},
}};

Decoded read_presets(const Node& node, PresetSet& out) {
  static constexpr json::RecordSpec<PS> spec{"struct PresetSet", kPresetFields, 5};
  return json::decode_record(spec, node, out);
}

// As stored, before any protected value is opened.
Decoded read_credential(const Node& node, Credential& out) {
  return json::read_string(node, out.text);
}

constexpr std::array<Field<RS>, 16> kSettingsFields{{
    {"public_base_url", read_member<RS, Text, &RS::public_base_url, json::read_string>},
    {"sync_api_url", read_member<RS, Text, &RS::sync_api_url, json::read_string>},
    {"sync_api_key", read_member<RS, Credential, &RS::sync_api_key, read_credential>},
    {"printer_name", read_member<RS, Text, &RS::printer_name, json::read_string>},
    {"printer_host", read_member<RS, Text, &RS::printer_host, json::read_string>},
    {"printer_port", read_member<RS, std::uint16_t, &RS::printer_port, json::read_u16>},
    {"label_width_mm", read_member<RS, double, &RS::label_width_mm, json::read_f64>},
    {"label_height_mm", read_member<RS, double, &RS::label_height_mm, json::read_f64>},
    {"label_copies", read_member<RS, std::uint32_t, &RS::label_copies, json::read_u32>},
    {"server_port", read_member<RS, std::uint16_t, &RS::server_port, json::read_u16>},
    {"tls_enabled", read_member<RS, bool, &RS::tls_enabled, json::read_bool>},
    {"tls_client_count", read_member<RS, std::uint32_t, &RS::tls_client_count, json::read_u32>},
    {"tls_client_cert_password",
     read_member<RS, Credential, &RS::tls_client_cert_password, read_credential>},
    {"presets", read_member<RS, PresetSet, &RS::presets, read_presets>},
    {"last_reset_token", read_member<RS, Text, &RS::last_reset_token, json::read_string>, false},
    {"code_type", read_member<RS, Text, &RS::code_type, json::read_string>, false},
}};

Decoded read_settings(const Node& node, RuntimeSettings& out) {
  // The array form is complete from 14 values on: the last two keys have defaults.
  static constexpr json::RecordSpec<RS> spec{"struct RuntimeSettings", kSettingsFields, 14};
  return json::decode_record(spec, node, out);
}

template <class T, Decoded (*Read)(const Node&, T&)>
constexpr auto opt = json::read_optional<T, Read>;

using OptText = std::optional<Text>;
using OptU16 = std::optional<std::uint16_t>;
using OptU32 = std::optional<std::uint32_t>;
using OptF64 = std::optional<double>;

constexpr std::array<Field<SP>, 16> kPatchFields{{
    {"public_base_url",
     read_member<SP, OptText, &SP::public_base_url, opt<Text, json::read_string>>, false},
    {"sync_api_url", read_member<SP, OptText, &SP::sync_api_url, opt<Text, json::read_string>>,
     false},
    {"sync_api_key", read_member<SP, OptText, &SP::sync_api_key, opt<Text, json::read_string>>,
     false},
    {"printer_name", read_member<SP, OptText, &SP::printer_name, opt<Text, json::read_string>>,
     false},
    {"printer_host", read_member<SP, OptText, &SP::printer_host, opt<Text, json::read_string>>,
     false},
    {"printer_port", read_member<SP, OptU16, &SP::printer_port, opt<std::uint16_t, json::read_u16>>,
     false},
    {"label_width_mm", read_member<SP, OptF64, &SP::label_width_mm, opt<double, json::read_f64>>,
     false},
    {"label_height_mm", read_member<SP, OptF64, &SP::label_height_mm, opt<double, json::read_f64>>,
     false},
    {"label_copies", read_member<SP, OptU32, &SP::label_copies, opt<std::uint32_t, json::read_u32>>,
     false},
    {"server_port", read_member<SP, OptU16, &SP::server_port, opt<std::uint16_t, json::read_u16>>,
     false},
    {"tls_enabled",
     read_member<SP, std::optional<bool>, &SP::tls_enabled, opt<bool, json::read_bool>>, false},
    {"tls_client_count",
     read_member<SP, OptU32, &SP::tls_client_count, opt<std::uint32_t, json::read_u32>>, false},
    {"tls_client_cert_password",
     read_member<SP, OptText, &SP::tls_client_cert_password, opt<Text, json::read_string>>, false},
    {"presets",
     read_member<SP, std::optional<PresetSet>, &SP::presets, opt<PresetSet, read_presets>>, false},
    {"last_reset_token",
     read_member<SP, OptText, &SP::last_reset_token, opt<Text, json::read_string>>, false},
    {"code_type", read_member<SP, OptText, &SP::code_type, opt<Text, json::read_string>>, false},
}};

void write_presets(json::JsonWriter& w, const PresetSet& p) {
  w.begin_object();
  w.key("item_names").value(p.item_names);
  w.key("item_types").value(p.item_types);
  w.key("item_sizes").value(p.item_sizes);
  w.key("departments").value(p.departments);
  w.key("outbound_targets").value(p.outbound_targets);
  w.end_object();
}

// Both forms; the credentials' texts are written only when given (the stored form).
void write_settings(json::JsonWriter& w, const RuntimeSettings& s, const std::string* api_key,
                    const std::string* cert_password) {
  w.begin_object();
  w.key("public_base_url").value(s.public_base_url);
  w.key("sync_api_url").value(s.sync_api_url);
  if (api_key != nullptr) w.key("sync_api_key").value(*api_key);
  w.key("printer_name").value(s.printer_name);
  w.key("printer_host").value(s.printer_host);
  w.key("printer_port").value(static_cast<std::uint64_t>(s.printer_port));
  w.key("label_width_mm").value(s.label_width_mm);
  w.key("label_height_mm").value(s.label_height_mm);
  w.key("label_copies").value(static_cast<std::uint64_t>(s.label_copies));
  w.key("server_port").value(static_cast<std::uint64_t>(s.server_port));
  w.key("tls_enabled").value(s.tls_enabled);
  w.key("tls_client_count").value(static_cast<std::uint64_t>(s.tls_client_count));
  if (cert_password != nullptr) w.key("tls_client_cert_password").value(*cert_password);
  w.key("presets");
  write_presets(w, s.presets);
  w.key("last_reset_token").value(s.last_reset_token);
  w.key("code_type").value(s.code_type);
  w.end_object();
}

}  // namespace

PresetSet PresetSet::defaults() {
  PresetSet p;
  p.item_names = {"사무용 의자", "사무용 책상", "노트북", "모니터",    "프린터",       "복합기",
                  "냉장고",      "전자레인지",  "소화기", "청소 도구", "사무용품 세트"};
  p.item_types = {"가구", "전자기기", "사무용품", "생활용품", "안전용품", "소모품", "비품"};
  p.departments = {"총무팀", "자재팀", "출고팀", "영업팀", "경영지원팀", "관리팀",
                   "생산팀", "물류팀", "인사팀", "IT팀",   "구매팀",     "회계팀"};
  p.outbound_targets = p.departments;
  return p;
}

std::string_view default_code_type() { return "qr"; }

RuntimeSettings RuntimeSettings::defaults() {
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
  s.code_type = std::string(default_code_type());
  return s;
}

RuntimeSettings RuntimeSettings::apply_patch(SettingsPatch patch) const {
  RuntimeSettings s = *this;
  auto take = [](auto& field, auto& value) {
    if (value) field = std::move(*value);
  };
  auto take_credential = [](Credential& field, std::optional<std::string>& value) {
    if (value) field = Credential{std::move(*value), std::nullopt};
  };
  take(s.public_base_url, patch.public_base_url);
  take(s.sync_api_url, patch.sync_api_url);
  take_credential(s.sync_api_key, patch.sync_api_key);
  take(s.printer_name, patch.printer_name);
  take(s.printer_host, patch.printer_host);
  take(s.printer_port, patch.printer_port);
  take(s.label_width_mm, patch.label_width_mm);
  take(s.label_height_mm, patch.label_height_mm);
  take(s.label_copies, patch.label_copies);
  take(s.server_port, patch.server_port);
  take(s.tls_enabled, patch.tls_enabled);
  take(s.tls_client_count, patch.tls_client_count);
  take_credential(s.tls_client_cert_password, patch.tls_client_cert_password);
  take(s.presets, patch.presets);
  take(s.last_reset_token, patch.last_reset_token);
  take(s.code_type, patch.code_type);
  return s;
}

json::Decoded decode(const json::Node& node, SettingsPatch& out) {
  static constexpr json::RecordSpec<SP> spec{"struct SettingsPatch", kPatchFields, 16};
  return json::decode_record(spec, node, out);
}

void write_json(json::JsonWriter& w, const RuntimeSettings& settings) {
  write_settings(w, settings, nullptr, nullptr);
}

std::string write_stored_settings(const RuntimeSettings& settings,
                                  const StoredCredentials& stored) {
  json::JsonWriter w;
  write_settings(w, settings, &stored.sync_api_key, &stored.tls_client_cert_password);
  return w.take();
}

Result<RuntimeSettings> read_stored_settings(std::string_view text) {
  RuntimeSettings settings = RuntimeSettings::defaults();
  TOLVO_TRY(json::decode_text<RuntimeSettings>(text, settings, read_settings));
  return settings;
}

}  // namespace tolvo
