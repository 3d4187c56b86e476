#include "engine/catalog/catalog.h"

#include <filesystem>
#include <functional>

#include "platform/base/error.h"
#include "platform/fs/unique_file.h"

namespace {

constexpr std::string_view kCreateRoots =
    "CREATE TABLE roots(rid INTEGER PRIMARY KEY AUTOINCREMENT, srcroot TEXT NOT NULL, "
    "destpath TEXT NOT NULL, folderName TEXT NOT NULL)";
// Folder and file ids are plain rowids: the catalog never deletes a row, so
// they count up from 1 exactly as AUTOINCREMENT would, without the update of
// sqlite_sequence that AUTOINCREMENT adds to every insert.
constexpr std::string_view kCreateSubdirs =
    "CREATE TABLE subdirs(did INTEGER PRIMARY KEY, rid INTEGER NOT NULL, "
    "path TEXT NOT NULL, ctime INT64 NOT NULL, atime INT64 NOT NULL, wtime INT64 NOT NULL)";
constexpr std::string_view kCreateFiles =
    "CREATE TABLE files(fid INTEGER PRIMARY KEY, rid INTEGER NOT NULL, "
    "did INTEGER NOT NULL, filename TEXT NOT NULL, filesize INT64 NOT NULL, "
    "attr INTEGER NOT NULL, ctime INT64 NOT NULL, atime INT64 NOT NULL, wtime INT64 NOT NULL)";

constexpr std::string_view kInsertRoot =
    "INSERT INTO roots(srcroot, destpath, folderName) VALUES(?, ?, ?)";
constexpr std::string_view kSelectRootSource = "SELECT srcroot FROM roots WHERE rid=?";
constexpr std::string_view kSelectRootFolderName = "SELECT folderName FROM roots WHERE rid=?";
constexpr std::string_view kInsertFolder =
    "INSERT INTO subdirs(rid, path, ctime, atime, wtime) VALUES(?, ?, ?, ?, ?)";
constexpr std::string_view kInsertFile =
    "INSERT INTO files(rid, did, filename, filesize, attr, ctime, atime, wtime) "
    "VALUES(?,?,?,?,?,?,?,?)";
constexpr std::string_view kCountFiles = "SELECT count(*) FROM files";
constexpr std::string_view kFilePage =
    "SELECT fid, srcroot||path, filename, filesize FROM (files LEFT OUTER JOIN roots ON "
    "files.rid=roots.rid) LEFT OUTER JOIN subdirs ON (files.did=subdirs.did AND "
    "files.rid=subdirs.rid) ORDER BY ";

constexpr std::string_view kCatalogPrefix = "DB";
// SQLite's result code for a database file that cannot be opened.
constexpr int kCantOpen = 14;

// Ids are handled as signed 32-bit numbers throughout the run.
std::int32_t LastId(SQLite3& db) { return static_cast<std::int32_t>(db.LastInsertRowId()); }

}  // namespace

std::string_view FileListOrder(FileListColumn column, bool descending) {
  switch (column) {
    case FileListColumn::Name: return descending ? "filename DESC" : "filename ASC";
    case FileListColumn::Location: return descending ? "srcroot||path DESC" : "srcroot||path ASC";
    case FileListColumn::Size: return descending ? "filesize DESC" : "filesize ASC";
  }
  return "filename ASC";
}

Catalog::~Catalog() { Release(); }

void Catalog::Create(const std::string& working_folder) {
  Release();
  creation_error_.reset();
  db_ = std::make_unique<SQLite3>();
  path_ = plat::CreateUniqueFile(working_folder, kCatalogPrefix);
  if (path_.empty()) {
    // Opening an empty path would give SQLite's private temporary database
    // somewhere else; the catalog belongs in the working folder or nowhere.
    const plat::DWORD code = plat::GetLastError();
    creation_error_.emplace(kCantOpen,
                            "The catalog file cannot be created in " + working_folder + ": " +
                                plat::ErrorMessage(code),
                            __LINE__);
    return;
  }
  try {
    db_->OpenDatabase(path_);
    CreateSchema();
    db_->PrepareStatement(kInsertFile, insert_file_);
    db_->PrepareStatement(kInsertFolder, insert_folder_);
  } catch (const SQLite3_Exception& e) {
    creation_error_.emplace(e);
    insert_file_.Finalize();
    insert_folder_.Finalize();
    db_->CloseDatabase();
  }
}

void Catalog::CreateSchema() {
  // The catalog is scratch: it lives for one run and is never opened again
  // after a crash, so it needs no journal on the disk nor flushes -- which
  // otherwise cost a small run more than its copying. The journal stays in
  // memory: a pass larger than the page cache writes pages into the file
  // before it ends, and its rollback must take them back.
  db_->ExecuteSql("PRAGMA journal_mode=MEMORY");
  db_->ExecuteSql("PRAGMA synchronous=OFF");
  db_->ExecuteSql(kCreateRoots);
  db_->ExecuteSql(kCreateSubdirs);
  db_->ExecuteSql(kCreateFiles);
}

void Catalog::Release() {
  insert_file_.Finalize();
  insert_folder_.Finalize();
  db_.reset();
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    path_.clear();
  }
}

SQLite3& Catalog::Connection() {
  if (!db_) throw SQLite3_Exception(0, SQLite3_Exception::kDatabaseNotOpen,
                                    __LINE__);
  return *db_;
}

void Catalog::BeginTransaction() { Connection().BeginTransaction(); }
void Catalog::CommitTransaction() { Connection().CommitTransaction(); }
void Catalog::RollbackTransaction() { Connection().RollbackTransaction(); }

std::int32_t Catalog::InsertRoot(std::string_view source_root, std::string_view destination_path,
                                 std::string_view folder_name) {
  return InsertRow(kInsertRoot, [&](SQLite3_Stmt& stmt) {
    stmt.BindText(1, source_root);
    stmt.BindText(2, destination_path);
    stmt.BindText(3, folder_name);
  });
}

std::string Catalog::GetRootSource(std::int32_t rid) { return LookUpRootText(kSelectRootSource, rid); }

std::string Catalog::GetRootFolderName(std::int32_t rid) {
  return LookUpRootText(kSelectRootFolderName, rid);
}

std::string Catalog::LookUpRootText(std::string_view sql, std::int32_t rid) {
  if (!db_) return {};
  SQLite3_Stmt stmt;
  db_->PrepareStatement(sql, stmt);
  stmt.BindInt(1, rid);
  return stmt.Step() == SQLite3_Stmt::kRow ? stmt.ColumnText(0) : std::string();
}

std::int32_t Catalog::InsertFolder(std::int32_t rid, std::string_view path, std::int64_t ctime,
                                   std::int64_t atime, std::int64_t wtime) {
  if (!db_) return -1;
  insert_folder_.Reset();
  insert_folder_.BindInt(1, rid);
  insert_folder_.BindText(2, path);
  insert_folder_.BindInt64(3, ctime);
  insert_folder_.BindInt64(4, atime);
  insert_folder_.BindInt64(5, wtime);
  insert_folder_.Step();
  insert_folder_.Reset();
  return LastId(*db_);
}

std::int32_t Catalog::InsertRow(std::string_view sql,
                                const std::function<void(SQLite3_Stmt&)>& bind) {
  if (!db_) return -1;
  SQLite3_Stmt stmt;
  db_->PrepareStatement(sql, stmt);
  bind(stmt);
  stmt.Step();
  stmt.Finalize();
  return LastId(*db_);
}

std::int32_t Catalog::InsertFile(std::int32_t rid, std::int32_t did, std::string_view name,
                                 std::int64_t size, std::uint32_t attributes, std::int64_t ctime,
                                 std::int64_t atime, std::int64_t wtime) {
  SQLite3& db = Connection();
  insert_file_.Reset();
  insert_file_.BindInt(1, rid);
  insert_file_.BindInt(2, did);
  insert_file_.BindText(3, name);
  insert_file_.BindInt64(4, size);
  insert_file_.BindInt(5, static_cast<std::int32_t>(attributes));
  insert_file_.BindInt64(6, ctime);
  insert_file_.BindInt64(7, atime);
  insert_file_.BindInt64(8, wtime);
  insert_file_.Step();
  insert_file_.Reset();
  return LastId(db);
}

std::int32_t Catalog::CountFiles() {
  if (!db_) return 0;
  SQLite3_Stmt stmt;
  db_->PrepareStatement(kCountFiles, stmt);
  return stmt.Step() == SQLite3_Stmt::kRow ? stmt.ColumnInt(0) : 0;
}

void Catalog::ReadFilePage(FileListColumn column, bool descending, int offset, int limit,
                           std::vector<FileListRow>& rows) {
  SQLite3& db = Connection();
  std::string sql(kFilePage);
  sql.append(FileListOrder(column, descending)).append(" LIMIT ? OFFSET ?");
  SQLite3_Stmt stmt;
  db.PrepareStatement(sql, stmt);
  stmt.BindInt(1, limit);
  stmt.BindInt(2, offset);
  while (stmt.Step() == SQLite3_Stmt::kRow) {
    rows.push_back({stmt.ColumnInt(0), stmt.ColumnText(1), stmt.ColumnText(2), stmt.ColumnInt64(3)});
  }
}
