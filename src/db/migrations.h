// Schema creation and upgrade, run at every start on one plain connection before the pool
// exists. There is no version number: each step looks at the tables as they are and does only
// what is missing, so running it again changes nothing. All steps run in one exclusive
// transaction, so that programs started at once on one file take their turns (each waits for
// the lock as the connection's busy wait says, and looks at the tables only once it holds it);
// a failed step leaves the file as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "lib/result.h"

namespace tolvo::db {

// Creates the tables and indexes that are missing and brings an older layout forward.
// Any failing statement ends it with a Database error carrying SQLite's text, and rolls back.
Status initialize(const Connection& conn);

// The column names of `table` in table order, from PRAGMA table_info. Only ever called with the
// program's own table names. Rows whose name is not text are skipped; a failed step ends the
// list with what was read.
Result<std::vector<std::string>> existing_columns(const Connection& conn, std::string_view table);

// Whether the database on `conn` is an inventory database of ours, in the current layout or in
// an older one that `initialize` brings forward: only our tables (inventory_item, and
// inventory_history and app_settings when present; SQLite's own tables aside), each with the
// columns that no upgrade adds and no column we do not know, ordinary tables without foreign
// keys, only our indexes, and no view or trigger (a trigger would run on our own statements; a
// view in a table's place makes every start fail). Failure: a Validation error whose Korean
// message names what is wrong; a Database error when the schema cannot be read.
Status check_inventory_layout(const Connection& conn);

// True when `columns` holds `name` exactly (byte for byte, letter case counts).
bool col_exists(const std::vector<std::string>& columns, std::string_view name);

}  // namespace tolvo::db
