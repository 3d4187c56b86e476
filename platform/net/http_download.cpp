#include "platform/net/http_download.h"

#include <curl/curl.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "platform/base/error.h"
#include "platform/base/shared_library.h"

namespace plat::net {
namespace {

// The curl functions a download calls, from libcurl opened on the first
// download: only the update check needs it, and loading it with its TLS and
// directory libraries would cost every program start more than a small mirror
// takes.
struct Curl {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  // Why it cannot be used: 126, 127, or 1117 when it would not start.
  std::optional<Error> failure;
};

// Opened and initialised once; why not without a usable libcurl.
Result<const Curl*> LoadCurl() {
  static const Curl curl = [] {
    static SharedLibrary library("libcurl.so.4");
    Curl api;
    library.Resolve("curl_global_init", api.global_init);
    library.Resolve("curl_easy_init", api.easy_init);
    library.Resolve("curl_easy_cleanup", api.easy_cleanup);
    library.Resolve("curl_easy_setopt", api.easy_setopt);
    library.Resolve("curl_easy_perform", api.easy_perform);
    library.Resolve("curl_easy_getinfo", api.easy_getinfo);
    library.Resolve("curl_slist_append", api.slist_append);
    library.Resolve("curl_slist_free_all", api.slist_free_all);
    if (const Result<void> complete = library.Complete(); !complete)
      api.failure = complete.error();
    else if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      api.failure = Error(ERROR_IO_DEVICE, 0, "curl_global_init");
    return api;
  }();
  if (curl.failure) return *curl.failure;
  return &curl;
}

struct CurlDeleter {
  const Curl* curl;
  void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};
struct HeaderListDeleter {
  const Curl* curl;
  void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};

// Where one attempt writes its body.
struct BodySink {
  int fd;
  std::size_t max_bytes;
  std::size_t written = 0;
  bool too_long = false;
  std::optional<Error> write_failure;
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
      sink.write_failure = Error::FromErrno("write");
      return 0;
    }
    done += static_cast<size_t>(result);
  }
  sink.written += bytes;
  return bytes;
}

bool IsHttpAddress(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

}  // namespace

Result<void> HttpDownload(const std::string& url, int fd, const HttpDownloadOptions& options) {
  if (!IsHttpAddress(url)) return Error(ERROR_NOT_SUPPORTED);
  const Result<const Curl*> loaded = LoadCurl();
  if (!loaded) return loaded.error();
  const Curl* api = *loaded;
  const std::unique_ptr<CURL, CurlDeleter> curl(api->easy_init(), CurlDeleter{api});
  if (!curl) return Error(ERROR_NOT_ENOUGH_MEMORY, 0, "curl_easy_init");
  // Always ask the server itself, never a cache on the way.
  std::unique_ptr<curl_slist, HeaderListDeleter> headers(
      api->slist_append(nullptr, "Cache-Control: no-cache"), HeaderListDeleter{api});
  headers.reset(api->slist_append(headers.release(), "Pragma: no-cache"));

  CURL* handle = curl.get();
  api->easy_setopt(handle, CURLOPT_URL, url.c_str());
  api->easy_setopt(handle, CURLOPT_USERAGENT, options.user_agent.c_str());
  api->easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  api->easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  api->easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api->easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  api->easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  api->easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  api->easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, options.timeout_seconds);
  api->easy_setopt(handle, CURLOPT_TIMEOUT, options.timeout_seconds);
  api->easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteBody);

  const off_t start = lseek(fd, 0, SEEK_CUR);
  for (int attempt = 0; attempt < options.attempts; ++attempt) {
    // A failed attempt may have written part of a body: start afresh.
    if (attempt > 0 && (lseek(fd, start, SEEK_SET) < 0 || ftruncate(fd, start) != 0))
      return Error::FromErrno("ftruncate");
    BodySink sink{fd, options.max_bytes, 0, false, std::nullopt};
    api->easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    const CURLcode result = api->easy_perform(handle);
    if (sink.too_long) return Error(ERROR_REQUEST_ABORTED);
    if (sink.write_failure) return *sink.write_failure;
    if (result != CURLE_OK) continue;  // no whole answer: try again
    // The server answered: its status decides, there is nothing to retry.
    long status = 0;
    api->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return Error(ERROR_INVALID_DATA);
    return {};
  }
  return Error(ERROR_IO_DEVICE, 0, "curl_easy_perform");
}

}  // namespace plat::net
