#pragma once
// One org.freedesktop.Notifications Notify call on a session bus, spoken
// through libdbus opened on the first notice (a run that needs none never
// loads it). The caller decides what to say; this only delivers it, with
// every call bounded in time, and never fails other than by answering false.
//
// Any thread; each call opens and closes its own private connection.

#include <string>

namespace plat {

struct DesktopNotice {
  std::string application;  // the app_name argument
  std::string icon;         // an icon name of the desktop's theme
  std::string summary;
  std::string body;         // plain text
  std::string markup_body;  // the same for servers that read the body as markup
  bool critical = false;    // urgency 2, else 1 (normal)
};

// Sends `notice` over the bus at `bus_address` (DBUS_SESSION_BUS_ADDRESS
// form); true when a notification server accepted it. Each of the two calls
// (GetCapabilities, Notify) waits at most `timeout_ms`. Text that is not
// valid UTF-8 (a file name) is sent with U+FFFD for each invalid byte.
bool SendDesktopNotice(const std::string& bus_address, const DesktopNotice& notice, int timeout_ms);

}  // namespace plat
