#include "tasks/update_check.h"

#include <algorithm>

#include "platform/fs/file.h"
#include "platform/fs/file_operations.h"
#include "platform/fs/unique_file.h"
#include "platform/net/http_download.h"
#include "tasks/settings.h"

namespace tasks {
namespace {

constexpr char kQueryPath[] = "/VersionInfo/query.php?AppId=";

bool IsTrailingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

char FoldAsciiCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The temporary file of one query, removed whatever happens.
class TemporaryFile {
 public:
  TemporaryFile() : path_(plat::CreateUniqueFile(plat::SystemTempFolder(), "upd")) {
    if (!path_.empty())
      fd_ = plat::fs::CreateFile(path_, plat::fs::Access::ReadWrite, plat::fs::Share::None, nullptr,
                                 plat::fs::Disposition::OpenExisting);
  }
  ~TemporaryFile() {
    if (fd_ != plat::fs::INVALID_HANDLE_VALUE) plat::fs::CloseHandle(fd_);
    if (!path_.empty()) plat::fs::DeleteFile(path_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  plat::fs::FileHandle fd() const { return fd_; }

  bool ReadAll(std::string& contents) const {
    const plat::Result<std::uint64_t> size = plat::fs::FileSize(fd_);
    if (!size || *size > kMaxUpdateAnswerBytes) return false;
    contents.resize(*size);
    std::size_t read = 0;
    return plat::fs::ReadFileAt(fd_, contents.data(), contents.size(), 0, &read) &&
           read == contents.size();
  }

 private:
  std::string path_;
  plat::fs::FileHandle fd_ = plat::fs::INVALID_HANDLE_VALUE;
};

bool TakeKey(std::string_view line, std::string_view key, std::string& value) {
  if (line.substr(0, key.size()) != key) return false;
  value = line.substr(key.size());
  return true;
}

}  // namespace

bool ParseUpdateAnswer(std::string_view body, UpdateAnswer& answer) {
  answer = {};
  body = body.substr(0, body.find('\0'));
  bool in_notes = false;
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    while (!line.empty() && IsTrailingSpace(line.back())) line.remove_suffix(1);

    if (in_notes) {
      answer.notes.append(line).append("\r\n");
    } else if (line.empty()) {
      in_notes = true;
    } else if (line == "-NG") {
      return false;
    } else if (line != "+OK" && !TakeKey(line, "AppId=", answer.AppId) &&
               !TakeKey(line, "Version=", answer.Version) &&
               !TakeKey(line, "Modified=", answer.Modified) && !TakeKey(line, "URL=", answer.URL)) {
      return false;
    }
  }
  // An answer that names no version cannot say that ours is the newest.
  return !answer.Version.empty();
}

int CompareVersionTexts(std::string_view left, std::string_view right) {
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto a = static_cast<unsigned char>(FoldAsciiCase(left[i]));
    const auto b = static_cast<unsigned char>(FoldAsciiCase(right[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  return left.size() == right.size() ? 0 : (left.size() < right.size() ? -1 : 1);
}

std::string UpdateServer() { return SettingText("UpdateServer", ORVANDEL_UPDATE_SERVER); }
std::string HomePage() { return SettingText("HomePage", ORVANDEL_HOME_PAGE); }

std::string UpdateQueryAddress() {
  std::string address = UpdateServer();
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address + kQueryPath + kUpdateAppId;
}

bool QueryUpdate(UpdateAnswer& answer, long timeout_seconds) {
  TemporaryFile file;
  if (file.fd() == plat::fs::INVALID_HANDLE_VALUE) return false;
  plat::net::HttpDownloadOptions options;
  options.user_agent = kUpdateUserAgent;
  options.timeout_seconds = timeout_seconds;
  options.max_bytes = kMaxUpdateAnswerBytes;
  std::string body;
  return plat::net::HttpDownload(UpdateQueryAddress(), file.fd(), options) && file.ReadAll(body) &&
         ParseUpdateAnswer(body, answer);
}

UpdateCheckOutcome CheckForUpdate(std::string_view running_version, long timeout_seconds) {
  UpdateAnswer answer;
  if (!QueryUpdate(answer, timeout_seconds)) return {UpdateCheckOutcome::Failed, kUpdateFailedText, {}};
  if (CompareVersionTexts(running_version, answer.Version) >= 0)
    return {UpdateCheckOutcome::Newest, kNewestVersionText, {}};
  return {UpdateCheckOutcome::NewerAvailable,
          "バージョン " + answer.Version + " がリリースされています。\r\n\r\n" + answer.notes +
              "\r\n\r\n公式サイトを開きますか？",
          answer.URL};
}

bool IsWebAddress(std::string_view url) {
  const auto starts = [&](std::string_view scheme) {
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
      if (FoldAsciiCase(url[i]) != scheme[i]) return false;
    return true;
  };
  return starts("http://") || starts("https://");
}

}  // namespace tasks
