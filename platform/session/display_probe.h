#pragma once
// Whether a desktop display answers. A DISPLAY or WAYLAND_DISPLAY variable
// alone proves nothing: a systemd user unit or an ssh session may have
// imported one whose server is long gone, and a program that opens windows
// on it ends in an abort instead of running the task. So the display's
// socket is connected to (and closed again at once).

#include <string_view>

namespace plat {

// An X display name ("[host]:number[.screen]"): true when its server
// accepts a connection -- the local socket for an empty host or "unix",
// TCP port 6000 + number otherwise, waiting at most about a second.
bool XDisplayAnswers(std::string_view display);

// A Wayland display name (a socket name below $XDG_RUNTIME_DIR, or an
// absolute path): true when its compositor accepts a connection.
bool WaylandDisplayAnswers(std::string_view display);

}  // namespace plat
