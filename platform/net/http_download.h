#pragma once
// HTTP download for the update check: one GET with a user agent, at most a
// few attempts, and a bounded answer. The answer comes from outside and is
// treated as hostile: only a status of 200 counts, its body may not exceed
// `max_bytes`, only http and https are spoken (redirects included), and
// every attempt has a time limit. The system's proxy settings (http_proxy,
// https_proxy, no_proxy) apply.
//
// Any thread; nothing is shared between calls.

#include <cstddef>
#include <string>

#include "platform/base/result.h"

namespace plat::net {

struct HttpDownloadOptions {
  std::string user_agent;
  int attempts = 3;            // connections tried before giving up
  long timeout_seconds = 15;   // per attempt, connecting and reading
  std::size_t max_bytes = 8192;
};

// Writes the body of `url` into the open file `fd` from its current
// position. Fails when no attempt connected, the status was not 200, the
// body was longer than max_bytes or could not be written: 1235 for an
// over-long body, 50 for a scheme other than http/https, 13 for a status
// other than 200, 126 or 127 when no usable libcurl is installed, else a
// network failure 1117.
Result<void> HttpDownload(const std::string& url, int fd, const HttpDownloadOptions& options);

}  // namespace plat::net
