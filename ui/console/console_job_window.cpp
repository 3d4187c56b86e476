#include "ui/console/console_job_window.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <vector>

#include "engine/catalog/catalog.h"
#include "platform/text/display_width.h"
#include "platform/text/encoding.h"
#include "platform/text/number_text.h"
#include "ui/console/terminal_question.h"

namespace {

constexpr int kBarWidth = 24;
constexpr int kMarqueeBlock = 5;
// The file list's keys: "show the files" asks again after the list.
enum class FileListChoice { Continue, Cancel, ListFiles };

const char* IconLabel(Icon icon) {
  switch (icon) {
    case Icon::Error: return "エラー";
    case Icon::Question: return "確認";
    case Icon::Warning: return "警告";
    case Icon::Information: return "情報";
    case Icon::None: break;
  }
  return "通知";
}

// The buttons of a question and the answer given when nobody can be asked:
// the choice that stops rather than goes on.
struct ButtonSet {
  std::vector<AnswerButton<Answer>> buttons;
  Answer unattended;
};

ButtonSet ButtonsOf(Buttons buttons) {
  const AnswerButton<Answer> ok{'o', "OK", Answer::Ok};
  const AnswerButton<Answer> cancel{'q', "キャンセル", Answer::Cancel};
  const AnswerButton<Answer> abort{'a', "中止", Answer::Abort};
  const AnswerButton<Answer> retry{'r', "再試行", Answer::Retry};
  const AnswerButton<Answer> ignore{'i', "無視", Answer::Ignore};
  const AnswerButton<Answer> yes{'y', "はい", Answer::Yes};
  const AnswerButton<Answer> no{'n', "いいえ", Answer::No};
  switch (buttons) {
    case Buttons::Ok: break;
    case Buttons::OkCancel: return {{ok, cancel}, Answer::Cancel};
    case Buttons::AbortRetryIgnore: return {{abort, retry, ignore}, Answer::Abort};
    case Buttons::YesNoCancel: return {{yes, no, cancel}, Answer::Cancel};
    case Buttons::YesNo: return {{yes, no}, Answer::No};
    case Buttons::RetryCancel: return {{retry, cancel}, Answer::Cancel};
  }
  return {{ok}, Answer::Ok};
}

// Message box texts end their lines with CR LF; the terminal wants LF and
// no blank tail.
std::string ConsoleText(const std::string& text) {
  std::string out;
  std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != '\r'; });
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Clock(int seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60,
                seconds % 60);
  return text;
}

std::string FilledBar(std::int64_t position, std::int64_t range) {
  const auto filled = static_cast<int>(std::clamp<std::int64_t>(position, 0, range) * kBarWidth / range);
  // Appended, not "literal" + string: g++ 12 at -O3 warns -Wrestrict on that.
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kBarWidth - filled), '-');
  bar += ']';
  return bar;
}

std::string MarqueeBar(unsigned phase) {
  std::string cells(kBarWidth, ' ');
  for (unsigned i = 0; i < kMarqueeBlock; ++i) cells[(phase + i) % kBarWidth] = '#';
  return "[" + cells + "]";
}

}  // namespace

ConsoleJobWindow::ConsoleJobWindow(ConsoleWindowOptions options, ConsoleStreams streams)
    : options_(options), streams_(streams) {}

void ConsoleJobWindow::SetStatusSource(std::function<std::string()> source) {
  std::lock_guard lock(mutex_);
  status_source_ = std::move(source);
}

void ConsoleJobWindow::SetProgress(int position, int range) {
  std::lock_guard lock(mutex_);
  position_ = position;
  range_ = range;
  Draw();
}

void ConsoleJobWindow::SetMarquee(bool on) {
  std::lock_guard lock(mutex_);
  marquee_ = on;
  Draw();
}

Answer ConsoleJobWindow::Ask(const Question& question) {
  std::lock_guard lock(mutex_);
  Print(std::string("[") + IconLabel(question.icon) + "] " + ConsoleText(question.text));
  const ButtonSet set = ButtonsOf(question.buttons);
  if (set.buttons.size() == 1) return set.buttons.front().answer;
  return AskOnTerminal(streams_, set.buttons, set.unattended);
}

bool ConsoleJobWindow::ConfirmFileList(const FileListRequest& request) {
  std::lock_guard lock(mutex_);
  std::string summary = "[ファイル一覧] ";
  try {
    summary += plat::GroupedDigits(request.catalog.CountFiles()) + " ファイル, ";
  } catch (const SQLite3_Exception&) {
    // The count is only shown; the question stands without it.
  }
  Print(summary + "総ファイルサイズ: " + plat::GroupedDigits(request.selected_bytes) + " バイト");
  const std::vector<AnswerButton<FileListChoice>> buttons = {
      {'c', "続行", FileListChoice::Continue},
      {'q', "キャンセル", FileListChoice::Cancel},
      {'l', "一覧を表示", FileListChoice::ListFiles}};
  const FileListChoice unattended =
      options_.continue_file_list_unattended ? FileListChoice::Continue : FileListChoice::Cancel;
  FileListChoice choice = AskOnTerminal(streams_, buttons, unattended);
  while (choice == FileListChoice::ListFiles) {
    PrintFileList(request.catalog);
    choice = AskOnTerminal(streams_, buttons, unattended);
  }
  return choice == FileListChoice::Continue;
}

void ConsoleJobWindow::PrintFileList(Catalog& catalog) {
  std::vector<FileListRow> rows;
  try {
    for (int offset = 0;; offset += Catalog::kPageRows) {
      const std::size_t before = rows.size();
      catalog.ReadFilePage(FileListColumn::Location, false, offset, Catalog::kPageRows, rows);
      if (rows.size() - before < static_cast<std::size_t>(Catalog::kPageRows)) break;
    }
  } catch (const SQLite3_Exception& e) {
    streams_.out << e.what() << "\n";
  }
  for (const FileListRow& row : rows) {
    streams_.out << plat::EscapeControlCharacters(row.location + row.filename) << "  "
                 << plat::GroupedDigits(row.filesize) << "\n";
  }
  streams_.out << std::flush;
}

bool ConsoleJobWindow::SaveFile(const SaveFileRequest& request, std::string& path) {
  std::lock_guard lock(mutex_);
  Print("[" + request.title + "] " + plat::EscapeControlCharacters(path));
  std::string typed;
  if (!ReadTerminalLine(streams_, "保存先 (Enter でこのまま) > ", typed)) {
    streams_.out << "-> キャンセル (自動応答)\n" << std::flush;
    return false;
  }
  if (!typed.empty()) path = typed;
  return true;
}

void ConsoleJobWindow::SetTimes(int elapsed_seconds, int expected_seconds) {
  std::lock_guard lock(mutex_);
  elapsed_seconds_ = elapsed_seconds;
  expected_seconds_ = expected_seconds;
  Draw();
}

void ConsoleJobWindow::SetOverallProgress(std::int64_t position, std::int64_t range) {
  std::lock_guard lock(mutex_);
  overall_position_ = position;
  overall_range_ = range;
  Draw();
}

void ConsoleJobWindow::SetBufferProgress(std::int64_t used, std::int64_t total) {
  std::lock_guard lock(mutex_);
  buffer_used_ = used;
  buffer_total_ = total;
  Draw();
}

void ConsoleJobWindow::EnableCancel(bool) {}

void ConsoleJobWindow::RefreshLabels() {
  std::lock_guard lock(mutex_);
  Draw();
}

void ConsoleJobWindow::Print(const std::string& text) {
  if (line_shown_) streams_.out << "\r\x1b[K";
  line_shown_ = false;
  streams_.out << text << "\n" << std::flush;
}

void ConsoleJobWindow::Draw() {
  if (!streams_.out_is_terminal) return;
  std::string line = BarText();
  const std::string details = Details();
  if (!details.empty()) line += (line.empty() ? "" : " ") + details;
  // The status is mostly a file name: it must not move the cursor or break the line.
  std::string status = status_source_ ? plat::EscapeControlCharacters(status_source_()) : std::string();
  if (!status.empty()) {
    const int columns = (streams_.columns > 0 ? streams_.columns : 80) - 1;
    status = plat::KeepTail(status, columns - plat::DisplayWidth(line) - 1);
    line += (line.empty() || status.empty() ? "" : " ") + status;
  }
  streams_.out << "\r" << line << "\x1b[K" << std::flush;
  line_shown_ = !line.empty();
}

// A known part done wins over the marquee: the disc job keeps the marquee
// (its overall bar) on while it shows each disc's written part.
std::string ConsoleJobWindow::BarText() {
  if (range_ > 0) {
    const auto percent = std::clamp<std::int64_t>(position_, 0, range_) * 100 / range_;
    return FilledBar(position_, range_) + " " + std::to_string(percent) + "%";
  }
  if (marquee_ || range_ == kProgressIndeterminate) return MarqueeBar(marquee_phase_++);
  if (range_ == kProgressPaused) return FilledBar(1, 1) + " 一時停止";
  if (range_ == kProgressError) return FilledBar(1, 1) + " エラー";
  return {};
}

std::string ConsoleJobWindow::Details() const {
  std::string text;
  const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
  if (overall_range_ > 0) add(plat::GroupedDigits(overall_position_) + "/" + plat::GroupedDigits(overall_range_));
  if (buffer_total_ > 0) add("バッファ " + std::to_string(buffer_used_ * 100 / buffer_total_) + "%");
  if (elapsed_seconds_ > 0 || expected_seconds_ > 0) {
    add(Clock(elapsed_seconds_) + "/" + Clock(expected_seconds_));
  }
  return text;
}
