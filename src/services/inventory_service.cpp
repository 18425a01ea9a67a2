/*
 * Registers, moves, disposes of and lists inventory items, writing an InventoryHistoryEntry for
 * each change. create validates the request and draws a random token before opening a registration
 * on the inventory store, in which the asset code is chosen and the item and its Created entry are
 * written and committed. update_state and dispose_item read the item, write the change, then add
 * their entry through the history store. get_history writes a Snapshot entry the first time it
 * finds an item with no entries.
 */
#include "services/inventory_service.h"

#include <openssl/rand.h>

#include <limits>

#include <fmt/format.h>

#include "lib/clock.h"
#include "lib/text.h"

namespace tolvo::services {

namespace {

// Joined to the token to form public_url, only for items created with generate_qr.
constexpr std::string_view kPublicUrlPrefix = "corvatile://inventory/";

// 16 lowercase hexadecimal digits from 8 bytes of OpenSSL's generator, which keeps one DRBG per
// thread seeded from the operating system.
Result<std::string> make_token() {
  unsigned char bytes[8];
  // Any result other than 1 is a failure, and create then returns before opening a registration.
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    return AppError::internal("QR 토큰을 만들 난수를 얻지 못했습니다.");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  token.reserve(16);
  // High half of each byte first: a byte 0xA3 gives "a3".
  for (unsigned char b : bytes) {
    token.push_back(kDigits[b >> 4]);
    token.push_back(kDigits[b & 0x0F]);
  }
  return token;
}

// Only a positive count is "outbound"; zero or a negative count is "stored".
std::string status_for(std::int64_t outbound_quantity) {
  return outbound_quantity > 0 ? "outbound" : "stored";
}

// Where a registered item is: "{department}→{destination}" when it went out, else its department.
std::string item_place(const InventoryItem& item) {
  // Both parts are trimmed only in the outbound case; otherwise department_name is returned as
  // stored. Department " Lab " with destination "Site A" gives "Lab→Site A".
  std::string_view to = text::trim(item.outbound_to);
  if (!to.empty()) return fmt::format("{}→{}", text::trim(item.department_name), to);
  return item.department_name;
}

// The count is checked before the destination, so outbound 3 against inbound 2 fails on the count
// even with a destination; outbound 0 needs no destination.
Status check_outbound(std::int64_t outbound, std::int64_t inbound, std::string_view outbound_to) {
  if (outbound > inbound) {
    return AppError::validation(
        fmt::format("출고 수량({})이 입고 수량({})보다 클 수 없습니다.", outbound, inbound));
  }
  if (outbound >= 1 && text::trim(outbound_to).empty()) {
    return AppError::validation("출고 수량이 있으면 출고처를 입력해야 합니다.");
  }
  return ok_status();
}

// The first failing check is the one reported; size, department and asset code are not checked.
Status check_new(const NewInventoryRequest& req) {
  if (text::trim(req.item_name).empty()) return AppError::validation("품목명을 입력해야 합니다.");
  if (text::trim(req.item_type).empty()) return AppError::validation("종류를 입력해야 합니다.");
  if (req.inbound_quantity < 1) return AppError::validation("입고 수량은 1 이상이어야 합니다.");
  return check_outbound(req.outbound_quantity, req.inbound_quantity, req.outbound_to);
}

}  // namespace

std::string InventoryService::timestamp() { return utc_timestamp_now(); }

Result<InventoryItem> InventoryService::create(const NewInventoryRequest& req) const {
  TOLVO_TRY(check_new(req));
  TOLVO_ASSIGN_OR_RETURN(auto token, make_token());
  const std::string stamp = timestamp();

  // Every request field the item holds too is taken over here (the asset code below); the rest
  // of the item the registration makes itself.
  InventoryItem item;
  item.item_name = text::trimmed(req.item_name);
  item.item_type = text::trimmed(req.item_type);
  item.item_size = text::trimmed(req.item_size);
  item.department_name = text::trimmed(req.department_name);
  item.is_new = req.is_new;
  item.inbound_quantity = req.inbound_quantity;
  item.outbound_quantity = req.outbound_quantity;
  item.outbound_to = text::trimmed(req.outbound_to);
  item.qr_token = std::move(token);
  // Items without a QR code keep an empty public_url but still get a token.
  item.public_url = req.generate_qr ? fmt::format("{}{}", kPublicUrlPrefix, item.qr_token) : "";
  item.created_at = stamp;
  item.updated_at = stamp;

  // The code is chosen, and the item and its first entry written, in one registration: a
  // crash or a failure in between leaves neither, and no other writer can take the same code.
  TOLVO_ASSIGN_OR_RETURN(auto registration, inventory_repo.begin_registration());
  std::string_view own_code = text::trim(req.asset_code);
  if (!own_code.empty()) {
    // A code of the caller's own is taken as it is: no check of its form or of duplicates.
    item.asset_code = own_code;
  } else {
    // The next number is one above the largest returned, padded to at least six digits: a largest
    // of 41 gives "QR-000042", while 1000000 gives "STK-1000001", wider than six.
    const std::string_view prefix = req.generate_qr ? "QR-" : "STK-";
    const std::int64_t largest = registration.max_asset_number_with_prefix(prefix);
    // Refused here because largest + 1 would overflow.
    if (largest == std::numeric_limits<std::int64_t>::max()) {
      return AppError::validation(
          fmt::format("자동 자산 코드 번호가 한계에 도달했습니다: {}{}", prefix, largest));
    }
    item.asset_code = fmt::format("{}{:06}", prefix, largest + 1);
  }
  TOLVO_ASSIGN_OR_RETURN(auto stored, registration.insert(item));

  // The entry is built from what the store returned, with the inbound count as its quantity.
  const InventoryItem& saved = stored;
  TOLVO_TRY(registration.add_history(InventoryHistoryEntry::create(
      saved.qr_token, EventType::Created, status_for(saved.outbound_quantity), item_place(saved),
      "신규 등록", saved.inbound_quantity, stamp)));
  TOLVO_TRY(registration.commit());
  return stored;
}

// Each piece goes through create in its own registration, so a failure partway returns the error
// while the pieces already made stay written.
Result<std::vector<InventoryItem>> InventoryService::create_batch(const NewInventoryRequest& req,
                                                                  std::int64_t quantity) const {
  if (quantity < 1) return AppError::validation("수량은 1 이상이어야 합니다.");
  if (quantity > kMaxBatchQuantity) {
    return AppError::validation("한 번에 최대 500개까지 등록할 수 있습니다.");
  }
  NewInventoryRequest single = req;
  // Cleared so that every piece gets its own automatic code and is registered as one stored piece.
  single.asset_code.clear();
  single.outbound_to.clear();
  single.inbound_quantity = 1;
  single.outbound_quantity = 0;
  std::vector<InventoryItem> items;
  items.reserve(static_cast<std::size_t>(quantity));
  for (std::int64_t i = 0; i < quantity; ++i) {
    TOLVO_ASSIGN_OR_RETURN(auto item, create(single));
    items.push_back(std::move(item));
  }
  return items;
}

Result<InventoryItem> InventoryService::update_state(const UpdateInventoryStateRequest& req) const {
  // The outbound count is checked against the stored inbound count, not against anything in the
  // request.
  TOLVO_ASSIGN_OR_RETURN(auto found, inventory_repo.get_by_token(req.qr_token));
  if (!found) return AppError::not_found("재고를 찾을 수 없습니다.");
  const InventoryItem before = std::move(*found);
  TOLVO_TRY(check_outbound(req.outbound_quantity, before.inbound_quantity, req.outbound_to));
  const std::string stamp = timestamp();

  const bool qr = before.uses_qr();
  const std::string_view new_to = text::trim(req.outbound_to);
  // A QR item is one piece: it is out when it has a destination, whatever number was sent.
  const std::int64_t outbound = qr ? (new_to.empty() ? 0 : 1) : req.outbound_quantity;
  // The entry records the change itself; one beyond 64 bits (from -2^63 to 2^63 - 1, say) is
  // refused before anything is written.
  std::int64_t delta = 0;
  // For a non-QR item going from 5 out to 2 out, delta is -3.
  if (__builtin_sub_overflow(outbound, before.outbound_quantity, &delta)) {
    return AppError::validation(
        fmt::format("출고 수량 변경폭({}→{})이 너무 커서 기록할 수 없습니다.",
                    before.outbound_quantity, outbound));
  }
  TOLVO_TRY(inventory_repo.update_state(req.qr_token, req.department_name, req.outbound_to,
                                        outbound, stamp));
  // Read again so the returned item and its status reflect what the store holds after the write.
  TOLVO_ASSIGN_OR_RETURN(auto reread, inventory_repo.get_by_token(req.qr_token));
  if (!reread) return AppError::internal("업데이트 후 재고를 읽지 못했습니다.");
  InventoryItem after = std::move(*reread);

  std::string_view old_place = text::trim(before.department_name);
  // A QR item that was already out moved from its old destination, not from its department.
  if (qr && !text::trim(before.outbound_to).empty()) old_place = text::trim(before.outbound_to);
  const std::string_view new_place = new_to.empty() ? text::trim(req.department_name) : new_to;
  std::string change =
      old_place != new_place ? fmt::format("{}→{}", old_place, new_place) : std::string(new_place);

  TOLVO_TRY(history_repo.add(InventoryHistoryEntry::create(
      req.qr_token, EventType::Updated, status_for(after.outbound_quantity), std::move(change),
      req.note, delta, stamp)));
  return after;
}

Result<InventoryItem> InventoryService::dispose_item(std::string_view qr_token,
                                                     std::string_view note) const {
  TOLVO_ASSIGN_OR_RETURN(auto found, inventory_repo.get_by_token(qr_token));
  if (!found) return AppError::not_found("폐기할 재고를 찾을 수 없습니다.");
  const InventoryItem& before = *found;
  // A second disposal is refused, so each item gets at most one Disposed entry from here.
  if (before.disposed_at) return AppError::internal("이미 폐기 처리된 항목입니다.");
  const std::string stamp = timestamp();
  TOLVO_TRY(inventory_repo.dispose_item(qr_token, stamp));

  std::string_view trimmed_note = text::trim(note);
  std::string entry_note = trimmed_note.empty() ? "폐기 처리" : std::string(trimmed_note);
  // Falls back to the department when the destination is blank; the chosen text is not trimmed.
  std::string location =
      text::trim(before.outbound_to).empty() ? before.department_name : before.outbound_to;
  TOLVO_TRY(history_repo.add(
      InventoryHistoryEntry::create(std::string(qr_token), EventType::Disposed, "disposed",
                                    std::move(location), std::move(entry_note), 0, stamp)));

  // Read again so the returned item carries the disposal as stored.
  TOLVO_ASSIGN_OR_RETURN(auto reread, inventory_repo.get_by_token(qr_token));
  if (!reread) return AppError::internal("폐기 처리 후 재고를 읽지 못했습니다.");
  return std::move(*reread);
}

Result<std::vector<InventoryHistoryEntry>> InventoryService::get_history(
    std::string_view qr_token) const {
  auto entries = history_repo.list_by_token(qr_token);
  // A store error, or a token that already has entries, is returned as it is.
  if (!entries.ok() || !entries.value().empty()) return entries;
  TOLVO_ASSIGN_OR_RETURN(auto found, inventory_repo.get_by_token(qr_token));
  // An unknown token yields an empty list and writes nothing.
  if (!found) return std::vector<InventoryHistoryEntry>{};
  const InventoryItem& item = *found;
  // Dated at the registration, so it sorts there; status and place are the present ones.
  InventoryHistoryEntry snapshot = InventoryHistoryEntry::create(
      std::string(qr_token), EventType::Snapshot, status_for(item.outbound_quantity),
      item_place(item), "", item.inbound_quantity, item.created_at);
  // Stored, so later calls find this entry and do not build another one.
  TOLVO_TRY(history_repo.add(snapshot));
  return std::vector<InventoryHistoryEntry>{std::move(snapshot)};
}

Status InventoryService::attach_photo(std::string_view qr_token,
                                      std::string_view photo_path) const {
  // Passed straight to the store, with no lookup of the item first.
  return inventory_repo.update_photo_path(qr_token, photo_path, timestamp());
}

}  // namespace tolvo::services
