// Copies between the live database and a file the operator chose, with SQLite's online backup
// interface (100 pages a step). Each call opens connections of its own, outside the pool and
// without the pool's PRAGMA batch (they keep the 5 s busy wait of every open). The copy runs
// inside one write transaction on the destination, so a copy that does not complete leaves the
// destination as it was. Every failure with the operator's file is a Korean message that names
// it, told by the code of the failure (a read-only disk, a folder that may not be written, a
// file that is missing, locked, no database or damaged, ...), the system's or SQLite's own
// words following in parentheses; only a live database that cannot be opened is a Database
// error with SQLite's text.
//
// The operator's path is always handed to SQLite as a plain absolute file name (never read as a
// URI); a restore reads only from a regular file. Neither leaves anything beside the operator's
// file: a backup is written to a temporary beside it and renamed into place as one
// self-contained file (rollback journal, no -wal), and a restore reads a private copy of its
// source, made beside the live database.
#pragma once

#include <filesystem>
#include <string_view>

#include "lib/result.h"

namespace tolvo::db {

// Replaces the database file `path` whole with a consistent copy of `live`, through
// PendingFile: until the copy is complete and on disk the earlier file stands, and a failure
// leaves no temporary. A busy or locked step ends the copy at once. Refused: a `path` that is
// not a regular file, that is the live database or one of its side files (by identity, through
// whatever path), a database that another connection holds ("database is locked"), or a file
// that another process has open, lock or no lock (where a file lease can tell). A disk without
// room in the target's folder fails with a Korean message naming that folder.
Status backup_database(const std::filesystem::path& live, std::string_view path);

// Replaces the content of `live` with that of the existing database file `path`, opened for
// reading only. A damaged file, or one that is not an inventory database of ours (current or
// older layout), is refused and the live database stays as it was. An older layout is brought
// forward in the private copy (initialize) before the copy goes over the live database, so the
// running program goes on working with it at once. A busy step is retried after
// 100 ms, at most twice. Rows that a WAL-mode source holds only in its -wal are restored too, and
// a source of another page size than the live database's is rebuilt with the live one's first.
// A disk without room in the live database's folder fails with a Korean message naming it.
Status restore_database(const std::filesystem::path& live, std::string_view path);

}  // namespace tolvo::db
