#pragma once
// The update check of the About box, without its window: the query to the
// maker's version-information endpoint, the parsing of its answer and the
// comparison with the running version. The About box (Qt) shows the
// outcome; keeping the logic here lets it be tested without a display.
//
// The endpoint's base address and the home page are fixed by the build and
// may be overridden in Orvandel.ini, section Orvandel, keys UpdateServer and
// HomePage (tests point them at a local server).
//
// Any thread; QueryUpdate blocks for as long as the download takes.

#include <string>
#include <string_view>

namespace tasks {

inline constexpr char kUpdateAppId[] = "orvandel";
inline constexpr char kUpdateUserAgent[] = "BrightwaterlabUpdateCheck";
// The answer is a handful of short lines; anything longer is not one.
inline constexpr std::size_t kMaxUpdateAnswerBytes = 8192;

inline constexpr char kUpdateFailedText[] = "更新サーバーと接続できませんでした。";
inline constexpr char kNewestVersionText[] = "お使いのOrvandelは最新版です。";

struct UpdateAnswer {
  std::string AppId;
  std::string Version;
  std::string Modified;
  std::string URL;
  std::string notes;  // the free lines after the empty line, each followed by "\r\n"
};

// Parses an answer: "+OK", the keys AppId=, Version=, Modified=, URL=, an
// empty line and the notes; lines end at "\n", trailing white space (a "\r"
// included) is dropped, the text ends at a NUL byte. False for a "-NG" line,
// any other line before the notes, or an answer without a Version.
bool ParseUpdateAnswer(std::string_view body, UpdateAnswer& answer);

// Compares two version texts character by character, ignoring the case of
// A to Z only ("3.10" is less than "3.9"): <0, 0 or >0.
int CompareVersionTexts(std::string_view left, std::string_view right);

std::string UpdateServer();
std::string HomePage();
// UpdateServer() + "/VersionInfo/query.php?AppId=" + the application id.
std::string UpdateQueryAddress();

// Downloads the answer through a temporary file in the system's temporary
// folder (removed afterwards, also on failure) and parses it. False on any
// failure: no connection after three attempts, a status other than 200, an
// over-long or malformed answer.
bool QueryUpdate(UpdateAnswer& answer, long timeout_seconds = 15);

// The outcome of the About box's check against the running version.
struct UpdateCheckOutcome {
  enum Kind { Failed, Newest, NewerAvailable } kind = Failed;
  std::string text;  // the message to show
  std::string url;   // NewerAvailable: the page to offer
};
UpdateCheckOutcome CheckForUpdate(std::string_view running_version, long timeout_seconds = 15);

// Whether `url` may be handed to the desktop's browser: http and https only.
bool IsWebAddress(std::string_view url);

}  // namespace tasks
