/*
 * Tests whether a display server accepts connections. The display name is turned into either a
 * UNIX socket path or a TCP host and port, and a non-blocking socket is connected with a wait of
 * up to a second per address. The socket is then closed without anything being sent.
 */
#include "platform/session/display_probe.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plat {
namespace {

constexpr int kConnectTimeoutMs = 1000;

// Connects a new socket of `family` to `address`, giving up after the
// timeout; the socket is closed either way.
bool Connects(int family, const sockaddr* address, socklen_t length) {
  // Non-blocking, so connect returns EINPROGRESS at once instead of waiting the kernel's own
  // timeout.
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool connected = ::connect(fd, address, length) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    // A socket turns writable when the connect has finished, whether it worked or failed, so
    // SO_ERROR gives the result; a poll timeout returns 0 and counts as failure.
    connected = ::poll(&waiting, 1, kConnectTimeoutMs) == 1 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  ::close(fd);
  return connected;
}

// A UNIX-domain socket by path; `abstract` puts it in the abstract name
// space (a leading NUL), where X servers on Linux listen as well.
bool UnixSocketAnswers(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed address already holds the abstract name's leading NUL at sun_path[0].
  const std::size_t offset = abstract ? 1 : 0;
  // Leaves room for the leading NUL of an abstract name or the terminating NUL of a path.
  if (path.empty() || path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  // An abstract name's length counts no terminator, a path's counts its NUL: "/tmp/.X11-unix/X0"
  // (17 characters) gives offset + 1 + 17 and offset + 17 + 1.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() +
                                             (abstract ? 0 : 1));
  return Connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length);
}

bool TcpAnswers(const std::string& host, unsigned port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool answers = false;
  // Each resolved address is tried in turn until one answers, and each may take up to the timeout.
  for (const addrinfo* at = found; at && !answers; at = at->ai_next)
    answers = Connects(at->ai_family, at->ai_addr, at->ai_addrlen);
  ::freeaddrinfo(found);
  return answers;
}

}  // namespace

bool XDisplayAnswers(std::string_view display) {
  // The last colon, so a ".screen" suffix falls after the number; from_chars stops at the dot, so
  // ":0.1" reads as display 0.
  const std::size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view host = display.substr(0, colon);
  const std::string_view rest = display.substr(colon + 1);
  unsigned number = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  // Above 59535 the port 6000 + number would exceed 65535.
  if (error != std::errc() || end == rest.data() || number > 59535) return false;
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    // The abstract socket is tried first, then the file below /tmp/.X11-unix.
    return UnixSocketAnswers(path, true) || UnixSocketAnswers(path, false);
  }
  return TcpAnswers(std::string(host), 6000 + number);
}

bool WaylandDisplayAnswers(std::string_view display) {
  if (display.empty()) return false;
  if (display.front() == '/') return UnixSocketAnswers(std::string(display), false);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative name can only be resolved against an absolute runtime folder.
  if (!runtime || *runtime != '/') return false;
  return UnixSocketAnswers(std::string(runtime) + "/" + std::string(display), false);
}

}  // namespace plat
