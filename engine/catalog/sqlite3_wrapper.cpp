#include "engine/catalog/sqlite3_wrapper.h"

#include <sqlite3.h>

namespace {

[[noreturn]] void Throw(int code, const std::string& message, int site) {
  throw SQLite3_Exception(code, message, site);
}

}  // namespace

SQLite3::~SQLite3() { CloseDatabase(); }

void SQLite3::OpenDatabase(const std::string& path) {
  OpenDatabase(path, kOpenReadWriteCreate, nullptr);
}

void SQLite3::OpenDatabase(const std::string& path, int flags, const char* vfs) {
  CloseDatabase();
  sqlite3* db = nullptr;
  last_result_ = sqlite3_open_v2(path.c_str(), &db, flags, vfs);
  if (last_result_ != SQLITE_OK) {
    // SQLite hands out a connection even when the open failed; it only
    // carries the message.
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(last_result_);
    sqlite3_close_v2(db);
    Throw(last_result_, message, __LINE__);
  }
  db_ = db;
}

void SQLite3::CloseDatabase() {
  if (!db_) return;
  // close_v2 lets statements still prepared on this connection finish it
  // when they are finalized, instead of leaking it.
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void SQLite3::BeginTransaction() { ExecuteSql("BEGIN TRANSACTION"); }
void SQLite3::CommitTransaction() { ExecuteSql("COMMIT"); }
void SQLite3::RollbackTransaction() { ExecuteSql("ROLLBACK"); }

void SQLite3::PrepareStatement(std::string_view sql, SQLite3_Stmt& stmt) {
  RequireOpen();
  stmt.Finalize();
  last_result_ = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt.stmt_,
                                    nullptr);
  if (last_result_ != SQLITE_OK) Throw(last_result_, ErrorMessage(), __LINE__);
}

void SQLite3::ExecuteSql(std::string_view sql) {
  SQLite3_Stmt stmt;
  PrepareStatement(sql, stmt);
  stmt.Step();
}

int SQLite3::Changes() {
  RequireOpen();
  return sqlite3_changes(db_);
}

std::int64_t SQLite3::LastInsertRowId() {
  RequireOpen();
  return sqlite3_last_insert_rowid(db_);
}

std::string SQLite3::ErrorMessage() const {
  return db_ ? sqlite3_errmsg(db_) : SQLite3_Exception::kDatabaseNotOpen;
}

void SQLite3::RequireOpen(int site) const {
  if (!db_) Throw(0, SQLite3_Exception::kDatabaseNotOpen, site);
}

SQLite3_Stmt::~SQLite3_Stmt() { Finalize(); }

void SQLite3_Stmt::Finalize() {
  if (!stmt_) return;
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}

void SQLite3_Stmt::BindInt64(int index, std::int64_t value) {
  RequireOpen();
  Check(sqlite3_bind_int64(stmt_, index, value));
}

void SQLite3_Stmt::BindInt(int index, std::int32_t value) {
  RequireOpen();
  Check(sqlite3_bind_int(stmt_, index, value));
}

void SQLite3_Stmt::BindText(int index, std::string_view text) {
  RequireOpen();
  Check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

int SQLite3_Stmt::Step() {
  RequireOpen();
  const int result = sqlite3_step(stmt_);
  if (result != SQLITE_ROW && result != SQLITE_DONE) Check(result);
  last_result_ = result;
  return result;
}

void SQLite3_Stmt::Reset() {
  RequireOpen();
  Check(sqlite3_reset(stmt_));
  Check(sqlite3_clear_bindings(stmt_));
}

bool SQLite3_Stmt::HasRow() const { return last_result_ == SQLITE_ROW; }

std::int64_t SQLite3_Stmt::ColumnInt64(int column) {
  RequireOpen();
  return sqlite3_column_int64(stmt_, column);
}

std::int32_t SQLite3_Stmt::ColumnInt(int column) {
  RequireOpen();
  return sqlite3_column_int(stmt_, column);
}

std::string SQLite3_Stmt::ColumnText(int column) {
  RequireOpen();
  const auto* text = sqlite3_column_text(stmt_, column);
  if (!text) return {};
  const int bytes = sqlite3_column_bytes(stmt_, column);
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes));
}

void SQLite3_Stmt::RequireOpen(int site) const {
  if (!stmt_) Throw(0, SQLite3_Exception::kStmtNotOpen, site);
}

void SQLite3_Stmt::Check(int result, int site) {
  last_result_ = result;
  if (result == SQLITE_OK) return;
  Throw(result, sqlite3_errmsg(sqlite3_db_handle(stmt_)), site);
}
