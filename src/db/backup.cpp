#include "db/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <span>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "db/connection.h"
#include "db/migrations.h"
#include "lib/file_io.h"
#include "lib/file_name.h"
#include "lib/utf8.h"

namespace tolvo::db {

namespace fs = std::filesystem;

namespace {

constexpr int kPagesPerStep = 100;
constexpr int kOpenBusyMs = 5000;  // every connection the program opens waits this long on a lock

// SQLite's locks live in these bytes of the database file (its PENDING, RESERVED and SHARED
// bytes, from 1 GiB on), whatever the file's size.
constexpr off_t kFirstLockByte = 0x40000000;
constexpr off_t kLockBytes = 512;

void remove_side_files(const fs::path& file) {
  for (std::string_view side : file_name::kDatabaseSideSuffixes) {
    std::error_code ignored;
    fs::remove(file.string() + std::string(side), ignored);
  }
}

// SQLite opens a file only when its full name, with room for the longest suffix of its side
// files ("-journal"), is no longer than the longest its file-system layer takes (512 bytes);
// for a longer one it says only "unable to open database file", so such a name is refused
// first, with the system's word for it.
Status check_name_fits(const std::string& name) {
  const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  std::error_code ec;
  const std::string full = fs::weakly_canonical(name, ec).string();
  const std::size_t length = (ec ? name : full).size() + file_name::kJournalSuffix.size();
  if (vfs != nullptr && length > static_cast<std::size_t>(vfs->mxPathname)) {
    return AppError::io_from_errno(ENAMETOOLONG);
  }
  return ok_status();
}

Result<Connection> open(const std::string& name, int flags) {
  TOLVO_TRY(check_name_fits(name));
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection conn(raw);
  if (rc != SQLITE_OK) return sqlite_error(raw, rc);
  sqlite3_busy_timeout(raw, kOpenBusyMs);
  return conn;
}

Result<Connection> open_live(const std::filesystem::path& live) {
  return open(live.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
}

// The operator's file as the plain file name that SQLite is given. This SQLite reads a name that
// begins with "file:" as a URI whatever the open flags say, so "file::memory:" would restore an
// empty in-memory database over the live one and "file:x?mode=memory" would back up into nothing;
// an absolute path never begins so. SQLite's special names (":memory:", and "" for a temporary
// database) name no file and are refused.
Result<std::string> plain_file_name(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return AppError::database("the database path contains a NUL byte");
  }
  if (path.empty()) return AppError::validation("DB 파일의 경로가 비어 있습니다");
  if (path == ":memory:" || path.substr(0, 9) == ":memory:?") {
    return AppError::validation(
        fmt::format("파일이 아니라 메모리 속 DB를 가리키는 이름입니다: {}", path));
  }
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::string(path), ec);
  if (ec) return AppError::io_from(ec);
  return absolute.string();
}

// A restore opens only a regular file (or a missing one, which the open then reports): SQLite
// would wait for ever on a FIFO for a writer that never comes.
Status refuse_unless_regular(const std::string& name, std::string_view path) {
  std::error_code ec;
  const auto type = std::filesystem::status(name, ec).type();
  if (type == std::filesystem::file_type::regular ||
      type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::none) {
    return ok_status();
  }
  return AppError::validation(fmt::format("일반 파일이 아닙니다: {}", path));
}

// True when a connection, of this process or another, holds one of SQLite's locks on the file:
// it has it open in WAL mode, or is in a transaction on it.
bool held_by_sqlite(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kFirstLockByte;
  probe.l_len = kLockBytes;
  // An open-file-description probe also sees the locks of this process's own connections.
  const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// True when another process has the file open, lock or no lock: a connection in rollback-journal
// mode holds none while idle. The kernel grants a write lease only on a file that no one else
// has open; it is given back at once. Where no lease can be had for another reason (a file of
// another user, a file system without leases, such as a network share), it cannot be told, and
// the file counts as not open.
bool open_elsewhere(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Another process's lease on it makes the open fail so: that process has it open.
  if (fd < 0) return errno == EWOULDBLOCK;
  const bool leased = ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  const int code = errno;
  if (leased) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::close(fd);
  return !leased && code == EAGAIN;
}

// The backup is put in place by a rename, which would replace an entry of any kind: only a
// regular file (or none) is replaced, never the live database, and never a file that another
// program has open (a database it uses would go on taking its writes into the file that the
// rename unlinks).
Status check_backup_target(const fs::path& target, std::string_view path, const fs::path& live) {
  if (is_database_file(target, live)) {
    return AppError::validation(fmt::format("사용 중인 DB 파일에는 백업할 수 없습니다: {}", path));
  }
  std::error_code ec;
  const auto type = fs::status(target, ec).type();
  if (type == fs::file_type::not_found) return ok_status();
  // What the file is cannot be told (a loop of links, a folder we may not look into).
  if (type == fs::file_type::none && ec) return AppError::io_from(ec);
  if (type != fs::file_type::regular) {
    return AppError::validation(fmt::format("일반 파일이 아닙니다: {}", path));
  }
  if (held_by_sqlite(target)) return AppError::database(sqlite3_errstr(SQLITE_BUSY), SQLITE_BUSY);
  if (open_elsewhere(target)) {
    return AppError::validation(
        fmt::format("다른 프로그램이 열어 둔 파일에는 백업할 수 없습니다: {}", path));
  }
  return ok_status();
}

// The permission bits of the file at `target`, so that a replaced backup is no more readable
// than the one it replaces; none when there is no file yet.
mode_t mode_of(const fs::path& target) {
  std::error_code ec;
  const auto status = fs::status(target, ec);
  if (ec || !fs::is_regular_file(status)) return static_cast<mode_t>(-1);
  return static_cast<mode_t>(status.permissions() & fs::perms::mask);
}

// The text in the first column of the first row of `sql` ("" when it gives none).
Result<std::string> first_text(const Connection& conn, std::string_view sql) {
  TOLVO_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(conn.get(), sql));
  TOLVO_ASSIGN_OR_RETURN(auto row, stmt.step());
  const unsigned char* text = row ? sqlite3_column_text(stmt.get(), 0) : nullptr;
  return std::string(text != nullptr ? reinterpret_cast<const char*>(text) : "");
}

// Refuses a restore source that would lose or break the live data: a damaged file, or a database
// that is not one of ours (see check_inventory_layout). The damage is told as SQLite tells a
// corrupt file, so that the refusal names the file as for a copy cut short.
Status check_restore_source(const Connection& source) {
  TOLVO_ASSIGN_OR_RETURN(std::string text, first_text(source, "PRAGMA quick_check(1)"));
  if (text != "ok") {
    // The first problem, on one line, without the heading that names the schema.
    constexpr std::string_view kHeading = "*** in database main ***\n";
    if (text.starts_with(kHeading)) text.erase(0, kHeading.size());
    std::replace(text.begin(), text.end(), '\n', ' ');
    return AppError::database(text, SQLITE_CORRUPT);
  }
  return check_inventory_layout(source);
}

Status copy(const Connection& from, const Connection& to, int max_busy_steps) {
  sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
  if (backup == nullptr) return sqlite_error(to.get(), sqlite3_errcode(to.get()));
  int busy_steps = 0;
  int rc;
  for (;;) {
    rc = sqlite3_backup_step(backup, kPagesPerStep);
    if (rc == SQLITE_OK) continue;
    if (rc == SQLITE_BUSY && ++busy_steps < max_busy_steps) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    break;
  }
  // finish rolls back the destination's transaction when the copy did not complete.
  int finished = sqlite3_backup_finish(backup);
  if (rc == SQLITE_DONE && finished == SQLITE_OK) return ok_status();
  if (rc == SQLITE_DONE) rc = finished;
  std::string text = sqlite3_errstr(rc);
  std::string detail = error_text(to.get());
  if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED && detail != "not an error") text = detail;
  return AppError::database(text, rc, system_code(to.get(), rc));
}

// Puts the database on `conn` back to a rollback journal, which folds a -wal it has into the
// file and removes it. A backup's copy needs nothing beside it then (the copied header carries
// the live database's WAL mode), and a restore's private copy may change its page size.
Status leave_wal_mode(const Connection& conn) {
  TOLVO_ASSIGN_OR_RETURN(auto mode, first_text(conn, "PRAGMA journal_mode = DELETE"));
  if (mode != "delete") return AppError::database("the copy could not leave WAL mode");
  return ok_status();
}

// Copies `source` into the new database file `temp`, closed when this returns.
Status write_backup(const Connection& source, const fs::path& temp) {
  Status written = [&]() -> Status {
    TOLVO_ASSIGN_OR_RETURN(auto dest,
                           open(temp.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    TOLVO_TRY(copy(source, dest, 1));
    return leave_wal_mode(dest);
  }();
  // Closed: whatever SQLite still kept beside the temporary goes (normally nothing).
  remove_side_files(temp);
  return written;
}

// The restore source as SQLite would read it, copied beside the live database: the file and
// the -wal or -journal beside it, which may hold its latest rows. SQLite reads (and replays or
// rolls back) the copy, never the operator's file, so nothing appears beside that. Removed with
// whatever SQLite kept beside it when dropped; one left by a killed restore is tidied by the
// next, as a temporary of ours.
class SourceCopy {
 public:
  explicit SourceCopy(const fs::path& live)
      : path_(file_name::temporary_sibling(live.parent_path() / file_name::kRestoreCopy)) {}
  ~SourceCopy() {
    std::error_code ignored;
    fs::remove(path_, ignored);
    remove_side_files(path_);
  }
  SourceCopy(const SourceCopy&) = delete;
  SourceCopy& operator=(const SourceCopy&) = delete;

  const fs::path& path() const { return path_; }

  Status copy_from(const fs::path& source) {
    std::error_code ec;
    // SQLite looks for the side files beside the file that a link names.
    const fs::path real = fs::canonical(source, ec);
    if (ec) return AppError::io_from(ec);
    TOLVO_TRY(copy_one(real, path_));
    // The side files that hold rows; SQLite makes the log's index anew.
    for (std::string_view suffix : {file_name::kWalSuffix, file_name::kJournalSuffix}) {
      const std::string side(suffix);
      const fs::path beside = real.string() + side;
      if (fs::is_regular_file(beside, ec)) TOLVO_TRY(copy_one(beside, path_.string() + side));
    }
    return ok_status();
  }

 private:
  // SQLite must be able to write the copy, whatever the source's permissions.
  static Status copy_one(const fs::path& from, const fs::path& to) {
    return copy_to_new_file(from, to, S_IRUSR | S_IWUSR);
  }

  fs::path path_;
};

// The online backup copies pages as they are, and cannot change the page size of a WAL-mode
// database such as the live one ("attempt to write a readonly database"). A source of another
// page size (SQLite's take 512 bytes to 64 KiB) is rebuilt with the live one's: only the
// private copy, never the operator's file.
Status take_page_size_of(const Connection& dest, const Connection& source) {
  TOLVO_ASSIGN_OR_RETURN(auto wanted, first_text(dest, "PRAGMA page_size"));
  TOLVO_ASSIGN_OR_RETURN(auto had, first_text(source, "PRAGMA page_size"));
  if (had == wanted) return ok_status();
  int page_size = 0;
  std::from_chars(wanted.data(), wanted.data() + wanted.size(), page_size);
  // VACUUM changes the page size only of a database outside WAL mode.
  TOLVO_TRY(leave_wal_mode(source));
  const std::string rebuild = fmt::format("PRAGMA page_size = {}; VACUUM;", page_size);
  TOLVO_TRY(source.execute(rebuild.c_str()));
  TOLVO_ASSIGN_OR_RETURN(auto now, first_text(source, "PRAGMA page_size"));
  if (now != wanted) return AppError::database("the copy could not take the live page size");
  return ok_status();
}

// Copies the restore source `name` over the live database `dest` through a private copy made
// beside `live`.
Status restore_through_copy(const std::string& name, const Connection& dest, const fs::path& live) {
  SourceCopy copied(live);
  TOLVO_TRY(copied.copy_from(name));
  TOLVO_ASSIGN_OR_RETURN(auto source, open(copied.path().string(), SQLITE_OPEN_READWRITE));
  // Checked before anything rewrites the copy, so that a damaged file is told as such. Nothing
  // but this connection writes the copy: what is copied is what was checked.
  TOLVO_TRY(check_restore_source(source));
  // An older layout is brought forward by the start's own upgrade, here, in the copy: the
  // running program's statements need the current layout from the moment the restore is done.
  TOLVO_TRY(initialize(source));
  TOLVO_TRY(take_page_size_of(dest, source));
  return copy(source, dest, 3);
}

// True when `error` says that a disk had no room for what was written to it, told by SQLite's
// code or by the system's that our own file functions or SQLite's kept.
bool is_full(const AppError& error) {
  return is_disk_full(error) || (error.sqlite_code() & 0xff) == SQLITE_FULL;
}

// The folder that holds `file`, absolute, as a message shows it.
std::string folder_text(const fs::path& file) {
  std::error_code ec;
  fs::path folder =
      file.parent_path().empty() ? fs::current_path(ec) : fs::absolute(file.parent_path(), ec);
  if (ec) folder = folder_of(file);
  return to_valid_utf8(folder.string());
}

// backup_database past its checks of the live database and of the name: `target` is absolute.
Status write_backup_over(const Connection& source, const fs::path& target, std::string_view path,
                         const fs::path& live) {
  TOLVO_TRY(create_folders(target.parent_path()));
  TOLVO_TRY(check_backup_target(target, path, live));
  PendingFile file(target, {.mode = mode_of(target), .follow_link = true});
  // A backup killed part-way leaves its temporary behind; the next backup to that folder tidies.
  remove_stale_temporaries(folder_of(file.target()));
  // Made here rather than by SQLite, whose failure to make it would not keep the system's code
  // (why the folder cannot be written); SQLite takes an empty file for a new database.
  TOLVO_ASSIGN_OR_RETURN(auto made, file.create_temp());
  TOLVO_TRY(made.close());
  TOLVO_TRY(write_backup(source, file.temp()));
  // Checked again at the last moment; then side files of the earlier file go first, so that
  // SQLite never reads a stale -wal or journal into the new one.
  TOLVO_TRY(check_backup_target(target, path, live));
  remove_side_files(file.target());
  return file.commit();
}

// A cause of a failure that the operator can act on, by the code that tells it, and what the
// message says of it.
struct Cause {
  int code;
  std::string_view message;
};

// Why a backup could not be written where the operator chose, by the system's code.
constexpr Cause kBackupSystemCauses[] = {
    {EACCES, "쓰기 권한이 없는 폴더여서 DB를 백업하지 못했습니다"},
    {EPERM, "쓰기 권한이 없는 폴더여서 DB를 백업하지 못했습니다"},
    {EROFS, "읽기 전용 디스크여서 DB를 백업하지 못했습니다"},
    {ENOTDIR, "경로 중간에 폴더가 아닌 파일이 있어 DB를 백업하지 못했습니다"},
    {ELOOP, "심볼릭 링크가 끝없이 이어져 DB를 백업하지 못했습니다"},
    {ENAMETOOLONG, "경로가 너무 길어 DB를 백업하지 못했습니다"},
};
// ... and by SQLite's: another program holds the file.
constexpr Cause kBackupSqliteCauses[] = {
    {SQLITE_BUSY, "다른 프로그램이 잠가 둔 파일에는 백업할 수 없습니다"},
    {SQLITE_LOCKED, "다른 프로그램이 잠가 둔 파일에는 백업할 수 없습니다"},
};
// Why the operator's file could not be read for a restore, by the system's code.
constexpr Cause kSourceSystemCauses[] = {
    {ENOENT, "파일이 없어 복원할 수 없습니다"},
    {EACCES, "읽기 권한이 없는 파일이어서 복원할 수 없습니다"},
    {EPERM, "읽기 권한이 없는 파일이어서 복원할 수 없습니다"},
    {ENOTDIR, "경로 중간에 폴더가 아닌 파일이 있어 복원할 수 없습니다"},
    {ELOOP, "심볼릭 링크가 끝없이 이어져 복원할 수 없습니다"},
    {ENAMETOOLONG, "경로가 너무 길어 복원할 수 없습니다"},
};
// ... and what SQLite found in it.
constexpr Cause kSourceSqliteCauses[] = {
    {SQLITE_NOTADB, "DB 백업 파일이 아니어서 복원할 수 없습니다"},
    {SQLITE_CORRUPT, "DB 파일이 손상되어 복원할 수 없습니다"},
};

// A failure with the operator's file `path` as the operator reads it: the message of the first
// cause whose code the error keeps (the system's, then SQLite's), else `otherwise`; the file;
// and the lower error's own words. An error that is a Korean message already stays as it is.
AppError naming_the_file(const AppError& error, std::string_view path,
                         std::span<const Cause> system, std::span<const Cause> sqlite,
                         std::string_view otherwise) {
  if (error.kind() == AppError::Kind::Validation || error.kind() == AppError::Kind::Internal) {
    return error;
  }
  std::string_view message = otherwise;
  auto found = [](std::span<const Cause> causes, int code) {
    return std::find_if(causes.begin(), causes.end(),
                        [&](const Cause& c) { return c.code == code; });
  };
  if (auto it = found(system, error.os_code()); error.os_code() != 0 && it != system.end()) {
    message = it->message;
  } else if (auto c = found(sqlite, error.sqlite_code() & 0xff); c != sqlite.end()) {
    message = c->message;
  }
  return AppError::internal(fmt::format("{}: {} ({})", message, path, error.detail()));
}

// The operator's restore source, readable by us: what the system says when it is not.
Status check_readable(const std::string& name) {
  std::error_code ec;
  const fs::path real = fs::canonical(name, ec);
  if (ec) return AppError::io_from(ec);
  if (::access(real.c_str(), R_OK) != 0) return AppError::io_from_errno(errno);
  return ok_status();
}

Status backup_to(const Connection& source, const fs::path& live, std::string_view path) {
  TOLVO_ASSIGN_OR_RETURN(auto name, plain_file_name(path));
  const fs::path target(name);
  Status written = write_backup_over(source, target, path, live);
  if (!written.ok() && is_full(written.error())) {
    return AppError::internal(
        fmt::format("디스크 공간이 부족하여 DB를 백업하지 못했습니다: {}", folder_text(target)));
  }
  return written;
}

}  // namespace

Status backup_database(const fs::path& live, std::string_view path) {
  TOLVO_ASSIGN_OR_RETURN(auto source, open_live(live));
  Status written = backup_to(source, live, path);
  if (written.ok()) return written;
  return naming_the_file(written.error(), path, kBackupSystemCauses, kBackupSqliteCauses,
                         "DB를 백업하지 못했습니다");
}

Status restore_database(const fs::path& live, std::string_view path) {
  TOLVO_ASSIGN_OR_RETURN(auto dest, open_live(live));
  auto refused = [&](const AppError& error) {
    return naming_the_file(error, path, kSourceSystemCauses, {}, "DB를 복원하지 못했습니다");
  };
  auto name = plain_file_name(path);
  if (!name.ok()) return refused(name.error());
  TOLVO_TRY(refuse_unless_regular(*name, path));
  if (is_database_file(*name, live)) {
    return AppError::validation(
        fmt::format("사용 중인 DB 파일에서는 복원할 수 없습니다: {}", path));
  }
  if (Status readable = check_readable(*name); !readable.ok()) return refused(readable.error());
  // An empty file is an empty database to SQLite; copying it would wipe the live database.
  std::error_code ec;
  if (fs::file_size(*name, ec) == 0 && !ec) {
    return AppError::validation(
        fmt::format("빈 파일은 DB 백업 파일이 아니어서 복원할 수 없습니다: {}", path));
  }
  remove_stale_temporaries(folder_of(live));
  Status restored = restore_through_copy(*name, dest, live);
  if (restored.ok()) return restored;
  if (is_full(restored.error())) {
    return AppError::internal(
        fmt::format("디스크 공간이 부족하여 DB를 복원하지 못했습니다: {}", folder_text(live)));
  }
  // Past the checks above, a failure of the system's is one of the live database's folder, not
  // of the operator's file: only what SQLite found in the file is told as its cause.
  return naming_the_file(restored.error(), path, {}, kSourceSqliteCauses,
                         "DB를 복원하지 못했습니다");
}

}  // namespace tolvo::db
