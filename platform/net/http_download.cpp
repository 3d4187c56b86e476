#include "platform/net/http_download.h"

#include <curl/curl.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "platform/base/error.h"

namespace plat::net {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Where one attempt writes its body.
struct BodySink {
  int fd;
  std::size_t max_bytes;
  std::size_t written = 0;
  bool too_long = false;
  bool write_failed = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* context) {
  auto& sink = *static_cast<BodySink*>(context);
  const size_t bytes = size * count;
  if (sink.written + bytes > sink.max_bytes) {
    sink.too_long = true;
    return 0;  // makes curl stop the transfer
  }
  for (size_t done = 0; done < bytes;) {
    const ssize_t result = write(sink.fd, data + done, bytes - done);
    if (result <= 0) {
      sink.write_failed = true;
      SetLastErrorFromErrno();
      return 0;
    }
    done += static_cast<size_t>(result);
  }
  sink.written += bytes;
  return bytes;
}

void InitializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsHttpAddress(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

}  // namespace

bool HttpDownload(const std::string& url, int fd, const HttpDownloadOptions& options) {
  if (!IsHttpAddress(url)) return FailWith(ERROR_NOT_SUPPORTED);
  InitializeCurlOnce();
  const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return FailWith(ERROR_NOT_ENOUGH_MEMORY);
  // Always ask the server itself, never a cache on the way.
  std::unique_ptr<curl_slist, HeaderListDeleter> headers(
      curl_slist_append(nullptr, "Cache-Control: no-cache"));
  headers.reset(curl_slist_append(headers.release(), "Pragma: no-cache"));

  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, options.timeout_seconds);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, options.timeout_seconds);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteBody);

  const off_t start = lseek(fd, 0, SEEK_CUR);
  for (int attempt = 0; attempt < options.attempts; ++attempt) {
    // A failed attempt may have written part of a body: start afresh.
    if (attempt > 0 && (lseek(fd, start, SEEK_SET) < 0 || ftruncate(fd, start) != 0)) {
      SetLastErrorFromErrno();
      return false;
    }
    BodySink sink{fd, options.max_bytes};
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    const CURLcode result = curl_easy_perform(handle);
    if (sink.too_long) return FailWith(ERROR_REQUEST_ABORTED);
    if (sink.write_failed) return false;
    if (result != CURLE_OK) continue;  // no whole answer: try again
    // The server answered: its status decides, there is nothing to retry.
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status == 200 || FailWith(ERROR_INVALID_DATA);
  }
  return FailWith(ERROR_IO_DEVICE);
}

}  // namespace plat::net
