/*
 * Maps physical media types to names and to rewritable and overwritable flags through one table,
 * and result codes to report texts through another. Other facility 0xAA codes fall back to a
 * generic recorder text, and any other code to the platform's text. The last back-end message is
 * kept per thread, so a failure on one thread does not replace another thread's message.
 */
#include "platform/disc/disc_results.h"

#include <cstdio>
#include <utility>

#include "platform/imaging/media_defaults.h"

namespace plat::disc {
namespace {

using namespace plat::imaging;

// One row per media type. Rewritable means it can be erased and written again; overwritable means
// it is written in place without erasing. Every overwritable row is also rewritable.
struct TypeRow {
  int type;
  const char* name;
  bool rewritable;
  bool overwritable;
};

constexpr TypeRow kTypes[] = {
    {kMediaCdR, "CD-R", false, false},
    {kMediaCdRw, "CD-RW", true, false},
    {kMediaDvdRam, "DVD-RAM", true, true},
    {kMediaDvdPlusR, "DVD+R", false, false},
    {kMediaDvdPlusRw, "DVD+RW", true, true},
    {kMediaDvdPlusRDualLayer, "DVD+R DL", false, false},
    {kMediaDvdDashR, "DVD-R", false, false},
    {kMediaDvdDashRw, "DVD-RW", true, false},
    {kMediaDvdDashRDualLayer, "DVD-R DL", false, false},
    {kMediaDvdPlusRwDualLayer, "DVD+RW DL", true, true},
    {kMediaBdR, "BD-R", false, false},
    {kMediaBdRe, "BD-RE", true, true},
};

// Linear search. A type missing from the table gives null, which the callers turn into "Unknown"
// or false.
const TypeRow* FindType(int type) {
  for (const TypeRow& row : kTypes)
    if (row.type == type) return &row;
  return nullptr;
}

struct CodeText {
  HRESULT code;
  const char* text;
};

constexpr CodeText kTexts[] = {
    {DISC_E_CANCELLED, "The request was cancelled."},
    {DISC_E_NO_MEDIUM, "There is no medium in the drive."},
    {DISC_E_BECOMING_READY, "The medium in the drive is becoming ready. Please wait."},
    {DISC_E_BUSY, "The drive is in use by another program."},
    {DISC_E_RECORDER_CANNOT_WRITE, "The drive cannot write media."},
    {DISC_E_CANNOT_ERASE, "The medium in the drive cannot be erased."},
    {DISC_E_NO_RECORDER, "No recorder has been given to the writer."},
    {DISC_E_MEDIUM_NOT_BLANK, "The medium in the drive is not blank and cannot be overwritten."},
    {DISC_E_MEDIUM_TOO_SMALL, "The image does not fit on the medium in the drive."},
    {DISC_E_WRITE_FAILED, "The drive failed to write the medium."},
    {DISC_E_VERIFY_MISMATCH, "Verification failed: the data read back from the medium differs from the image."},
    {DISC_E_VERIFY_READ_FAILED, "Verification failed: the written data could not be read back."},
    {DISC_E_ERASE_FAILED, "The drive failed to erase the medium."},
    {DISC_E_UNKNOWN_RECORDER, "The drive cannot be found."},
    {DISC_E_IMAGE_ONLY_DRIVE, "The drive only makes disc image files and cannot write media."},
    {DISC_E_BAD_IMAGE_STREAM, "The disc image is empty or not made of whole sectors."},
    {DISC_E_BAD_VIRTUAL_MEDIUM, "The virtual medium is malformed."},
};

// thread_local: each thread sees only the text its own last failing call set, and a new thread
// starts with an empty one.
thread_local std::string last_back_end_message;

}  // namespace

const char* MediaTypeName(int physical_type) {
  const TypeRow* row = FindType(physical_type);
  return row ? row->name : "Unknown";
}

// Exact, case-sensitive match against the names in kTypes: "DVD+R DL" gives
// kMediaDvdPlusRDualLayer, while "dvd+r dl" gives 0.
int MediaTypeFromName(const std::string& name) {
  for (const TypeRow& row : kTypes)
    if (name == row.name) return row.type;
  return 0;
}

bool IsRewritableMediaType(int physical_type) {
  const TypeRow* row = FindType(physical_type);
  return row && row->rewritable;
}

bool IsOverwritableMediaType(int physical_type) {
  const TypeRow* row = FindType(physical_type);
  return row && row->overwritable;
}

std::string DiscResultMessage(std::uint32_t code) {
  for (const CodeText& entry : kTexts)
    if (static_cast<std::uint32_t>(entry.code) == code) return entry.text;
  // Codes whose ResultFacility is 0xAA but have no text of their own show as, for example,
  // "Recorder error 0xc0aaf0ff." (%08x prints lowercase). That is 26 characters, well within the
  // 48-byte buffer.
  if (ResultFacility(code) == 0xAA) {
    char text[48];
    std::snprintf(text, sizeof text, "Recorder error 0x%08x.", code);
    return text;
  }
  return SystemMessageText(code);
}

std::string LastBackEndMessage() { return last_back_end_message; }

void SetLastBackEndMessage(std::string text) { last_back_end_message = std::move(text); }

}  // namespace plat::disc
