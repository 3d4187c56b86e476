#pragma once
// The recorders the disc job talks to, shaped like the system disc-writing
// objects it was written against:
//
//   DiscMaster2       the list of recorders, by unique id
//   DiscRecorder2     one drive: names, eject, exclusive access
//   DiscFormat2Data   the data writer: medium state and figures, write
//                     speed, Write of an image stream with progress events,
//                     verification, CancelWrite
//   DiscFormat2Erase  the eraser: EraseMedia with progress events
//
// The recorder list holds, in this order: the drives libburn finds (and the
// file of ORVANDEL_STDIO_RECORDER as a libburn "stdio:" drive), the virtual
// recorders of ORVANDEL_VIRTUAL_RECORDER (virtual_recorder.h), and one
// image-only drive per common medium (image_only_recorder.h).
//
// Objects are handles: copies share one drive, and the drive, with any
// exclusive access still held, is given back when the last copy goes. Each
// object is used by one thread, except CancelWrite, which another thread
// calls while Write runs. Progress events arrive on the thread that called
// Write or EraseMedia.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/stream.h"
#include "platform/disc/disc_results.h"
#include "platform/disc/recorder_device.h"

namespace plat::disc {

class DiscMaster2 {
 public:
  // Looks for the recorders now.
  DiscMaster2();
  HRESULT get_Count(std::int32_t* count) const;
  HRESULT get_Item(std::int32_t index, std::string* unique_id) const;

 private:
  std::vector<std::string> ids_;
};

class DiscRecorder2 {
 public:
  DiscRecorder2() = default;
  // Opens the recorder of `unique_id` (DISC_E_UNKNOWN_RECORDER for none).
  HRESULT InitializeDiscRecorder(const std::string& unique_id);
  // Uses `device` as the recorder: how tests hand over a virtual recorder.
  explicit DiscRecorder2(std::unique_ptr<RecorderDevice> device);

  HRESULT get_ActiveDiscRecorder(std::string* unique_id) const;
  // The device node ("/dev/sr0"; RecorderIdentity::device_path), empty for
  // a drive without one.
  HRESULT get_DevicePath(std::string* path) const;
  HRESULT get_VendorId(std::string* vendor) const;
  HRESULT get_ProductId(std::string* product) const;
  HRESULT get_VolumePathNames(std::vector<std::string>* paths) const;
  // True for a drive to be given a moment before each look at its medium.
  bool NeedsSettling() const;

  // Media change notification: the desktop cannot open a drive that is held
  // (libburn opens it exclusively), so these only record the request.
  HRESULT DisableMcn();
  HRESULT EnableMcn();
  HRESULT EjectMedia();

  // Holds the drive against every other program and process until released
  // (counted: each acquire needs its release). DISC_E_BUSY while another
  // holds it. `force` asks for nothing more here: no holder is ever pushed
  // aside. The client name is kept for the holder's lock file.
  HRESULT AcquireExclusiveAccess(bool force, const std::string& client_name);
  HRESULT ReleaseExclusiveAccess();

  bool IsInitialized() const { return state_ != nullptr; }

 private:
  friend class DiscFormat2Data;
  friend class DiscFormat2Erase;
  struct State;
  // Runs `use` on the device with exclusive access, taking it for the call
  // when this recorder does not hold it.
  template <class Use>
  HRESULT WithDevice(Use&& use) const;

  std::shared_ptr<State> state_;
};

// The progress arguments of a write event.
class DiscFormat2DataEventArgs {
 public:
  DiscFormat2DataEventArgs(int action, std::int32_t sector_count, std::int32_t last_written_lba,
                           std::int32_t start_lba, std::uint32_t total_buffer,
                           std::uint32_t used_buffer)
      : action_(action), sector_count_(sector_count), last_written_lba_(last_written_lba),
        start_lba_(start_lba), total_buffer_(total_buffer), used_buffer_(used_buffer) {}
  HRESULT get_CurrentAction(int* action) const;
  HRESULT get_SectorCount(std::int32_t* sectors) const;
  HRESULT get_LastWrittenLba(std::int32_t* lba) const;
  HRESULT get_StartLba(std::int32_t* lba) const;
  HRESULT get_TotalSystemBuffer(std::uint32_t* bytes) const;
  HRESULT get_UsedSystemBuffer(std::uint32_t* bytes) const;

 private:
  int action_;
  std::int32_t sector_count_;
  std::int32_t last_written_lba_;
  std::int32_t start_lba_;
  std::uint32_t total_buffer_;
  std::uint32_t used_buffer_;
};

class DiscFormat2Data;
class DiscFormat2Erase;

// Receivers of progress events (the job's write and erase events).
class DiscFormat2DataEvents {
 public:
  virtual void Update(DiscFormat2Data& sender, const DiscFormat2DataEventArgs& progress) = 0;

 protected:
  ~DiscFormat2DataEvents() = default;
};

class DiscFormat2EraseEvents {
 public:
  virtual void Update(DiscFormat2Erase& sender, std::int32_t elapsed_seconds,
                      std::int32_t expected_seconds) = 0;

 protected:
  ~DiscFormat2EraseEvents() = default;
};

// The one receiver a writer or eraser reports to (its connection point).
template <class Events>
class EventConnection {
 public:
  // The cookie given is 1; E_UNEXPECTED while a receiver is connected.
  HRESULT Advise(Events* events, std::uint32_t* cookie) {
    if (!events || !cookie) return E_POINTER;
    if (events_) return E_UNEXPECTED;
    events_ = events;
    *cookie = 1;
    return S_OK;
  }
  HRESULT Unadvise(std::uint32_t cookie) {
    if (cookie != 1 || !events_) return E_INVALIDARG;
    events_ = nullptr;
    return S_OK;
  }
  Events* Receiver() const { return events_; }

 private:
  Events* events_ = nullptr;
};

class DiscFormat2Data {
 public:
  // DISC_E_RECORDER_CANNOT_WRITE for a drive that cannot write (the
  // recorder is then not taken).
  HRESULT put_Recorder(const DiscRecorder2& recorder);
  HRESULT get_Recorder(DiscRecorder2* recorder) const;

  // The state bits, or DISC_E_NO_MEDIUM, _BECOMING_READY, _BUSY.
  HRESULT get_CurrentMediaStatus(std::uint32_t* state) const;
  HRESULT get_CurrentPhysicalMediaType(int* type) const;
  HRESULT get_FreeSectorsOnMedia(std::int32_t* sectors) const;
  HRESULT get_TotalSectorsOnMedia(std::int32_t* sectors) const;
  // Buffer-underrun-free recording is always asked for: false.
  HRESULT get_BufferUnderrunFreeDisabled(bool* disabled) const;
  HRESULT get_CurrentWriteSpeed(std::int32_t* sectors_per_second) const;
  HRESULT get_SupportedWriteSpeeds(std::vector<std::int32_t>* sectors_per_second) const;
  HRESULT get_RequestedWriteSpeed(std::int32_t* sectors_per_second) const;
  // 0xFFFFFFFF asks for the drive's fastest speed.
  HRESULT SetWriteSpeed(std::uint32_t sectors_per_second, bool pure_cav);

  HRESULT put_ClientName(const std::string& name);
  HRESULT get_ClientName(std::string* name) const;
  // Every write closes the medium: the session is always the last one.
  HRESULT put_ForceMediaToBeClosed(bool close);
  HRESULT get_ForceMediaToBeClosed(bool* close) const;
  // kVerificationNone, _Quick or _Full (E_INVALIDARG otherwise).
  HRESULT put_BurnVerificationLevel(int level);
  HRESULT get_BurnVerificationLevel(int* level) const;

  HRESULT Advise(DiscFormat2DataEvents* events, std::uint32_t* cookie) {
    return events_.Advise(events, cookie);
  }
  HRESULT Unadvise(std::uint32_t cookie) { return events_.Unadvise(cookie); }

  // Writes the whole stream (from its start, whole sectors) as one closed
  // session, then verifies it at the chosen level, and returns when done.
  // A medium that is not blank (nor overwritable) or has fewer free sectors
  // than the image fails before anything is written. DISC_E_CANCELLED after
  // CancelWrite; DISC_E_VERIFY_MISMATCH when the read-back differs.
  HRESULT Write(IStream* image);
  // Ends a running Write with DISC_E_CANCELLED, or the next one when none
  // runs yet; any thread.
  HRESULT CancelWrite();

 private:
  class Progress;
  HRESULT LookAtMedium(MediumReport* medium) const;
  HRESULT Verify(IStream* image, std::int32_t sectors, Progress& progress);

  DiscRecorder2 recorder_;
  std::string client_name_;
  bool force_close_ = true;
  int verification_level_ = kVerificationNone;
  std::uint32_t requested_speed_ = 0xFFFFFFFF;
  EventConnection<DiscFormat2DataEvents> events_;
  std::atomic<bool> cancel_{false};
};

class DiscFormat2Erase {
 public:
  HRESULT put_Recorder(const DiscRecorder2& recorder);
  HRESULT put_ClientName(const std::string& name);
  HRESULT put_FullErase(bool full);
  HRESULT get_FullErase(bool* full) const;
  HRESULT Advise(DiscFormat2EraseEvents* events, std::uint32_t* cookie) {
    return events_.Advise(events, cookie);
  }
  HRESULT Unadvise(std::uint32_t cookie) { return events_.Unadvise(cookie); }
  // Blanks (or formats) the medium; DISC_E_CANNOT_ERASE for a medium that
  // cannot be erased. Returns when done.
  HRESULT EraseMedia();

 private:
  DiscRecorder2 recorder_;
  std::string client_name_;
  bool full_ = false;
  EventConnection<DiscFormat2EraseEvents> events_;
};

// The unique ids of every recorder, in list order (DiscMaster2 uses it).
std::vector<std::string> FindRecorderIds();
// The device of a unique id from FindRecorderIds or a libburn address;
// null when there is none.
std::unique_ptr<RecorderDevice> OpenRecorderDevice(const std::string& unique_id);

}  // namespace plat::disc
