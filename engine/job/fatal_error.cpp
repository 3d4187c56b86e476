#include "engine/job/fatal_error.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "engine/job/backup_context.h"
#include "engine/job/backup_routines.h"
#include "engine/job_window.h"
#include "platform/text/encoding.h"

namespace {

struct MessageSources {
  std::mutex lock;
  std::map<std::uint32_t, MessageTextSource> by_facility;
};

MessageSources& Sources() {
  static MessageSources sources;
  return sources;
}

// The detail's lines (CR LF apart) with control characters escaped in
// each: the detail is mostly a file name, which must not add lines.
std::string EscapedDetail(std::string_view detail) {
  std::string escaped;
  for (size_t start = 0;;) {
    const size_t end = detail.find("\r\n", start);
    escaped.append(plat::EscapeControlCharacters(detail.substr(start, end - start)));
    if (end == std::string_view::npos) return escaped;
    escaped.append("\r\n");
    start = end + 2;
  }
}

std::string FatalMessage(std::uint32_t code, std::string_view detail) {
  char number[16];
  std::snprintf(number, sizeof number, "%08x", code);
  std::string message = "エラー：";
  message.append(number).append("\r\n").append(ResultMessageText(code)).append("\r\n");
  message.append(EscapedDetail(detail)).append("\r\n");
  return message;
}

}  // namespace

void SetMessageTextSource(std::uint32_t facility, MessageTextSource source) {
  MessageSources& sources = Sources();
  std::lock_guard guard(sources.lock);
  if (source) {
    sources.by_facility[facility] = std::move(source);
  } else {
    sources.by_facility.erase(facility);
  }
}

std::string ResultMessageText(std::uint32_t code) {
  MessageTextSource source;
  if (plat::FAILED(static_cast<plat::HRESULT>(code))) {
    MessageSources& sources = Sources();
    std::lock_guard guard(sources.lock);
    const auto it = sources.by_facility.find(plat::ResultFacility(code));
    if (it != sources.by_facility.end()) source = it->second;
  }
  return source ? source(code) : plat::SystemMessageText(code);
}

void ReportFatalError(CBackupRoutines& routines, BackupContext& context, std::uint32_t code,
                      std::string_view place, int number, std::string_view detail) {
  const std::string message = FatalMessage(code, detail);
  LogError(context.log, code, message, place, number);
  routines.SetProgress(0, kProgressError);
  AskRunWindow(context, {message, Buttons::Ok, Icon::Warning});
}

Answer AskRunWindow(BackupContext& context, const Question& question) {
  if (!context.owner_window) return Answer::Cancel;
  return context.owner_window->Ask(question);
}
