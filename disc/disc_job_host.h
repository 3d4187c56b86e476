#pragma once
// DiscJobHost: what the media preparation (disc_media.h) and the writing of
// the discs (disc_writer.h) ask of the disc job. CBurnDlg implements it;
// tests give a scripted host.
//
// Threads: every call comes from the job's worker, except the progress
// calls of DiscProgressTarget, which the recorder's events make on the
// thread that called Write or Erase (the worker, here).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "disc/disc_events.h"
#include "engine/job_window.h"
#include "platform/base/error.h"

namespace plat::disc {
class DataWriter;
}

namespace discjob {

// The unit the disc job's error records name.
inline constexpr std::string_view kBurnDlgPlace = "BurnDlg";

class DiscJobHost : public DiscProgressTarget {
 public:
  // The disc text (label "ディスク：") and the status text (label "状況："),
  // replaced under the job lock; the window shows them at its next tick.
  virtual void SetDiscText(const std::string& text) = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  // The window's labels refreshed now (end of a disc).
  virtual void RefreshLabels() = 0;
  virtual void EnableCancel(bool enabled) = 0;

  // A question or notice in a message box; the button pressed.
  virtual Answer Ask(const Question& question) = 0;
  // The save dialog of an image file; true with `path` chosen.
  virtual bool AskImagePath(const SaveFileRequest& request, std::string& path) = 0;
  // ReportFatalError under kBurnDlgPlace with the reporting site `site`;
  // returns `code`.
  virtual plat::HRESULT Report(plat::HRESULT code, int site, std::string_view detail) = 0;

  // The pauses of the media loop; tests answer at once.
  virtual void Pause(std::chrono::milliseconds duration) = 0;
  // The data writer of the disc being written, so that Cancel on the
  // window's thread can stop its Write; null when the write is over.
  virtual void SetActiveWriter(plat::disc::DataWriter* writer) = 0;

 protected:
  ~DiscJobHost() = default;
};

}  // namespace discjob
