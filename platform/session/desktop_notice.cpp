/*
 * Sends one desktop notification over D-Bus with libdbus loaded at run time into a table of
 * function pointers. A private connection is opened and registered with a Hello bounded by the
 * caller's timeout. GetCapabilities then decides whether the plain or the markup body is sent, and
 * a Notify call is built and sent. Every failure ends in false, and each message is released on
 * every path.
 */
#include "platform/session/desktop_notice.h"

#include <dbus/dbus.h>

#include <cstdint>
#include <string_view>

#include "platform/base/shared_library.h"
#include "platform/text/encoding.h"

namespace plat {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// Urgency byte values of the notification specification.
constexpr unsigned char kUrgencyNormal = 1;
constexpr unsigned char kUrgencyCritical = 2;

// The libdbus functions a notice calls.
struct DBus {
  // Each field's type comes from the libdbus declaration, so a resolved pointer has exactly the
  // library's signature.
  decltype(&::dbus_error_init) error_init;
  decltype(&::dbus_error_free) error_free;
  decltype(&::dbus_connection_open_private) open_private;
  decltype(&::dbus_connection_close) close;
  decltype(&::dbus_connection_unref) connection_unref;
  decltype(&::dbus_connection_send_with_reply_and_block) call;
  decltype(&::dbus_message_new_method_call) new_method_call;
  decltype(&::dbus_message_unref) message_unref;
  decltype(&::dbus_message_iter_init_append) init_append;
  decltype(&::dbus_message_iter_append_basic) append_basic;
  decltype(&::dbus_message_iter_open_container) open_container;
  decltype(&::dbus_message_iter_close_container) close_container;
  decltype(&::dbus_message_iter_init) init_read;
  decltype(&::dbus_message_iter_get_arg_type) arg_type;
  decltype(&::dbus_message_iter_recurse) recurse;
  decltype(&::dbus_message_iter_get_basic) get_basic;
  decltype(&::dbus_message_iter_next) next;
  // Stays false unless loading completes; LoadDBus then hands out no table at all.
  bool usable = false;
};

const DBus* LoadDBus() {
  // The static is built once, on the first call, even across threads; the library is static too,
  // so the resolved pointers stay valid for the process's life. A failed load is kept as well, and
  // every later call returns null without retrying.
  static const DBus dbus = [] {
    static SharedLibrary library("libdbus-1.so.3");
    DBus api;
    library.Resolve("dbus_error_init", api.error_init);
    library.Resolve("dbus_error_free", api.error_free);
    library.Resolve("dbus_connection_open_private", api.open_private);
    library.Resolve("dbus_connection_close", api.close);
    library.Resolve("dbus_connection_unref", api.connection_unref);
    library.Resolve("dbus_connection_send_with_reply_and_block", api.call);
    library.Resolve("dbus_message_new_method_call", api.new_method_call);
    library.Resolve("dbus_message_unref", api.message_unref);
    library.Resolve("dbus_message_iter_init_append", api.init_append);
    library.Resolve("dbus_message_iter_append_basic", api.append_basic);
    library.Resolve("dbus_message_iter_open_container", api.open_container);
    library.Resolve("dbus_message_iter_close_container", api.close_container);
    library.Resolve("dbus_message_iter_init", api.init_read);
    library.Resolve("dbus_message_iter_get_arg_type", api.arg_type);
    library.Resolve("dbus_message_iter_recurse", api.recurse);
    library.Resolve("dbus_message_iter_get_basic", api.get_basic);
    library.Resolve("dbus_message_iter_next", api.next);
    api.usable = library.Complete().has_value();
    return api;
  }();
  return dbus.usable ? &dbus : nullptr;
}

// libdbus refuses a string that is not UTF-8; a file name need not be.
std::string ValidUtf8(const std::string& text) {
  if (IsValidUtf8(text)) return text;
  // Each invalid byte comes back as one mark in 0xDC80–0xDCFF and becomes one U+FFFD, so "a\xFF"
  // is sent as "a" followed by U+FFFD.
  std::u16string wide = Utf8ToUtf16(text);
  for (char16_t& c : wide)
    if (c >= 0xDC80 && c <= 0xDCFF) c = u'\uFFFD';  // the marks Utf8ToUtf16 gives invalid bytes
  return Utf16ToUtf8(wide);
}

// A private connection to one bus, closed at the end.
class Connection {
 public:
  // Connects and says Hello, the bus's first call, within `timeout_ms`
  // (dbus_bus_register would wait libdbus's 25 seconds for a bus that hangs).
  Connection(const DBus& dbus, const std::string& address, int timeout_ms) : dbus_(dbus) {
    DBusError error;
    dbus_.error_init(&error);
    // A private connection is not shared with other libdbus users; it must be closed before its
    // last unref, as Close does.
    connection_ = dbus_.open_private(address.c_str(), &error);
    // The error's text is not used; a null connection alone tells failure.
    dbus_.error_free(&error);
    if (!connection_) return;
    DBusMessage* hello = dbus_.new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
    // Call releases hello; when hello could not be made, the connection is closed just the same.
    DBusMessage* welcome = hello ? Call(hello, timeout_ms) : nullptr;
    // Any reply counts as registered; its content (the unique name) is not read.
    if (welcome) dbus_.message_unref(welcome);
    else Close();
  }
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return connection_ != nullptr; }

  // Sends `call` (which it releases) and waits for the reply; null on an
  // error reply, a closed bus or after `timeout_ms`.
  DBusMessage* Call(DBusMessage* call, int timeout_ms) {
    DBusError error;
    dbus_.error_init(&error);
    DBusMessage* reply = dbus_.call(connection_, call, timeout_ms, &error);
    dbus_.error_free(&error);
    // Released on success and on failure alike, so no caller ever unrefs a message passed here.
    dbus_.message_unref(call);
    return reply;
  }

 private:
  void Close() {
    if (!connection_) return;
    dbus_.close(connection_);
    dbus_.connection_unref(connection_);
    connection_ = nullptr;
  }

  // The table is the static from LoadDBus, so this reference never dangles.
  const DBus& dbus_;
  DBusConnection* connection_ = nullptr;
};

// Appends the arguments of Notify: (s u s s s as a{sv} i).
bool AppendNotify(const DBus& dbus, DBusMessage* call, const DesktopNotice& notice, const std::string& body) {
  const std::string application = ValidUtf8(notice.application);
  const std::string icon = ValidUtf8(notice.icon);
  const std::string summary = ValidUtf8(notice.summary);
  const std::string text = ValidUtf8(body);
  // String arguments are appended through the address of a char pointer, so the pointers live in
  // locals; the std::strings they point into outlive the appends.
  const char* application_text = application.c_str();
  const char* icon_text = icon.c_str();
  const char* summary_text = summary.c_str();
  const char* body_text = text.c_str();
  // 0 asks for a new notification, not a replacement of an earlier one.
  const dbus_uint32_t replaces_id = 0;
  const dbus_int32_t expire_timeout = -1;  // as the server likes
  const unsigned char urgency = notice.critical ? kUrgencyCritical : kUrgencyNormal;
  const char* urgency_key = "urgency";

  DBusMessageIter arguments, actions, hints, hint, value;
  dbus.init_append(call, &arguments);
  // The chain stops at the first failing append; the half-built message is then released by the
  // caller.
  return dbus.append_basic(&arguments, DBUS_TYPE_STRING, &application_text) &&
         dbus.append_basic(&arguments, DBUS_TYPE_UINT32, &replaces_id) &&
         dbus.append_basic(&arguments, DBUS_TYPE_STRING, &icon_text) &&
         dbus.append_basic(&arguments, DBUS_TYPE_STRING, &summary_text) &&
         dbus.append_basic(&arguments, DBUS_TYPE_STRING, &body_text) &&
         dbus.open_container(&arguments, DBUS_TYPE_ARRAY, "s", &actions) &&
         dbus.close_container(&arguments, &actions) &&
         dbus.open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &hints) &&
         dbus.open_container(&hints, DBUS_TYPE_DICT_ENTRY, nullptr, &hint) &&
         dbus.append_basic(&hint, DBUS_TYPE_STRING, &urgency_key) &&
         dbus.open_container(&hint, DBUS_TYPE_VARIANT, "y", &value) &&
         dbus.append_basic(&value, DBUS_TYPE_BYTE, &urgency) && dbus.close_container(&hint, &value) &&
         dbus.close_container(&hints, &hint) && dbus.close_container(&arguments, &hints) &&
         dbus.append_basic(&arguments, DBUS_TYPE_INT32, &expire_timeout);
}

// Any failure counts as no markup, so the plain body is the default.
bool ServerReadsMarkup(const DBus& dbus, Connection& bus, int timeout_ms) {
  DBusMessage* call = dbus.new_method_call(kService, kPath, kInterface, "GetCapabilities");
  if (!call) return false;
  DBusMessage* reply = bus.Call(call, timeout_ms);
  if (!reply) return false;
  bool markup = false;
  DBusMessageIter answer, capabilities;
  if (dbus.init_read(reply, &answer) && dbus.arg_type(&answer) == DBUS_TYPE_ARRAY) {
    dbus.recurse(&answer, &capabilities);
    // The loop ends at the first element that is not a string, which includes the array's end.
    for (; dbus.arg_type(&capabilities) == DBUS_TYPE_STRING; dbus.next(&capabilities)) {
      const char* capability = nullptr;
      dbus.get_basic(&capabilities, &capability);
      // The string belongs to the reply and is read only before the reply is released below.
      if (capability && std::string_view(capability) == "body-markup") markup = true;
    }
  }
  dbus.message_unref(reply);
  return markup;
}

}  // namespace

bool SendDesktopNotice(const std::string& bus_address, const DesktopNotice& notice, int timeout_ms) {
  const DBus* dbus = LoadDBus();
  if (!dbus) return false;
  Connection bus(*dbus, bus_address, timeout_ms);
  if (!bus.connected()) return false;
  // A reference into notice, which outlives this call.
  const std::string& body = ServerReadsMarkup(*dbus, bus, timeout_ms) ? notice.markup_body : notice.body;
  DBusMessage* call = dbus->new_method_call(kService, kPath, kInterface, "Notify");
  if (!call) return false;
  // Call was never reached, so the message is released here.
  if (!AppendNotify(*dbus, call, notice, body)) {
    dbus->message_unref(call);
    return false;
  }
  DBusMessage* reply = bus.Call(call, timeout_ms);
  // Call has already released the message, whatever the outcome.
  if (!reply) return false;
  dbus->message_unref(reply);
  // The notification id in the reply is not needed.
  return true;
}

}  // namespace plat
