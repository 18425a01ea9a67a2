// A settings document exactly as version 1.0.7 stores it, every key set away from its default,
// with its two credentials sealed under a key of its own. Users keep such documents in their
// databases: every later version must read them, credentials included, so a key added after
// them has to be Defaulted. Never regenerate it; a new version adds its own document beside it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "domain/settings.h"

namespace tolvo::testing {

// Written by `tolvo-invoke update_settings` of version 1.0.7; the row of app_settings as stored.
inline constexpr const char* kStoredSettingsV107 =
    R"({"public_base_url":"https://inventory.example/item",)"
    R"("sync_api_url":"https://sync.example/api",)"
    R"("sync_api_key":"enc:v1:PDMZFT3irZYMMnAWG2ZZ68oj/oV+1bsiky/WW5OJvZdRkmCRR0Qkz)"
    R"(VE2dsl/TcfhSfQSWhM=",)"
    R"("printer_name":"창고 ZD421","printer_host":"192.168.0.40","printer_port":9101,)"
    R"("label_width_mm":62.5,"label_height_mm":40.0,"label_copies":2,"server_port":8443,)"
    R"("tls_enabled":true,"tls_client_count":3,)"
    R"("tls_client_cert_password":"enc:v1:fMdU4zqe1KP7Zhk2J06L1aVlDe1/RJ0stesvVgtzETch)"
    R"(hmjAMN8kM7aZ3fmyQB9lNFy3tCDL1W8=",)"
    R"("presets":{"item_names":["모니터","노트북"],"item_types":["전자기기"],"item_sizes":["27인치"],)"
    R"("departments":["총무팀"],"outbound_targets":["영업팀","IT팀"]},)"
    R"("last_reset_token":"reset-7","code_type":"barcode"})";

// What a failure to read it tells the developer who added a key.
inline constexpr const char* kLaterKeysAreDefaulted =
    "a settings key added after version 1.0.7 must be Defaulted in TOLVO_SETTINGS_FIELDS "
    "(src/domain/settings.h), with its default in RuntimeSettings::defaults when that is not "
    "the type's zero; kStoredSettingsV107 stays as it is";

// The 32 bytes of the key file that sealed its credentials.
inline constexpr unsigned char kStoredSettingsV107Key[] = {
    0x76, 0x29, 0xaf, 0x5c, 0x1b, 0xef, 0x59, 0x6e, 0xf3, 0x8b, 0x9a, 0x48, 0x16, 0xaa, 0xa7, 0xfb,
    0x01, 0x51, 0x84, 0xd8, 0x01, 0x3f, 0x9d, 0x1b, 0x2d, 0x7b, 0x09, 0x33, 0x45, 0xe3, 0xa0, 0xb2};

// Writes that key to `key_file`, making its folders.
inline void write_stored_settings_v107_key(const std::filesystem::path& key_file) {
  std::filesystem::create_directories(key_file.parent_path());
  std::ofstream(key_file, std::ios::binary)
      .write(reinterpret_cast<const char*>(kStoredSettingsV107Key), sizeof kStoredSettingsV107Key);
}

// The document it holds, credentials opened; a key that came later keeps its default.
inline RuntimeSettings stored_settings_v107() {
  RuntimeSettings s = RuntimeSettings::defaults();
  s.public_base_url = "https://inventory.example/item";
  s.sync_api_url = "https://sync.example/api";
  s.sync_api_key.text = "sync-키-2024";
  s.printer_name = "창고 ZD421";
  s.printer_host = "192.168.0.40";
  s.printer_port = 9101;
  s.label_width_mm = 62.5;
  s.label_height_mm = 40.0;
  s.label_copies = 2;
  s.server_port = 8443;
  s.tls_enabled = true;
  s.tls_client_count = 3;
  s.tls_client_cert_password.text = "인증서-암호";
  s.presets =
      PresetSet{{"모니터", "노트북"}, {"전자기기"}, {"27인치"}, {"총무팀"}, {"영업팀", "IT팀"}};
  s.last_reset_token = "reset-7";
  s.code_type = "barcode";
  return s;
}

}  // namespace tolvo::testing
