/*
 * Maps rows of inventory_history to entries and runs the store's two statements, a listing by
 * token and an insert. list_by_token and add each check out a pooled connection for one call,
 * while insert runs on a connection the caller already holds, so add only wraps it.
 */
#include "db/repositories/history_repo.h"

namespace tolvo::db {

Result<InventoryHistoryEntry> HistoryRepo::map_row(const Row& row) {
  InventoryHistoryEntry entry;
  TOLVO_ASSIGN_OR_RETURN(entry.id, read_opt_i64(row, "id"));
  entry.qr_token = get_str(row, "qr_token");
  entry.event_type = get_str(row, "event_type");
  entry.status_code = get_str(row, "status_code");
  entry.location_text = get_str(row, "location_text");
  entry.note = get_str(row, "note");
  entry.quantity_delta = get_i64(row, "quantity_delta");
  entry.mobile_change_id = get_str(row, "mobile_change_id");
  entry.created_at = get_str(row, "created_at");
  return entry;
}

Result<std::vector<InventoryHistoryEntry>> HistoryRepo::list_by_token(
    std::string_view qr_token) const {
  // Declared before stmt, so the statement is finalized before this handle returns the connection
  // to the pool.
  TOLVO_ASSIGN_OR_RETURN(auto conn, pool_->get());
  TOLVO_ASSIGN_OR_RETURN(
      auto stmt,
      Statement::prepare(
          conn.get(),
          "SELECT * FROM inventory_history WHERE qr_token=? ORDER BY created_at DESC, id DESC"));
  TOLVO_TRY(stmt.bind_all(qr_token));
  return collect_readable_rows(stmt, map_row);
}

Status HistoryRepo::add(const InventoryHistoryEntry& entry) const {
  TOLVO_ASSIGN_OR_RETURN(auto conn, pool_->get());
  // The handle stays alive until add returns, so the insert finishes before the connection goes
  // back idle.
  return insert(*conn, entry);
}

Status HistoryRepo::insert(const Connection& conn, const InventoryHistoryEntry& entry) {
  TOLVO_ASSIGN_OR_RETURN(
      auto stmt,
      Statement::prepare(conn.get(),
                         "INSERT INTO inventory_history\n"
                         "(qr_token, event_type, status_code, location_text, note, quantity_delta, "
                         "mobile_change_id, created_at)\n"
                         "VALUES (?,?,?,?,?,?,?,?)"));
  // The eight values bind in the order of the column list above; id is left to the table.
  TOLVO_TRY(stmt.bind_all(entry.qr_token, entry.event_type, entry.status_code, entry.location_text,
                          entry.note, entry.quantity_delta, entry.mobile_change_id,
                          entry.created_at));
  return stmt.run();
}

}  // namespace tolvo::db
