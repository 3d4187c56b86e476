#include "tasks/task_summary.h"

#include <cstdio>

namespace tasks {
namespace {

std::string TypeText(const BackupTask& task) {
  std::string text(BackupTypeText(task.Type));
  if ((task.Type == ZipArchive || task.Type == QvaArchive) && task.SaveGeneration > 0) {
    char generations[32];
    std::snprintf(generations, sizeof generations, "%d 世代", task.SaveGeneration);
    text += " - ";
    text += generations;
  }
  return text;
}

std::string EncodingText(std::int32_t encoding) {
  switch (encoding) {
    case QveEncrypted: return "暗号化";
    case GzipCompressed: return "GZIP圧縮";
    default: return "なし";
  }
}

std::string SizeText(std::int64_t size) { return size == 0 ? "指定なし" : FormatSize(size); }

std::string ExcludedAttributesText(std::uint32_t attributes) {
  std::string text;
  if (attributes & 0x02) text = "隠しファイル";
  if (attributes & 0x04) text += std::string(text.empty() ? "" : " ") + "システムファイル";
  return text;
}

SummaryRow Heading(std::string text) { return {true, std::move(text), {}}; }
SummaryRow Item(std::string label, std::string value) { return {false, std::move(label), {std::move(value)}}; }
SummaryRow Items(std::string label, std::vector<std::string> values) {
  return {false, std::move(label), std::move(values)};
}

}  // namespace

std::vector<SummaryRow> BuildTaskSummary(const BackupTask& task) {
  return {
      Heading("概要"),
      Item("タスク名 ", task.Name),
      Item("タスク種別 ", TypeText(task)),
      Item("説明 ", task.Description),
      Item("前回のバックアップ日時 ", task.LastBackup + " ～ " + task.LastBackupEnd),
      Heading("バックアップ対象"),
      Items("バックアップ元 ", task.Source),
      Item("バックアップ先 ", task.Type == MediaWrite ? "メディア" : task.Destination),
      Item("符号化 ", EncodingText(task.Encryption)),
      Item("タイムスタンプ ", task.ModifiedOnly ? "前回のバックアップ日時以降に更新されたファイルのみ"
                                                 : "すべてのファイル"),
      Item("ファイル属性 ", task.IncludeAttributes == kArchiveAttributeOnly ? "アーカイブ属性のみ"
                                                                          : "すべての属性"),
      Item("最小ファイルサイズ ", SizeText(task.MinimumSize)),
      Item("最大ファイルサイズ ", SizeText(task.MaximumSize)),
      Heading("除外指定"),
      Item("拡張子 ", JoinList(task.ExcludeExtensions)),
      Item("フォルダ ", JoinList(task.ExcludeDirectories)),
      Items("パス ", task.ExcludePaths),
      Item("ファイル属性 ", ExcludedAttributesText(task.ExcludeAttributes)),
  };
}

}  // namespace tasks
