#pragma once
// The program's only door to SQLite: a connection (`SQLite3`) and a prepared
// statement (`SQLite3_Stmt`) that turn every failure into a
// `SQLite3_Exception`. Texts pass as UTF-8, the database's own encoding.
//
// Contract: an operation on a closed connection throws "Database is not
// open.", one on an unprepared statement "Stmt is not open.", both with result
// code 0; a failing SQLite call throws its result code with SQLite's message.
// The destructors, OpenDatabase's clean-up, CloseDatabase and ErrorMessage
// never throw.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class SQLite3_Exception : public std::runtime_error {
 public:
  // The unit text every exception of the wrapper carries.
  static constexpr std::string_view kUnit = "..\\..\\lib\\kiln\\wrapper\\sqlite3_wrapper";
  static constexpr const char* kDatabaseNotOpen = "Database is not open.";
  static constexpr const char* kStmtNotOpen = "Stmt is not open.";

  SQLite3_Exception(int code, const std::string& message, int site)
      : std::runtime_error(message), code_(code), site_(site) {}

  // SQLite's result code; 0 when the object was not open.
  int Code() const { return code_; }
  std::string Message() const { return what(); }
  std::string_view Unit() const { return kUnit; }
  // The source line of the throwing site.
  int Site() const { return site_; }

 private:
  int code_;
  int site_;
};

class SQLite3_Stmt;

// One connection. Statements prepared on it may outlive a CloseDatabase: the
// connection then ends when its last statement is finalized.
class SQLite3 {
 public:
  // SQLite's open flags for read-write with create.
  static constexpr int kOpenReadWriteCreate = 0x02 | 0x04;

  SQLite3() = default;
  ~SQLite3();
  SQLite3(const SQLite3&) = delete;
  SQLite3& operator=(const SQLite3&) = delete;

  // Opens read-write, creating the file if needed. An open connection is
  // closed first.
  void OpenDatabase(const std::string& path);
  void OpenDatabase(const std::string& path, int flags, const char* vfs);
  void CloseDatabase();
  bool IsOpen() const { return db_ != nullptr; }

  void BeginTransaction();
  void CommitTransaction();
  void RollbackTransaction();

  // Prepares `sql` into `stmt`, finalizing what `stmt` held before.
  void PrepareStatement(std::string_view sql, SQLite3_Stmt& stmt);
  // Prepares, steps once and finalizes.
  void ExecuteSql(std::string_view sql);
  // Rows changed by the last statement.
  int Changes();
  // Rowid of the last successful insert on this connection.
  std::int64_t LastInsertRowId();
  std::string ErrorMessage() const;

 private:
  void RequireOpen(int site = __builtin_LINE()) const;

  sqlite3* db_ = nullptr;
  int last_result_ = 0;
};

class SQLite3_Stmt {
 public:
  // Results Step returns.
  static constexpr int kOk = 0;
  static constexpr int kRow = 100;
  static constexpr int kDone = 101;

  SQLite3_Stmt() = default;
  ~SQLite3_Stmt();
  SQLite3_Stmt(const SQLite3_Stmt&) = delete;
  SQLite3_Stmt& operator=(const SQLite3_Stmt&) = delete;

  void Finalize();
  bool IsOpen() const { return stmt_ != nullptr; }
  int LastResult() const { return last_result_; }

  // Parameter indexes are 1-based, as in the SQL text.
  void BindInt64(int index, std::int64_t value);
  void BindInt(int index, std::int32_t value);
  // SQLite keeps its own copy of the text.
  void BindText(int index, std::string_view text);

  // Returns 0 (OK), 100 (ROW) or 101 (DONE); every other result throws.
  int Step();
  // Resets the statement, then clears its bindings.
  void Reset();
  bool HasRow() const;

  // Column indexes are 0-based.
  std::int64_t ColumnInt64(int column);
  std::int32_t ColumnInt(int column);
  // A NULL column gives the empty text.
  std::string ColumnText(int column);

 private:
  friend class SQLite3;

  void RequireOpen(int site = __builtin_LINE()) const;
  // Throws the failing result with the connection's message unless it is OK.
  void Check(int result, int site = __builtin_LINE());

  sqlite3_stmt* stmt_ = nullptr;
  int last_result_ = 0;
};
