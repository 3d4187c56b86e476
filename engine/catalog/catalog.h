#pragma once
// The catalog of one run: the source roots, the folders below them and the
// selected files, kept in an SQLite database file in the working folder from
// the start of a run to its release. The listing-only pass fills it, the file
// list reads it a page at a time.
//
// Every user text (paths, names) is bound as a parameter, never written into
// SQL. Operations other than Create and Release throw SQLite3_Exception; a
// catalog whose creation failed stays closed and its operations throw
// "Database is not open." (CreationError keeps the original cause, so a run
// can report what really went wrong). Without a connection object (before
// Create, after Release) the lookups and inserts give their "no catalog"
// values instead.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog/sqlite3_wrapper.h"

// Columns of the file list, each sortable both ways.
enum class FileListColumn { Name, Location, Size };

// One row of a file list page.
struct FileListRow {
  std::int32_t fid = 0;
  std::string location;  // source root followed by the folder path below it
  std::string filename;
  std::int64_t filesize = 0;
};

// The ORDER BY text of a column and direction.
std::string_view FileListOrder(FileListColumn column, bool descending);

class Catalog {
 public:
  // Rows a file list page holds.
  static constexpr int kPageRows = 100;

  Catalog() = default;
  ~Catalog();
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  // Makes a new file with the prefix "DB" in `working_folder`, opens it,
  // creates the tables and prepares the insert-folder and insert-file
  // statements kept for the run. Never throws.
  void Create(const std::string& working_folder);
  // Finalizes the kept statements, closes the database and deletes its file.
  void Release();

  bool HasConnection() const { return db_ != nullptr; }
  const std::string& Path() const { return path_; }
  // Why Create left the catalog closed, if it did.
  const std::optional<SQLite3_Exception>& CreationError() const { return creation_error_; }

  // A transaction keeps the rows of one source root in one commit.
  void BeginTransaction();
  void CommitTransaction();
  void RollbackTransaction();

  // New root id; -1 without a connection object.
  std::int32_t InsertRoot(std::string_view source_root, std::string_view destination_path,
                          std::string_view folder_name);
  // Empty when there is no such root or no connection object.
  std::string GetRootSource(std::int32_t rid);
  std::string GetRootFolderName(std::int32_t rid);
  // New folder id, through the statement kept for the run; -1 without a
  // connection object.
  std::int32_t InsertFolder(std::int32_t rid, std::string_view path, std::int64_t ctime,
                            std::int64_t atime, std::int64_t wtime);
  // New file id, through the statement kept for the run.
  std::int32_t InsertFile(std::int32_t rid, std::int32_t did, std::string_view name,
                          std::int64_t size, std::uint32_t attributes, std::int64_t ctime,
                          std::int64_t atime, std::int64_t wtime);
  // Number of file rows; 0 without a connection object.
  std::int32_t CountFiles();
  // Appends up to `limit` file rows from `offset` in the given order. Rows
  // read before a failure stay in `rows` when it throws.
  void ReadFilePage(FileListColumn column, bool descending, int offset, int limit,
                    std::vector<FileListRow>& rows);

 private:
  SQLite3& Connection();
  // Prepares `sql` for one row, lets `bind` fill it, steps and gives the new
  // id; -1 without a connection object.
  std::int32_t InsertRow(std::string_view sql, const std::function<void(SQLite3_Stmt&)>& bind);
  std::string LookUpRootText(std::string_view sql, std::int32_t rid);
  void CreateSchema();

  std::string path_;
  std::unique_ptr<SQLite3> db_;
  SQLite3_Stmt insert_file_;
  SQLite3_Stmt insert_folder_;
  std::optional<SQLite3_Exception> creation_error_;
};
