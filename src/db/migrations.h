// Schema creation and upgrade, run at every start on one plain connection before the pool
// exists. There is no version number: each step looks at the tables as they are and does only
// what is missing, so running it again changes nothing. Each statement commits on its own; a
// failed step leaves the earlier ones done for the next start to build on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "lib/result.h"

namespace tolvo::db {

// Creates the tables and indexes that are missing and brings an older layout forward.
// Any failing statement ends it with a Database error carrying SQLite's text.
Status initialize(const Connection& conn);

// The column names of `table` in table order, from PRAGMA table_info. Only ever called with the
// program's own table names. Rows whose name is not text are skipped; a failed step ends the
// list with what was read.
Result<std::vector<std::string>> existing_columns(const Connection& conn, std::string_view table);

// True when `columns` holds `name` exactly (byte for byte, letter case counts).
bool col_exists(const std::vector<std::string>& columns, std::string_view name);

}  // namespace tolvo::db
