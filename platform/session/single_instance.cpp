#include "platform/session/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/base/error.h"

namespace plat {
namespace {

constexpr char kLockName[] = "/orvandel.lock";
constexpr char kSocketName[] = "/orvandel.sock";
// How long the running copy waits for a connected second start to finish
// writing: a stuck or hostile peer must not freeze the window for long.
constexpr int kReceiveTimeoutMs = 3000;
// How long a second start waits for the running copy's answer (its window
// thread answers; a copy that hangs must not keep the second start alive).
constexpr timeval kAnswerTimeout{10, 0};
// A copy that holds the lock may still be between taking it and listening.
constexpr int kConnectAttempts = 20;
constexpr auto kConnectPause = std::chrono::milliseconds(50);

// Success when a call of the system returned `result` 0; else its errno.
Result<void> Checked(int result, const char* where) {
  if (result != 0) return Error::FromErrno(where);
  return {};
}

// A folder no other user can enter or change: ours, a real folder (not a
// link), without group or other permissions.
Result<void> CheckPrivateFolder(const std::string& folder) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return Error::FromErrno("lstat");
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0)
    return Error(ERROR_ACCESS_DENIED);
  return {};
}

Result<sockaddr_un> SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return Error(ERROR_FILENAME_EXCED_RANGE);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool PeerIsSameUser(int fd) {
  ucred peer {};
  socklen_t size = sizeof(peer);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == geteuid();
}

Result<void> WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return Error::FromErrno("send");
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

// Reads until the peer half-closes; false when the text grows beyond the
// limit or the peer stays silent for kReceiveTimeoutMs.
bool ReadHandOverText(int fd, std::string& text) {
  char buffer[4096];
  for (;;) {
    pollfd watch{fd, POLLIN, 0};
    const int ready = poll(&watch, 1, kReceiveTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (text.size() + static_cast<std::size_t>(got) > kMaxHandOverBytes) return false;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

void SendAnswer(int fd, HandOverAnswer answer) {
  const char byte = static_cast<char>(answer);
  // A peer that left without its answer needs none.
  (void)WriteAll(fd, &byte, 1);
}

int OpenLockFile(const std::string& folder) {
  return open((folder + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// A connected socket to the running copy; after the last attempt, why the
// last one failed.
Result<int> ConnectToRunningCopy(const std::string& folder) {
  const Result<sockaddr_un> address = SocketAddress(folder + kSocketName);
  if (!address) return address.error();
  for (int attempt = 0;; ++attempt) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Error::FromErrno("socket");
    if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) return fd;
    const Error error = Error::FromErrno("connect");
    close(fd);
    const bool may_start_listening = error.errno_value() == ENOENT || error.errno_value() == ECONNREFUSED;
    if (!may_start_listening || attempt + 1 == kConnectAttempts || !InstanceRunning(folder)) return error;
    std::this_thread::sleep_for(kConnectPause);
  }
}

}  // namespace

Result<std::string> InstanceFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && CheckPrivateFolder(runtime)) return std::string(runtime);
  const std::string fallback = "/tmp/orvandel-" + std::to_string(geteuid());
  if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return Error::FromErrno("mkdir");
  if (const Result<void> private_folder = CheckPrivateFolder(fallback); !private_folder)
    return private_folder.error();
  return fallback;
}

HandOverConnection::HandOverConnection(HandOverConnection&& other) noexcept
    : fd_(other.fd_), text_(std::move(other.text_)) {
  other.fd_ = -1;
}

HandOverConnection::~HandOverConnection() {
  if (fd_ >= 0) close(fd_);
}

void HandOverConnection::Answer(HandOverAnswer answer) {
  if (fd_ < 0) return;
  SendAnswer(fd_, answer);
  close(fd_);
  fd_ = -1;
}

namespace {

// Listens on `socket_path` (owner-only), replacing a socket file left there.
Result<void> Listen(int listen_fd, const std::string& socket_path) {
  const Result<sockaddr_un> address = SocketAddress(socket_path);
  if (!address) return address.error();
  if (unlink(socket_path.c_str()) != 0 && errno != ENOENT) return Error::FromErrno("unlink");
  if (Result<void> bound = Checked(
          bind(listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)), "bind");
      !bound)
    return bound;
  if (Result<void> owned = Checked(chmod(socket_path.c_str(), 0600), "chmod"); !owned) return owned;
  return Checked(listen(listen_fd, 8), "listen");
}

}  // namespace

Result<PrimaryInstance> PrimaryInstance::Claim(const std::string& folder) {
  const int lock_fd = OpenLockFile(folder);
  if (lock_fd < 0) return Error::FromErrno("open");
  if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(lock_fd);
    return Error(error == EWOULDBLOCK ? ERROR_ALREADY_EXISTS : Win32FromErrno(error), error, "flock");
  }

  // Under the lock a socket file left by a copy that crashed is ours to replace.
  const std::string socket_path = folder + kSocketName;
  const int listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const Result<void> listening =
      listen_fd >= 0 ? Listen(listen_fd, socket_path) : Error::FromErrno("socket");
  if (!listening) {
    if (listen_fd >= 0) close(listen_fd);
    close(lock_fd);
    return listening.error();
  }
  return PrimaryInstance(lock_fd, listen_fd, socket_path);
}

PrimaryInstance::PrimaryInstance(PrimaryInstance&& other) noexcept
    : lock_fd_(other.lock_fd_), listen_fd_(other.listen_fd_), socket_path_(std::move(other.socket_path_)) {
  other.lock_fd_ = -1;
  other.listen_fd_ = -1;
}

PrimaryInstance::~PrimaryInstance() {
  if (listen_fd_ >= 0) {
    unlink(socket_path_.c_str());
    close(listen_fd_);
  }
  if (lock_fd_ >= 0) close(lock_fd_);  // releases the flock
}

std::optional<HandOverConnection> PrimaryInstance::Accept() {
  const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  if (!PeerIsSameUser(fd) || !ReadHandOverText(fd, text)) {
    SendAnswer(fd, HandOverAnswer::Refused);
    close(fd);
    return std::nullopt;
  }
  return HandOverConnection(fd, std::move(text));
}

bool InstanceRunning(const std::string& folder) {
  const int fd = open((folder + kLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool taken = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return taken;
}

namespace {

// Sends `command_line` on the connection `fd` and reads the answer byte.
// 109 when the copy ends the connection without a known answer.
Result<HandOverAnswer> Exchange(int fd, const std::string& command_line) {
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kAnswerTimeout, sizeof(kAnswerTimeout));
  if (!PeerIsSameUser(fd)) return Error(ERROR_ACCESS_DENIED);
  if (Result<void> sent = WriteAll(fd, command_line.data(), command_line.size()); !sent)
    return sent.error();
  char byte = 0;
  if (shutdown(fd, SHUT_WR) == 0 && recv(fd, &byte, 1, 0) == 1) {
    switch (static_cast<HandOverAnswer>(byte)) {
      case HandOverAnswer::Accepted:
      case HandOverAnswer::Busy:
      case HandOverAnswer::Refused:
        return static_cast<HandOverAnswer>(byte);
    }
  }
  return Error(ERROR_BROKEN_PIPE);
}

}  // namespace

Result<HandOverAnswer> HandOver(const std::string& folder, const std::string& command_line) {
  if (command_line.size() > kMaxHandOverBytes) return Error(ERROR_FILENAME_EXCED_RANGE);
  const Result<int> fd = ConnectToRunningCopy(folder);
  if (!fd) return fd.error();
  const Result<HandOverAnswer> answer = Exchange(*fd, command_line);
  close(*fd);
  return answer;
}

}  // namespace plat
