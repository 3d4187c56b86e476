#pragma once
// What a backup job's worker asks of the window that shows the job. Every
// request is synchronous: a call returns when the window has done it (and,
// for a question, when the user has answered). Implementations: the Qt
// dialog, the console front end, and scripted windows in tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Catalog;

// A question (or a plain notice) put to the user, and the button pressed.
// The windows map these to their own buttons and icons: a Qt message box, keys
// typed on a terminal, or the answers a test scripted.
enum class Buttons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class Icon { None, Error, Question, Warning, Information };
enum class Answer { Ok, Cancel, Abort, Retry, Ignore, Yes, No };

struct Question {
  std::string text;  // lines separated by "\r\n"
  Buttons buttons = Buttons::Ok;
  Icon icon = Icon::None;
};

// Progress state codes given in place of a range.
inline constexpr int kProgressNone = 0;
inline constexpr int kProgressPaused = -1;
inline constexpr int kProgressError = -2;
inline constexpr int kProgressIndeterminate = -3;

// The file list confirmation: what the user sees before the executing pass.
struct FileListRequest {
  Catalog& catalog;
  std::int64_t selected_bytes;  // the selection's total size
};

// The save dialog of a disc image.
struct SaveFileRequest {
  std::string default_extension;
  std::string title;
  // Filter pairs (description, pattern); the last one starts selected.
  std::vector<std::pair<std::string, std::string>> filters;
};

class JobWindow {
 public:
  virtual ~JobWindow() = default;

  // Main bar and taskbar: a positive range shows position of range; 0 and
  // the negative codes above show a state.
  virtual void SetProgress(int position, int range) = 0;
  // Switches the main bar to a moving marquee and back, while a pass runs.
  virtual void SetMarquee(bool on) = 0;
  // Shows the question and returns the button pressed.
  virtual Answer Ask(const Question& question) = 0;
  // The file list of a listing-only pass: true to continue, false to stop.
  virtual bool ConfirmFileList(const FileListRequest& request) = 0;
  // Asks for a file to save; `path` holds the proposal and receives the
  // choice. True when a path was chosen.
  virtual bool SaveFile(const SaveFileRequest& request, std::string& path) = 0;

  // Disc job: elapsed and expected seconds of the current write or erase.
  virtual void SetTimes(int elapsed_seconds, int expected_seconds) = 0;
  // Disc job: files done of files found.
  virtual void SetOverallProgress(std::int64_t position, std::int64_t range) = 0;
  // Disc job: the recorder's buffer fill.
  virtual void SetBufferProgress(std::int64_t used, std::int64_t total) = 0;
  virtual void EnableCancel(bool enabled) = 0;
  // Shows the job's status texts again now instead of at the next tick; the
  // window reads them from its job (under the job's lock).
  virtual void RefreshLabels() = 0;

  // The program's main window is kept out of sight while a job runs (a
  // front end without one has nothing to do).
  virtual void HideMainWindow() {}
  virtual void ShowMainWindow() {}
};
