#include "db/repositories/inventory_repo.h"

#include <string>

#include <fmt/format.h>

namespace tolvo {

namespace {

using db::Row;
using db::Statement;

constexpr const char* kInsertItem =
    "INSERT INTO inventory_item (\n"
    "item_name, item_type, item_size, department_name, is_new,\n"
    "asset_code, inbound_quantity, outbound_quantity, outbound_to,\n"
    "photo_path, qr_token, public_url, created_at, updated_at, synced_at\n"
    ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

constexpr const char* kSelectById = "SELECT * FROM inventory_item WHERE id = ?";

// The item's optional times: an empty text means unset, like NULL.
std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

// The first row of a prepared and bound statement as an item; none when there is no row,
// stepping fails or the row is unreadable.
std::optional<InventoryItem> first_item(Statement& stmt) {
  auto stepped = stmt.step();
  if (!stepped.ok() || !*stepped) return std::nullopt;
  auto item = InventoryRepo::map_row(Row(stmt.get()));
  if (!item.ok()) return std::nullopt;
  return std::move(item).value();
}

template <class... Args>
Result<std::optional<InventoryItem>> get_one(const db::Connection& conn, const char* sql,
                                             const Args&... args) {
  auto stmt = Statement::prepare(conn.get(), sql);
  if (!stmt.ok()) return std::move(stmt).error();
  TOLVO_TRY(stmt->bind_all(args...));
  return first_item(*stmt);
}

template <class... Args>
Status run_one(const db::PoolHandle& pool, const char* sql, const Args&... args) {
  auto conn = pool->get();
  if (!conn.ok()) return std::move(conn).error();
  auto stmt = Statement::prepare(conn->get(), sql);
  if (!stmt.ok()) return std::move(stmt).error();
  TOLVO_TRY(stmt->bind_all(args...));
  return stmt->run();
}

// Runs `sql` with its parameters and reports the rows it changed.
template <class... Args>
Result<std::int64_t> run_counted(const db::Connection& conn, const char* sql, const Args&... args) {
  auto stmt = Statement::prepare(conn.get(), sql);
  if (!stmt.ok()) return std::move(stmt).error();
  TOLVO_TRY(stmt->bind_all(args...));
  TOLVO_TRY(stmt->run());
  return conn.changes();
}

}  // namespace

Result<InventoryItem> InventoryRepo::map_row(const Row& row) {
  auto id = db::read_opt_i64(row, "id");
  if (!id.ok()) return std::move(id).error();
  InventoryItem item;
  item.id = *id;
  item.item_name = db::get_str(row, "item_name");
  item.item_type = db::get_str(row, "item_type");
  item.item_size = db::get_str(row, "item_size");
  item.department_name = db::get_str(row, "department_name");
  item.is_new = db::get_bool(row, "is_new");
  item.asset_code = db::get_str(row, "asset_code");
  item.inbound_quantity = db::get_i64(row, "inbound_quantity");
  item.outbound_quantity = db::get_i64(row, "outbound_quantity");
  item.outbound_to = db::get_str(row, "outbound_to");
  item.photo_path = db::get_str(row, "photo_path");
  item.qr_token = db::get_str(row, "qr_token");
  item.public_url = db::get_str(row, "public_url");
  item.created_at = db::get_str(row, "created_at");
  item.updated_at = db::get_str(row, "updated_at");
  item.synced_at = non_empty(db::get_opt_str(row, "synced_at"));
  item.disposed_at = non_empty(db::get_opt_str(row, "disposed_at"));
  return item;
}

Result<std::vector<InventoryItem>> InventoryRepo::list(const InventoryFilter& filter) const {
  std::vector<std::string> conditions;
  std::vector<std::string> params;
  if (filter.search && !filter.search->empty()) {
    // The search text goes into the pattern as given: % and _ inside it act as wildcards.
    std::string pattern = fmt::format("%{}%", *filter.search);
    conditions.emplace_back(
        "(item_name LIKE ? OR item_type LIKE ? OR asset_code LIKE ? OR department_name LIKE ?)");
    for (int i = 0; i < 4; ++i) params.push_back(pattern);
  }
  if (filter.department && !filter.department->empty()) {
    conditions.emplace_back("department_name = ?");
    params.push_back(*filter.department);
  }
  if (filter.item_type && !filter.item_type->empty()) {
    conditions.emplace_back("item_type = ?");
    params.push_back(*filter.item_type);
  }
  std::string where;
  if (!conditions.empty()) where = fmt::format("WHERE {}", fmt::join(conditions, " AND "));
  const std::string sql =
      fmt::format("SELECT * FROM inventory_item {} ORDER BY updated_at DESC, id DESC", where);

  auto conn = pool_->get();
  if (!conn.ok()) return std::move(conn).error();
  auto stmt = Statement::prepare(conn->get(), sql);
  if (!stmt.ok()) return std::move(stmt).error();
  for (std::size_t i = 0; i < params.size(); ++i) {
    TOLVO_TRY(stmt->bind_text(static_cast<int>(i + 1), params[i]));
  }
  return db::collect_readable_rows(*stmt, map_row);
}

Result<std::optional<InventoryItem>> InventoryRepo::get_by_token(std::string_view qr_token) const {
  auto conn = pool_->get();
  if (!conn.ok()) return std::move(conn).error();
  return get_one(**conn, "SELECT * FROM inventory_item WHERE qr_token = ?", qr_token);
}

Result<std::optional<InventoryItem>> InventoryRepo::get_by_asset_code(
    std::string_view asset_code) const {
  auto conn = pool_->get();
  if (!conn.ok()) return std::move(conn).error();
  return get_one(**conn, "SELECT * FROM inventory_item WHERE asset_code = ?", asset_code);
}

Result<std::optional<InventoryItem>> InventoryRepo::get_by_id(std::int64_t id) const {
  auto conn = pool_->get();
  if (!conn.ok()) return std::move(conn).error();
  return get_one(**conn, kSelectById, id);
}

Result<InventoryItem> InventoryRepo::create(const InventoryItem& item) const {
  auto conn = pool_->get();
  if (!conn.ok()) return std::move(conn).error();
  {
    auto stmt = Statement::prepare(conn->get(), kInsertItem);
    if (!stmt.ok()) return std::move(stmt).error();
    TOLVO_TRY(stmt->bind_all(item.item_name, item.item_type, item.item_size, item.department_name,
                             item.is_new, item.asset_code, item.inbound_quantity,
                             item.outbound_quantity, item.outbound_to, item.photo_path,
                             item.qr_token, item.public_url, item.created_at, item.updated_at,
                             item.synced_at));
    TOLVO_TRY(stmt->run());
  }
  // Read back on the same connection, so a registration never needs a second one.
  auto stored = get_one(**conn, kSelectById, (*conn)->last_insert_rowid());
  if (!stored.ok()) return std::move(stored).error();
  if (!stored->has_value()) return AppError::internal("저장된 재고를 다시 읽지 못했습니다.");
  return std::move(**stored);
}

Status InventoryRepo::update_state(std::string_view qr_token, std::string_view department_name,
                                   std::string_view outbound_to, std::int64_t outbound_quantity,
                                   std::string_view updated_at) const {
  return run_one(pool_,
                 "UPDATE inventory_item\n"
                 "SET department_name=?, outbound_to=?, outbound_quantity=?, updated_at=?, "
                 "synced_at=NULL\n"
                 "WHERE qr_token=?",
                 department_name, outbound_to, outbound_quantity, updated_at, qr_token);
}

Status InventoryRepo::dispose_item(std::string_view qr_token, std::string_view at) const {
  return run_one(pool_,
                 "UPDATE inventory_item SET disposed_at=?, updated_at=?, synced_at=NULL, "
                 "outbound_quantity=inbound_quantity WHERE qr_token=?",
                 at, at, qr_token);
}

Status InventoryRepo::update_photo_path(std::string_view qr_token, std::string_view photo_path,
                                        std::string_view updated_at) const {
  return run_one(pool_,
                 "UPDATE inventory_item SET photo_path=?, updated_at=?, synced_at=NULL "
                 "WHERE qr_token=?",
                 photo_path, updated_at, qr_token);
}

Result<std::int64_t> InventoryRepo::max_asset_number_with_prefix(std::string_view prefix) const {
  auto conn = pool_->get();
  if (!conn.ok()) return std::move(conn).error();
  const auto n = static_cast<std::int64_t>(prefix.size());
  auto stmt = Statement::prepare(conn->get(),
                                 "SELECT MAX(CAST(SUBSTR(asset_code, ?) AS INTEGER)) AS max_num\n"
                                 "FROM inventory_item\n"
                                 "WHERE asset_code LIKE ? AND LENGTH(asset_code) > ?\n"
                                 "AND TYPEOF(CAST(SUBSTR(asset_code, ?) AS INTEGER)) = 'integer'");
  // Any database failure here reads as "no number yet".
  if (!stmt.ok()) return std::int64_t{0};
  if (!stmt->bind_all(n + 1, fmt::format("{}%", prefix), n, n + 1).ok()) return std::int64_t{0};
  auto stepped = stmt->step();
  if (!stepped.ok() || !*stepped) return std::int64_t{0};
  auto max = db::read_opt_i64(Row(stmt->get()), "max_num");
  if (!max.ok()) return std::int64_t{0};
  return max->value_or(0);
}

Result<bool> InventoryRepo::remove(std::string_view qr_token) const {
  auto conn = pool_->get();
  if (!conn.ok()) return std::move(conn).error();
  // One transaction: a failure cannot leave the item without its history.
  return db::in_transaction(**conn, [&]() -> Result<bool> {
    TOLVO_TRY(run_counted(**conn, "DELETE FROM inventory_history WHERE qr_token=?", qr_token));
    auto items = run_counted(**conn, "DELETE FROM inventory_item WHERE qr_token=?", qr_token);
    if (!items.ok()) return std::move(items).error();
    return *items > 0;
  });
}

Result<std::uint64_t> InventoryRepo::clear_all() const {
  auto conn = pool_->get();
  if (!conn.ok()) return std::move(conn).error();
  return db::in_transaction(**conn, [&]() -> Result<std::uint64_t> {
    TOLVO_TRY(run_counted(**conn, "DELETE FROM inventory_history"));
    auto items = run_counted(**conn, "DELETE FROM inventory_item");
    if (!items.ok()) return std::move(items).error();
    return static_cast<std::uint64_t>(*items);
  });
}

}  // namespace tolvo
