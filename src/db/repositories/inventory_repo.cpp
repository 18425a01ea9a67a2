#include "db/repositories/inventory_repo.h"

#include <atomic>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "db/repositories/history_repo.h"
#include "json/writer.h"

namespace tolvo::db {

namespace {

constexpr const char* kSelectById = "SELECT * FROM inventory_item WHERE id = ?";

// The columns of a stored row, read into the view's field of the same type. None fails: see
// db/row.h.
void read_column(const Row& row, int index, std::string_view& out) { out = str_at(row, index); }
void read_column(const Row& row, int index, bool& out) { out = bool_at(row, index); }
void read_column(const Row& row, int index, std::int64_t& out) { out = i64_at(row, index); }
// The item's optional times: an empty text means unset, like NULL.
void read_column(const Row& row, int index, std::optional<std::string_view>& out) {
  out = opt_str_at(row, index);
  if (out && out->empty()) out.reset();
}

// Where each field's column stands in a statement's rows, looked up once per statement, at its
// first row (see for_each_listed).
struct ItemColumns {
  explicit ItemColumns(const Row& row) : id(row.column_index("id")) {
#define TOLVO_FIND_COLUMN(kind, member, on_insert) member = row.column_index(#member);
    TOLVO_INVENTORY_ITEM_FIELDS(TOLVO_FIND_COLUMN)
#undef TOLVO_FIND_COLUMN
  }

  int id;
#define TOLVO_COLUMN_INDEX(kind, member, on_insert) int member = -1;
  TOLVO_INVENTORY_ITEM_FIELDS(TOLVO_COLUMN_INDEX)
#undef TOLVO_COLUMN_INDEX
};

// The row as views into it (valid until the next step); fails only when `id` cannot be read.
Result<InventoryItemView> read_item(const Row& row, const ItemColumns& c) {
  InventoryItemView item;
  TOLVO_ASSIGN_OR_RETURN(item.id, read_opt_i64_at(row, c.id, "id"));
#define TOLVO_READ_FIELD(kind, member, on_insert) read_column(row, c.member, item.member);
  TOLVO_INVENTORY_ITEM_FIELDS(TOLVO_READ_FIELD)
#undef TOLVO_READ_FIELD
  return item;
}

constexpr bool written_on_insert(ItemColumnOnInsert on_insert) {
  return on_insert == ItemColumnOnInsert::Written;
}

// The insert of a new item: every column that registration writes, in field order.
const std::string& insert_item_sql() {
  static const std::string sql = [] {
    std::vector<std::string_view> columns;
#define TOLVO_INSERT_COLUMN(kind, member, on_insert) \
  if (written_on_insert(ItemColumnOnInsert::on_insert)) columns.push_back(#member);
    TOLVO_INVENTORY_ITEM_FIELDS(TOLVO_INSERT_COLUMN)
#undef TOLVO_INSERT_COLUMN
    const std::vector<std::string_view> placeholders(columns.size(), "?");
    return fmt::format("INSERT INTO inventory_item ({}) VALUES ({})", fmt::join(columns, ", "),
                       fmt::join(placeholders, ","));
  }();
  return sql;
}

// Binds the item's fields to the insert's parameters, in the same order as its columns.
Status bind_inserted(Statement& stmt, const InventoryItem& item) {
  int index = 0;
#define TOLVO_BIND_FIELD(kind, member, on_insert)         \
  if (written_on_insert(ItemColumnOnInsert::on_insert)) { \
    TOLVO_TRY(stmt.bind(++index, item.member));           \
  }
  TOLVO_INVENTORY_ITEM_FIELDS(TOLVO_BIND_FIELD)
#undef TOLVO_BIND_FIELD
  return ok_status();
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
Result<std::optional<InventoryItem>> get_one(const Connection& conn, const char* sql,
                                             const Args&... args) {
  TOLVO_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(conn.get(), sql));
  TOLVO_TRY(stmt.bind_all(args...));
  return first_item(stmt);
}

template <class... Args>
Status run_one(const PoolHandle& pool, const char* sql, const Args&... args) {
  TOLVO_ASSIGN_OR_RETURN(auto conn, pool->get());
  TOLVO_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(conn.get(), sql));
  TOLVO_TRY(stmt.bind_all(args...));
  return stmt.run();
}

// Runs `sql` with its parameters and reports the rows it changed.
template <class... Args>
Result<std::int64_t> run_counted(const Connection& conn, const char* sql, const Args&... args) {
  TOLVO_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(conn.get(), sql));
  TOLVO_TRY(stmt.bind_all(args...));
  TOLVO_TRY(stmt.run());
  return conn.changes();
}

// The next-number query. With `rowid`, the same conditions on that one row only: how a new
// row changes the largest number, read by SQLite's own rules (LIKE, CAST, LENGTH) rather than
// ours. The result is the MAX itself: none when no code matches.
Result<std::optional<std::int64_t>> largest_number(const Connection& conn, std::string_view prefix,
                                                   std::optional<std::int64_t> rowid) {
  const auto n = static_cast<std::int64_t>(prefix.size());
  std::string sql =
      "SELECT MAX(CAST(SUBSTR(asset_code, ?) AS INTEGER)) AS max_num\n"
      "FROM inventory_item\n"
      "WHERE asset_code LIKE ? AND LENGTH(asset_code) > ?\n"
      "AND TYPEOF(CAST(SUBSTR(asset_code, ?) AS INTEGER)) = 'integer'";
  if (rowid) sql += "\nAND rowid = ?";
  TOLVO_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(conn.get(), sql));
  TOLVO_TRY(stmt.bind_all(n + 1, fmt::format("{}%", prefix), n, n + 1));
  if (rowid) TOLVO_TRY(stmt.bind_int(5, *rowid));
  TOLVO_ASSIGN_OR_RETURN(auto stepped, stmt.step());
  if (!stepped) return std::optional<std::int64_t>();
  return read_opt_i64(Row(stmt.get()), "max_num");
}

Result<std::int64_t> data_version(const Connection& conn) {
  TOLVO_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(conn.get(), "PRAGMA data_version"));
  TOLVO_ASSIGN_OR_RETURN(auto stepped, stmt.step());
  if (!stepped) return AppError::database("PRAGMA data_version gave no row");
  return i64_at(Row(stmt.get()), 0);
}

}  // namespace

Result<InventoryItem> InventoryRepo::map_row(const Row& row) {
  TOLVO_ASSIGN_OR_RETURN(auto item, read_item(row, ItemColumns(row)));
  return item.to_item();
}

namespace {

// The conditions of the list for a filter, and their parameters in order.
struct ListQuery {
  std::string where;  // "WHERE ..." or empty
  std::vector<std::string> params;

  explicit ListQuery(const InventoryFilter& filter) {
    std::vector<std::string> conditions;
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
    if (!conditions.empty()) where = fmt::format("WHERE {}", fmt::join(conditions, " AND "));
  }

  // `sql` with {} standing for the conditions, prepared on `conn` and bound.
  Result<Statement> prepare(const Connection& conn, const char* sql) const {
    auto stmt = Statement::prepare(conn.get(), fmt::format(fmt::runtime(sql), where));
    if (!stmt.ok()) return stmt;
    for (std::size_t i = 0; i < params.size(); ++i) {
      TOLVO_TRY(stmt->bind_text(static_cast<int>(i + 1), params[i]));
    }
    return stmt;
  }
};

// With no conditions the statement has two blanks between the table name and ORDER BY.
constexpr const char* kListSql =
    "SELECT * FROM inventory_item {} ORDER BY updated_at DESC, id DESC";

// Steps the list statement on `conn`, handing each readable row to `visit` as a view;
// unreadable rows are skipped, a failed step is the error.
//
// The columns are looked up at the first row, never before: SQLite prepares a statement again
// at its first step when the schema changed since it was prepared (a restore replaces the
// database under the pool's connections, and a restored table may keep its columns in another
// order), and `SELECT *` yields them in the new order from then on.
template <class Visit>
Status for_each_listed(const Connection& conn, const ListQuery& query, Visit visit) {
  TOLVO_ASSIGN_OR_RETURN(auto stmt, query.prepare(conn, kListSql));
  std::optional<ItemColumns> columns;
  return for_each_row(stmt, [&](const Row& row) {
    if (!columns) columns.emplace(row);
    auto item = read_item(row, *columns);
    if (item.ok()) visit(*item);
  });
}

// How many rows the list will step through (readable or not); 0 when that cannot be told.
std::int64_t count_listed(const Connection& conn, const ListQuery& query) {
  auto stmt = query.prepare(conn, "SELECT COUNT(*) FROM inventory_item {}");
  if (!stmt.ok()) return 0;
  auto stepped = stmt->step();
  if (!stepped.ok() || !*stepped) return 0;
  return i64_at(Row(stmt->get()), 0);
}

}  // namespace

Result<std::vector<InventoryItem>> InventoryRepo::list(const InventoryFilter& filter) const {
  TOLVO_ASSIGN_OR_RETURN(auto conn, pool_->get());
  std::vector<InventoryItem> items;
  TOLVO_TRY(for_each_listed(*conn, ListQuery(filter), [&](const InventoryItemView& item) {
    items.push_back(item.to_item());
  }));
  return items;
}

Result<std::string> InventoryRepo::list_json(const InventoryFilter& filter) const {
  TOLVO_ASSIGN_OR_RETURN(auto conn, pool_->get());
  const ListQuery query(filter);
  // The reply is written in place. Once the first thousand rows have shown how long a row runs
  // (a shorter list grows as it likes), the rows are counted, in the same read so that the
  // count is the list's, and the whole text gets its room at once, a quarter more than the rows
  // to come would take at that length: it is not moved as it grows, and room never written is
  // never touched.
  constexpr std::int64_t kSampleRows = 1000;
  std::int64_t written = 0;
  json::JsonWriter w;
  w.begin_array();
  TOLVO_TRY(for_each_listed(*conn, query, [&](const InventoryItemView& item) {
    write_json(w, item);
    if (++written != kSampleRows) return;
    const std::int64_t expected = count_listed(*conn, query);
    if (expected > kSampleRows) {
      const auto per_row = static_cast<double>(w.size()) / static_cast<double>(written);
      w.reserve(static_cast<std::size_t>(per_row * 1.25 * static_cast<double>(expected)) + 2);
    }
  }));
  w.end_array();
  return w.take();
}

Result<std::optional<InventoryItem>> InventoryRepo::get_by_token(std::string_view qr_token) const {
  TOLVO_ASSIGN_OR_RETURN(auto conn, pool_->get());
  return get_one(*conn, "SELECT * FROM inventory_item WHERE qr_token = ?", qr_token);
}

Result<std::optional<InventoryItem>> InventoryRepo::get_by_asset_code(
    std::string_view asset_code) const {
  TOLVO_ASSIGN_OR_RETURN(auto conn, pool_->get());
  return get_one(*conn, "SELECT * FROM inventory_item WHERE asset_code = ?", asset_code);
}

Result<std::optional<InventoryItem>> InventoryRepo::get_by_id(std::int64_t id) const {
  TOLVO_ASSIGN_OR_RETURN(auto conn, pool_->get());
  return get_one(*conn, kSelectById, id);
}

Result<InventoryItem> InventoryRepo::create(const InventoryItem& item) const {
  TOLVO_ASSIGN_OR_RETURN(auto registration, begin_registration());
  auto stored = registration.insert(item);
  // The row stays stored when only its read-back failed.
  if (stored.ok() || registration.inserted_) TOLVO_TRY(registration.commit());
  return stored;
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
  TOLVO_ASSIGN_OR_RETURN(auto conn, pool_->get());
  // Any database failure here reads as "no number yet".
  auto largest = largest_number(*conn, prefix, std::nullopt);
  if (!largest.ok()) return std::int64_t{0};
  return largest->value_or(0);
}

Result<bool> InventoryRepo::remove(std::string_view qr_token) const {
  TOLVO_ASSIGN_OR_RETURN(auto conn, pool_->get());
  // One transaction: a failure cannot leave the item without its history.
  auto removed = in_transaction(*conn, [&]() -> Result<bool> {
    TOLVO_TRY(run_counted(*conn, "DELETE FROM inventory_history WHERE qr_token=?", qr_token));
    TOLVO_ASSIGN_OR_RETURN(
        auto items, run_counted(*conn, "DELETE FROM inventory_item WHERE qr_token=?", qr_token));
    return items > 0;
  });
  // Told while the connection is still held, so no registration can use it before.
  registrations_->removals.fetch_add(1);
  return removed;
}

Result<std::uint64_t> InventoryRepo::clear_all() const {
  TOLVO_ASSIGN_OR_RETURN(auto conn, pool_->get());
  auto cleared = in_transaction(*conn, [&]() -> Result<std::uint64_t> {
    TOLVO_TRY(run_counted(*conn, "DELETE FROM inventory_history"));
    TOLVO_ASSIGN_OR_RETURN(auto items, run_counted(*conn, "DELETE FROM inventory_item"));
    return static_cast<std::uint64_t>(items);
  });
  registrations_->removals.fetch_add(1);
  return cleared;
}

Result<InventoryRepo::Registration> InventoryRepo::begin_registration() const {
  std::unique_lock lock(registrations_->mutex);
  TOLVO_ASSIGN_OR_RETURN(auto conn, pool_->get());
  TOLVO_TRY(conn->execute("BEGIN IMMEDIATE"));
  Registration registration(registrations_, std::move(lock), std::move(conn));
  // Inside the write transaction: nothing can commit between this look and the commit.
  RememberedNumbers& numbers = registration.remembered();
  const std::atomic<std::uint64_t>& removals = registrations_->removals;
  auto version = data_version(*registration.conn_);
  if (!version.ok() || numbers.connection != registration.conn_->serial() ||
      numbers.data_version != *version || numbers.removals != removals.load()) {
    numbers.forget();
    if (version.ok()) {
      numbers.connection = registration.conn_->serial();
      numbers.data_version = *version;
      numbers.removals = removals.load();
    }
  }
  return registration;
}

InventoryRepo::Registration::Registration(std::shared_ptr<RegistrationState> state,
                                          std::unique_lock<Mutex> lock, PooledConnection conn)
    : state_(std::move(state)), lock_(std::move(lock)), conn_(std::move(conn)) {}

InventoryRepo::Registration::Registration(Registration&& other) noexcept
    : state_(std::move(other.state_)),
      lock_(std::move(other.lock_)),
      conn_(std::move(other.conn_)),
      open_(other.open_),
      inserted_(other.inserted_) {
  other.open_ = false;
}

InventoryRepo::Registration::~Registration() {
  if (open_) abandon();
}

RememberedNumbers& InventoryRepo::Registration::remembered() {
  // Held from begin_registration on, in a unique_lock the analysis cannot follow.
  state_->mutex.assert_held();
  return state_->numbers;
}

void InventoryRepo::Registration::abandon() {
  (void)conn_->execute("ROLLBACK");
  open_ = false;
  // Numbers brought up to date by the rolled-back inserts are no longer true.
  remembered().forget();
}

std::int64_t InventoryRepo::Registration::max_asset_number_with_prefix(std::string_view prefix) {
  RememberedNumbers& numbers = remembered();
  if (numbers.connection == conn_->serial()) {
    if (auto known = numbers.largest.find(prefix); known != numbers.largest.end()) {
      return known->second.value_or(0);
    }
  }
  auto largest = largest_number(*conn_, prefix, std::nullopt);
  // As the store's query: any database failure reads as "no number yet", and is not kept.
  if (!largest.ok()) return 0;
  if (numbers.connection == conn_->serial()) numbers.largest.emplace(prefix, *largest);
  return largest->value_or(0);
}

Result<InventoryItem> InventoryRepo::Registration::insert(const InventoryItem& item) {
  {
    TOLVO_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(conn_.get(), insert_item_sql()));
    TOLVO_TRY(bind_inserted(stmt, item));
    TOLVO_TRY(stmt.run());
  }
  inserted_ = true;
  const std::int64_t rowid = conn_->last_insert_rowid();
  // Every remembered number takes in the new row's code, read by the query's own rules.
  RememberedNumbers& numbers = remembered();
  if (numbers.connection == conn_->serial()) {
    for (auto& [prefix, largest] : numbers.largest) {
      auto own = largest_number(*conn_, prefix, rowid);
      if (!own.ok()) {
        numbers.forget();
        break;
      }
      if (*own && (!largest || **own > *largest)) largest = *own;
    }
  }
  // Read back on the same connection, so a registration never needs a second one.
  TOLVO_ASSIGN_OR_RETURN(auto stored, get_one(*conn_, kSelectById, rowid));
  if (!stored.has_value()) return AppError::internal("저장된 재고를 다시 읽지 못했습니다.");
  return std::move(*stored);
}

Status InventoryRepo::Registration::add_history(const InventoryHistoryEntry& entry) {
  return HistoryRepo::insert(*conn_, entry);
}

Status InventoryRepo::Registration::commit() {
  auto committed = conn_->execute("COMMIT");
  if (!committed.ok()) {
    abandon();
    return committed;
  }
  open_ = false;
  return committed;
}

}  // namespace tolvo::db
