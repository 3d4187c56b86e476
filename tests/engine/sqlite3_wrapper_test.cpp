#include "engine/catalog/sqlite3_wrapper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "support/scratch_dir.h"

namespace {

using ::testing::HasSubstr;

// Runs `operation` and returns the exception it threw; fails the test when
// it threw none.
SQLite3_Exception Thrown(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const SQLite3_Exception& e) {
    return e;
  }
  ADD_FAILURE() << "no SQLite3_Exception";
  return SQLite3_Exception(-1, "", 0);
}

class SQLite3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    db.OpenDatabase(scratch / "catalog.db");
    db.ExecuteSql("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL, size INT64)");
  }

  orvtest::ScratchDir scratch;
  SQLite3 db;
};

TEST(SQLite3ClosedTest, EveryOperationOnAClosedConnectionSaysItIsNotOpen) {
  SQLite3 db;
  SQLite3_Stmt stmt;
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"BeginTransaction", [&] { db.BeginTransaction(); }},
      {"CommitTransaction", [&] { db.CommitTransaction(); }},
      {"RollbackTransaction", [&] { db.RollbackTransaction(); }},
      {"PrepareStatement", [&] { db.PrepareStatement("SELECT 1", stmt); }},
      {"ExecuteSql", [&] { db.ExecuteSql("SELECT 1"); }},
      {"Changes", [&] { db.Changes(); }},
  };
  for (const auto& [name, operation] : operations) {
    const SQLite3_Exception e = Thrown(operation);
    EXPECT_EQ(e.Code(), 0) << name;
    EXPECT_STREQ(e.what(), "Database is not open.") << name;
    EXPECT_EQ(e.Unit(), "..\\..\\lib\\kiln\\wrapper\\sqlite3_wrapper");
    EXPECT_GT(e.Site(), 0);
  }
  // These never throw on a closed connection.
  db.CloseDatabase();
  EXPECT_FALSE(db.ErrorMessage().empty());
}

TEST(SQLite3ClosedTest, EveryOperationOnAnUnpreparedStatementSaysItIsNotOpen) {
  SQLite3_Stmt stmt;
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"BindInt64", [&] { stmt.BindInt64(1, 1); }},  {"BindInt", [&] { stmt.BindInt(1, 1); }},
      {"BindText", [&] { stmt.BindText(1, "x"); }},  {"Step", [&] { stmt.Step(); }},
      {"Reset", [&] { stmt.Reset(); }},              {"ColumnInt64", [&] { stmt.ColumnInt64(0); }},
      {"ColumnInt", [&] { stmt.ColumnInt(0); }},     {"ColumnText", [&] { stmt.ColumnText(0); }},
  };
  for (const auto& [name, operation] : operations) {
    const SQLite3_Exception e = Thrown(operation);
    EXPECT_EQ(e.Code(), 0) << name;
    EXPECT_STREQ(e.what(), "Stmt is not open.") << name;
  }
  stmt.Finalize();  // harmless when nothing is prepared
}

TEST(SQLite3ClosedTest, AFileThatCannotBeOpenedThrowsAndLeavesTheConnectionClosed) {
  orvtest::ScratchDir scratch;
  SQLite3 db;
  const SQLite3_Exception e = Thrown([&] { db.OpenDatabase(scratch / "missing/folder/db"); });
  EXPECT_EQ(e.Code(), 14);  // SQLITE_CANTOPEN
  EXPECT_THAT(e.what(), HasSubstr("unable to open"));
  EXPECT_FALSE(db.IsOpen());
  EXPECT_STREQ(Thrown([&] { db.ExecuteSql("SELECT 1"); }).what(), "Database is not open.");
}

TEST_F(SQLite3Test, SQLiteFailuresCarryTheirResultCodeAndMessage) {
  SQLite3_Stmt stmt;
  const SQLite3_Exception syntax = Thrown([&] { db.PrepareStatement("SELEKT 1", stmt); });
  EXPECT_EQ(syntax.Code(), 1);  // SQLITE_ERROR
  EXPECT_THAT(syntax.what(), HasSubstr("syntax error"));

  db.PrepareStatement("INSERT INTO t(name) VALUES(?)", stmt);
  const SQLite3_Exception missing = Thrown([&] { stmt.Step(); });  // name stays NULL
  EXPECT_EQ(missing.Code() & 0xFF, 19);  // SQLITE_CONSTRAINT
  EXPECT_THAT(missing.what(), HasSubstr("NOT NULL"));

  SQLite3_Stmt fresh;
  db.PrepareStatement("INSERT INTO t(name) VALUES(?)", fresh);
  const SQLite3_Exception range = Thrown([&] { fresh.BindInt(7, 1); });
  EXPECT_EQ(range.Code(), 25);  // SQLITE_RANGE

  const SQLite3_Exception nested = Thrown([&] {
    db.BeginTransaction();
    db.BeginTransaction();
  });
  EXPECT_THAT(nested.what(), HasSubstr("within a transaction"));
}

TEST_F(SQLite3Test, StatementsStepBindAndReadRows) {
  SQLite3_Stmt insert;
  db.PrepareStatement("INSERT INTO t(name, size) VALUES(?, ?)", insert);
  for (const std::int64_t size : {5LL, 6000000000LL}) {
    {
      // SQLite keeps its own copy: the caller's text is gone before Step.
      std::string name = "file" + std::to_string(size);
      insert.BindText(1, name);
      name.assign(name.size(), '#');
    }
    insert.BindInt64(2, size);
    EXPECT_EQ(insert.Step(), SQLite3_Stmt::kDone);
    EXPECT_FALSE(insert.HasRow());
    insert.Reset();
  }
  EXPECT_EQ(db.Changes(), 1);
  EXPECT_EQ(db.LastInsertRowId(), 2);

  SQLite3_Stmt select;
  db.PrepareStatement("SELECT name, size, NULL FROM t ORDER BY id", select);
  ASSERT_EQ(select.Step(), SQLite3_Stmt::kRow);
  EXPECT_TRUE(select.HasRow());
  EXPECT_EQ(select.ColumnText(0), "file5");
  EXPECT_EQ(select.ColumnInt(1), 5);
  EXPECT_EQ(select.ColumnText(2), "");  // NULL reads as the empty text
  ASSERT_EQ(select.Step(), SQLite3_Stmt::kRow);
  EXPECT_EQ(select.ColumnInt64(1), 6000000000LL);
  EXPECT_EQ(select.Step(), SQLite3_Stmt::kDone);
}

TEST_F(SQLite3Test, ResetClearsTheBindings) {
  SQLite3_Stmt insert;
  db.PrepareStatement("INSERT INTO t(name, size) VALUES(?, ?)", insert);
  insert.BindText(1, "a");
  insert.BindInt64(2, 7);
  insert.Step();
  insert.Reset();
  insert.BindText(1, "b");
  insert.Step();

  SQLite3_Stmt select;
  db.PrepareStatement("SELECT count(*) FROM t WHERE size IS NULL", select);
  select.Step();
  EXPECT_EQ(select.ColumnInt(0), 1);
}

TEST_F(SQLite3Test, ARolledBackTransactionLeavesNoRows) {
  db.BeginTransaction();
  db.ExecuteSql("INSERT INTO t(name) VALUES('x')");
  db.RollbackTransaction();
  db.BeginTransaction();
  db.ExecuteSql("INSERT INTO t(name) VALUES('y')");
  db.CommitTransaction();

  SQLite3_Stmt select;
  db.PrepareStatement("SELECT group_concat(name) FROM t", select);
  select.Step();
  EXPECT_EQ(select.ColumnText(0), "y");
}

TEST_F(SQLite3Test, AStatementOutlivingItsClosedConnectionStaysSafe) {
  SQLite3_Stmt stmt;
  db.PrepareStatement("SELECT 1", stmt);
  db.CloseDatabase();
  EXPECT_EQ(stmt.Step(), SQLite3_Stmt::kRow);
  EXPECT_EQ(stmt.ColumnInt(0), 1);
  stmt.Finalize();
  EXPECT_STREQ(Thrown([&] { stmt.Step(); }).what(), "Stmt is not open.");
}

}  // namespace
