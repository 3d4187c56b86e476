#include "engine_fixture.h"

#include <algorithm>
#include <filesystem>

#include "engine/job/open_run.h"
#include "engine/selection/list_backup_file.h"
#include "platform/text/encoding.h"
#include "tasks/settings.h"

namespace orvtest {

EngineTest::EngineTest() {
  tasks::InitializeSettings(tasks::ResolveProgramFolders());
  source = MakeFolder("src");
  task = tasks::NewTaskDefaults();
  task.Name = "Daily";
  task.Source = {source};
  job.window = &window;
}

std::string EngineTest::MakeFile(const std::string& relative, std::size_t size) {
  const std::string path = scratch / relative;
  WriteAll(path, std::string(size, 'x'));
  return path;
}

std::string EngineTest::MakeFolder(const std::string& relative) {
  const std::string path = scratch / relative;
  std::filesystem::create_directories(path);
  return path;
}

plat::HRESULT EngineTest::Pass(bool executing) {
  const plat::HRESULT opened = OpenRun(job, &context, task, &window);
  if (plat::FAILED(opened)) return opened;
  context.executing_pass = executing;
  return ListBackupFile(job, &context);
}

plat::HRESULT EngineTest::ListOnly() { return Pass(false); }

plat::HRESULT EngineTest::Execute() { return Pass(true); }

std::vector<std::string> EngineTest::CatalogFiles() {
  std::vector<FileListRow> rows;
  for (int offset = 0;; offset += Catalog::kPageRows) {
    const std::size_t before = rows.size();
    context.catalog->ReadFilePage(FileListColumn::Location, false, offset, Catalog::kPageRows, rows);
    if (rows.size() - before < Catalog::kPageRows) break;
  }
  std::vector<std::string> files;
  for (const FileListRow& row : rows) files.push_back(Relative(row.location + row.filename));
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> EngineTest::LogLines() const {
  const std::string text =
      plat::Utf16ToUtf8(plat::LeBytesToUtf16(ReadAll(context.log_path)));
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string EngineTest::Relative(const std::string& path) const {
  const std::string prefix = scratch.path().string();
  return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
}

}  // namespace orvtest
