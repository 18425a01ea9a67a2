// A real SQLite database in a temporary folder, with helpers to run raw SQL beside the stores.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "db/pool.h"
#include "support/temp_dir.h"

namespace tolvo::testing {

class TestDb {
 public:
  enum class Schema { Current, None };

  // Schema::Current runs the start-up upgrade first; Schema::None leaves the file empty so a
  // test can lay out tables by hand.
  explicit TestDb(Schema schema = Schema::Current);

  const std::filesystem::path& path() const { return path_; }
  const TempDir& dir() const { return dir_; }

  // The pool over the file, built on first use with waits short enough for tests.
  const db::PoolHandle& pool();

  // Runs a batch of statements on a connection of its own; throws on failure.
  void exec(const std::string& sql) const;
  // The rows of a query, each as its columns' text ("NULL" for NULL), joined with '|'.
  std::vector<std::string> rows(const std::string& sql) const;

 private:
  TempDir dir_;
  std::filesystem::path path_;
  db::PoolHandle pool_;
};

}  // namespace tolvo::testing
