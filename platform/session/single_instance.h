#pragma once
// One running copy of the program per user session, and the hand-over of a
// second start's command line to it.
//
// The first copy holds an exclusive flock on "orvandel.lock" and listens on
// the UNIX-domain socket "orvandel.sock", both in the session's runtime
// folder ($XDG_RUNTIME_DIR, owner-only). A second start finds the lock
// taken, connects, writes its command line and half-closes; the first copy
// answers with one byte. Each side checks the other's uid (SO_PEERCRED):
// only the same user may hand a command line over, even if the socket's
// permissions were loosened.
//
// Threads: PrimaryInstance is used by the GUI thread only (it watches
// listen_fd() and calls Accept when it is readable); HandOver runs in the
// second start's only thread.

#include <optional>
#include <string>

#include "platform/base/result.h"

namespace plat {

// Longest command line a second start may hand over (0x8000 UTF-16 units of
// the original, as UTF-8).
inline constexpr std::size_t kMaxHandOverBytes = 0x8000 * 3;

// The folder that holds the lock file and the socket: $XDG_RUNTIME_DIR when
// it is an absolute path to a folder of ours that no one else may enter,
// else /tmp/orvandel-UID, made owner-only and checked the same way; why
// not when no such folder can be had.
Result<std::string> InstanceFolder();

// What the running copy says to a hand-over.
enum class HandOverAnswer : char {
  Accepted = 'A',  // it shows its window and runs the command line
  Busy = 'B',      // its main window is disabled (a job or dialog is open)
  Refused = 'R',   // another user's process, or a malformed hand-over
};

// One hand-over received by the running copy; answer it with Answer before
// acting on the text, so that the second start is not kept waiting.
class HandOverConnection {
 public:
  HandOverConnection(int fd, std::string text) : fd_(fd), text_(std::move(text)) {}
  HandOverConnection(HandOverConnection&& other) noexcept;
  HandOverConnection& operator=(HandOverConnection&&) = delete;
  HandOverConnection(const HandOverConnection&) = delete;
  ~HandOverConnection();

  const std::string& text() const { return text_; }
  void Answer(HandOverAnswer answer);

 private:
  int fd_;
  std::string text_;
};

class PrimaryInstance {
 public:
  // Takes the instance lock and starts listening in `folder`. Fails with
  // 183 when another copy holds the lock, else with the failed call's code.
  static Result<PrimaryInstance> Claim(const std::string& folder);

  PrimaryInstance(PrimaryInstance&& other) noexcept;
  PrimaryInstance& operator=(PrimaryInstance&&) = delete;
  PrimaryInstance(const PrimaryInstance&) = delete;
  // Removes the socket and releases the lock, freeing the name for the next start.
  ~PrimaryInstance();

  // Readable when a second start waits to be accepted (non-blocking).
  int listen_fd() const { return listen_fd_; }
  // Takes one waiting second start. nullopt when none waits, or when it was
  // refused (another uid, a text that is too long or does not arrive within
  // a few seconds); a refused peer has been answered already.
  std::optional<HandOverConnection> Accept();

 private:
  PrimaryInstance(int lock_fd, int listen_fd, std::string socket_path)
      : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

  int lock_fd_;
  int listen_fd_;
  std::string socket_path_;
};

// Whether another copy holds the instance lock in `folder` (a look only:
// the lock is neither kept nor waited for).
bool InstanceRunning(const std::string& folder);

// Second start: hands `command_line` to the copy running in `folder`.
// Fails when no copy answers: none runs, it belongs to another user (5),
// the text is longer than kMaxHandOverBytes (206), or the connection ends
// without an answer (109).
Result<HandOverAnswer> HandOver(const std::string& folder, const std::string& command_line);

}  // namespace plat
