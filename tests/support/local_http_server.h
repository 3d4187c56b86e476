#pragma once
// A small HTTP server on 127.0.0.1 for the update check's tests: it answers
// every request with one fixed reply, or, when told to stay silent, accepts
// the connection and never answers. It records the requests it saw.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvtest {

class LocalHttpServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    bool silent = false;  // accept, read the request, never answer
  };

  explicit LocalHttpServer(Reply reply);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // "http://127.0.0.1:PORT"
  std::string base() const;
  // Each request's head (request line and headers), in arrival order.
  std::vector<std::string> requests() const;

 private:
  void Serve();

  Reply reply_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  std::vector<std::string> requests_;  // guarded by lock_
  std::vector<int> held_;              // silent connections, closed at the end
  std::thread thread_;
};

}  // namespace orvtest
