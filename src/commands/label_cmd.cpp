/*
 * Both commands read the token and the print config, then need AppState, find the item by its
 * token and build the label text with build_zpl under the settings' code type. print_qr_label also
 * refuses items without a QR code and hands the text to send_label, which picks raw TCP or an
 * installed printer. get_label_zpl answers with the text itself.
 */
#include "commands/label_cmd.h"

#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "commands/label_layout.h"
#include "dispatch/reply.h"
#include "domain/label_print_config.h"
#include "domain/settings.h"
#include "lib/text.h"
#include "platform/printers.h"
#include "services/app_state.h"

namespace tolvo::commands::label_cmd {

using dispatch::CallArgs;
using dispatch::CommandMode;
using dispatch::CommandReply;
using dispatch::CommandSpec;
using dispatch::json_reply;
using dispatch::state_missing;
using services::AppState;

namespace {

// The arguments both commands read, in their order.
struct LabelArgs {
  std::string qr_token;
  LabelPrintConfig config;
};

// Stops at the first field that fails, so a bad qrToken is reported and config is never read.
Status read_args(const CallArgs& args, LabelArgs& out) {
  TOLVO_TRY(args.read("qrToken", out.qr_token));
  return args.read("config", out.config);
}

// The item under the token as received.
Result<InventoryItem> find_item(const AppState& state, const std::string& qr_token) {
  // A repository error is passed on unchanged; only a missing row becomes the not-found message.
  TOLVO_ASSIGN_OR_RETURN(auto found, state.inventory_service.inventory_repo.get_by_token(qr_token));
  if (!found) return AppError::not_found("재고를 찾을 수 없습니다.");
  return std::move(*found);
}

// The settings' code type; a label still prints, as QR, when the settings cannot be read.
std::string code_type(const AppState& state) {
  auto settings = state.settings_repo.load();
  // Any load failure falls back to kQrCodeType, so build_zpl then takes the QR layout.
  return settings.ok() ? settings->code_type : std::string(kQrCodeType);
}

CommandReply send_label(const LabelPrintConfig& config, const std::string& zpl) {
  const std::string host = text::trimmed(config.printer_host);
  // A non-blank host wins: when both host and name are set, only TCP is tried and printer_name is
  // never read.
  if (!host.empty()) {
    if (auto sent = platform::send_via_tcp(host, config.printer_port, zpl); !sent) {
      return CommandReply::failure(sent.error());
    }
    return CommandReply::success(json_reply(
        fmt::format("{}:{} 으로 ZPL 전송 완료 ({}부)", host, config.printer_port, config.copies)));
  }
  const std::string name = text::trimmed(config.printer_name);
  if (name.empty()) {
    return CommandReply::failure("프린터 호스트(IP) 또는 프린터 이름을 설정해야 합니다.");
  }
  // Checked before anything is sent, so a name like "My PDF Writer" fails here with a message
  // pointing to the PDF button.
  if (is_document_printer(name)) {
    return CommandReply::failure(fmt::format(
        "'{}' 은 PDF/XPS 문서 프린터입니다. Zebra 라벨 출력은 ZPL RAW 방식이라 문서 프린터로 "
        "직접 보낼 수 없습니다. PDF 저장은 라벨 화면의 PDF/일반 인쇄 버튼을 사용하세요.",
        name));
  }
  if (auto sent = platform::send_via_installed_printer(name, zpl); !sent) {
    return CommandReply::failure(sent.error());
  }
  return CommandReply::success(
      json_reply(fmt::format("'{}' 으로 라벨 출력 완료 ({}부)", name, config.copies)));
}

}  // namespace

bool is_document_printer(std::string_view printer_name) {
  const std::string lowered = text::ascii_lower(printer_name);
  // Matches substrings in the lowered name, so "Office XPS Out" counts through "xps".
  static constexpr std::array<std::string_view, 6> kMarks{"pdf",      "xps",   "onenote",
                                                          "document", "foxit", "adobe"};
  for (std::string_view mark : kMarks) {
    if (lowered.find(mark) != std::string::npos) return true;
  }
  return false;
}

namespace {

CommandReply print_qr_label(const CallArgs& args, const AppState* state) {
  LabelArgs call;
  // Arguments are checked before the state, so a malformed call reports its argument error even
  // when AppState is absent.
  if (auto read = read_args(args, call); !read) return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  auto found = find_item(*state, call.qr_token);
  if (!found) return CommandReply::failure(found.error());
  const InventoryItem& item = *found;
  // Only the item is needed for this refusal, so it comes before the settings read and the ZPL
  // build.
  if (!item.uses_qr()) {
    return CommandReply::failure("QR 코드가 없는 수량 재고는 라벨 출력 대상이 아닙니다.");
  }
  // Built before any printer setting is looked at.
  const std::string zpl = build_zpl(item, call.config, code_type(*state));
  return send_label(call.config, zpl);
}

CommandReply get_label_zpl(const CallArgs& args, const AppState* state) {
  LabelArgs call;
  if (auto read = read_args(args, call); !read) return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  auto item = find_item(*state, call.qr_token);
  if (!item) return CommandReply::failure(item.error());
  return CommandReply::success(json_reply(build_zpl(*item, call.config, code_type(*state))));
}

}  // namespace

void add_commands(std::vector<CommandSpec>& table) {
  table.push_back({"print_qr_label", CommandMode::Task, print_qr_label});
  table.push_back({"get_label_zpl", CommandMode::Direct, get_label_zpl});
}

}  // namespace tolvo::commands::label_cmd
