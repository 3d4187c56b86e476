#include <gtest/gtest.h>

#include "tasks/task_summary.h"

namespace tasks {
namespace {

// The value of the first item row with `label` (labels repeat: "ファイル属性 ").
std::vector<std::string> ValueOf(const std::vector<SummaryRow>& rows, const std::string& label, int nth = 0) {
  for (const SummaryRow& row : rows)
    if (!row.heading && row.label == label && nth-- == 0) return row.values;
  return {"<missing>"};
}

TEST(TaskSummary, RowsInOrderWithTheirTexts) {
  BackupTask task = NewTaskDefaults();
  task.Name = "<Daily & co>";
  task.Type = ZipArchive;
  task.SaveGeneration = 3;
  task.Source = {"/home/a", "/srv/b"};
  task.Destination = "/backup";
  task.Encryption = GzipCompressed;
  task.IncludeAttributes = kArchiveAttributeOnly;
  task.MinimumSize = 1025;
  task.ExcludeAttributes = 0x06;
  task.LastBackup = "2026/12/01 01:00:00";
  task.LastBackupEnd = "2026/12/01 01:05:00";
  const std::vector<SummaryRow> rows = BuildTaskSummary(task);
  ASSERT_EQ(rows.size(), 18u);
  EXPECT_TRUE(rows[0].heading);
  EXPECT_EQ(rows[0].label, "概要");
  EXPECT_EQ(ValueOf(rows, "タスク名 ")[0], "<Daily & co>");
  EXPECT_EQ(ValueOf(rows, "タスク種別 ")[0], "ZIPアーカイブの作成 - 3 世代");
  EXPECT_EQ(ValueOf(rows, "前回のバックアップ日時 ")[0], "2026/12/01 01:00:00 ～ 2026/12/01 01:05:00");
  EXPECT_EQ(ValueOf(rows, "バックアップ元 "), (std::vector<std::string>{"/home/a", "/srv/b"}));
  EXPECT_EQ(ValueOf(rows, "符号化 ")[0], "GZIP圧縮");
  EXPECT_EQ(ValueOf(rows, "ファイル属性 ", 0)[0], "アーカイブ属性のみ");
  EXPECT_EQ(ValueOf(rows, "最小ファイルサイズ ")[0], "1.001 KB");
  EXPECT_EQ(ValueOf(rows, "最大ファイルサイズ ")[0], "指定なし");
  EXPECT_EQ(ValueOf(rows, "ファイル属性 ", 1)[0], "隠しファイル システムファイル");
}

TEST(TaskSummary, MediaTasksAndPlainValues) {
  BackupTask task = NewTaskDefaults();
  task.Type = MediaWrite;
  task.Destination = "/ignored";
  task.SaveGeneration = 5;
  task.IncludeAttributes = 0x01;  // a value with no text of its own
  const std::vector<SummaryRow> rows = BuildTaskSummary(task);
  EXPECT_EQ(ValueOf(rows, "タスク種別 ")[0], "メディアへ書き込む");
  EXPECT_EQ(ValueOf(rows, "バックアップ先 ")[0], "メディア");
  EXPECT_EQ(ValueOf(rows, "符号化 ")[0], "なし");
  EXPECT_EQ(ValueOf(rows, "ファイル属性 ", 0)[0], "すべての属性");
  EXPECT_EQ(ValueOf(rows, "ファイル属性 ", 1)[0], "システムファイル");
}

}  // namespace
}  // namespace tasks
