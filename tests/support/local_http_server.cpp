/*
 * Serves one canned HTTP reply on a loopback port from a single background thread. The constructor
 * binds and then starts Serve, which handles one connection at a time. Serve records each request
 * head under lock_ and then either answers and closes the connection or, for a silent reply, keeps
 * it open in held_. The destructor stops the loop and joins the thread before closing anything, so
 * held_ needs no lock.
 */
#include "support/local_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvtest {
namespace {

std::string ReadRequestHead(int fd) {
  std::string head;
  char buffer[1024];
  // Reading stops at the blank line that ends the head, at 64 KiB, after 5 s without data, or when
  // the peer closes or errs; any body is left unread.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, 5000) != 1) break;
    const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<size_t>(got));
  }
  return head;
}

void SendAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE; on error the rest of
    // the bytes are dropped.
    const ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return;
    done += static_cast<size_t>(sent);
  }
}

}  // namespace

LocalHttpServer::LocalHttpServer(Reply reply) : reply_(std::move(reply)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size);
  listen(listen_fd_, 16);
  // The zeroed address asks for port 0, so the system picks a free port and getsockname reads it
  // back.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

LocalHttpServer::~LocalHttpServer() {
  stop_ = true;
  thread_.join();
  for (const int fd : held_) close(fd);
  close(listen_fd_);
}

std::string LocalHttpServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> LocalHttpServer::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

void LocalHttpServer::Serve() {
  while (!stop_) {
    pollfd watch{listen_fd_, POLLIN, 0};
    // The 50 ms timeout lets the loop see stop_ soon after the destructor sets it.
    if (poll(&watch, 1, 50) != 1) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const std::string head = ReadRequestHead(fd);
    {
      std::lock_guard guard(lock_);
      requests_.push_back(head);
    }
    if (reply_.silent) {
      held_.push_back(fd);
      continue;
    }
    SendAll(fd, "HTTP/1.1 " + std::to_string(reply_.status) + " Status\r\nContent-Length: " +
                    std::to_string(reply_.body.size()) + "\r\nConnection: close\r\n\r\n" +
                    reply_.body);
    close(fd);
  }
}

}  // namespace orvtest
