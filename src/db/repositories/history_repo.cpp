#include "db/repositories/history_repo.h"

namespace tolvo {

using db::Row;
using db::Statement;

Result<InventoryHistoryEntry> HistoryRepo::map_row(const Row& row) {
  auto id = db::read_opt_i64(row, "id");
  if (!id.ok()) return std::move(id).error();
  InventoryHistoryEntry entry;
  entry.id = *id;
  entry.qr_token = db::get_str(row, "qr_token");
  entry.event_type = db::get_str(row, "event_type");
  entry.status_code = db::get_str(row, "status_code");
  entry.location_text = db::get_str(row, "location_text");
  entry.note = db::get_str(row, "note");
  entry.quantity_delta = db::get_i64(row, "quantity_delta");
  entry.mobile_change_id = db::get_str(row, "mobile_change_id");
  entry.created_at = db::get_str(row, "created_at");
  return entry;
}

Result<std::vector<InventoryHistoryEntry>> HistoryRepo::list_by_token(
    std::string_view qr_token) const {
  auto conn = pool_->get();
  if (!conn.ok()) return std::move(conn).error();
  auto stmt = Statement::prepare(
      conn->get(),
      "SELECT * FROM inventory_history WHERE qr_token=? ORDER BY created_at DESC, id DESC");
  if (!stmt.ok()) return std::move(stmt).error();
  TOLVO_TRY(stmt->bind_all(qr_token));
  return db::collect_readable_rows(*stmt, map_row);
}

Status HistoryRepo::add(const InventoryHistoryEntry& entry) const {
  auto conn = pool_->get();
  if (!conn.ok()) return std::move(conn).error();
  return insert(**conn, entry);
}

Status HistoryRepo::insert(const db::Connection& conn, const InventoryHistoryEntry& entry) {
  auto stmt =
      Statement::prepare(conn.get(),
                         "INSERT INTO inventory_history\n"
                         "(qr_token, event_type, status_code, location_text, note, quantity_delta, "
                         "mobile_change_id, created_at)\n"
                         "VALUES (?,?,?,?,?,?,?,?)");
  if (!stmt.ok()) return std::move(stmt).error();
  TOLVO_TRY(stmt->bind_all(entry.qr_token, entry.event_type, entry.status_code, entry.location_text,
                           entry.note, entry.quantity_delta, entry.mobile_change_id,
                           entry.created_at));
  return stmt->run();
}

}  // namespace tolvo
