#pragma once
// The recorders the disc job talks to:
//
//   RecorderList  the unique ids of every recorder, found when it is made
//   Recorder      one drive: its identity, eject, exclusive access, erase
//   DataWriter    writes an image stream to the medium of a recorder as one
//                 closed session, with progress, verification and cancel;
//                 reports the medium's state and figures and the speeds
//
// The recorder list holds, in this order: the drives libburn finds (and the
// file of ORVANDEL_STDIO_RECORDER as a libburn "stdio:" drive), the virtual
// recorders of ORVANDEL_VIRTUAL_RECORDER (virtual_recorder.h), and one
// image-only drive per common medium (image_only_recorder.h).
//
// A Recorder is a handle: copies share one drive, and the drive, with any
// exclusive access still held, is given back when the last copy goes. Each
// object is used by one thread, except DataWriter::CancelWrite, which
// another thread calls while Write runs. Progress arrives on the thread
// that called Write or Erase.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/stream.h"
#include "platform/disc/disc_results.h"
#include "platform/disc/recorder_device.h"

namespace plat::disc {

class RecorderList {
 public:
  // Looks for the recorders now.
  RecorderList();
  const std::vector<std::string>& Ids() const { return ids_; }

 private:
  std::vector<std::string> ids_;
};

class Recorder {
 public:
  // A handle without a drive: every call but Open fails with
  // DISC_E_NO_RECORDER.
  Recorder() = default;
  // Uses `device` as the recorder: how tests hand over a virtual recorder.
  explicit Recorder(std::unique_ptr<RecorderDevice> device);
  // Opens the recorder of `unique_id` (DISC_E_UNKNOWN_RECORDER for none).
  HRESULT Open(const std::string& unique_id);
  bool IsOpen() const { return state_ != nullptr; }

  // Who the drive is; only for an open recorder.
  const RecorderIdentity& Identity() const;
  // True for a drive to be given a moment before each look at its medium.
  bool NeedsSettling() const;

  HRESULT Eject();
  // Blanks (or, `full`, formats) the medium and returns when done;
  // DISC_E_CANNOT_ERASE for a medium that cannot be erased. Progress goes to
  // `monitor` on this thread.
  HRESULT Erase(bool full, EraseMonitor& monitor);

  // Holds the drive against every other program and process until released
  // (counted: each hold needs its release). DISC_E_BUSY while another holds
  // it; no holder is ever pushed aside. E_UNEXPECTED for a release without
  // a hold.
  HRESULT HoldExclusively();
  HRESULT ReleaseExclusive();

 private:
  friend class DataWriter;
  struct State;
  // Runs `use` on the device with exclusive access, taking it for the call
  // when this recorder does not hold it.
  template <class Use>
  HRESULT WithDevice(Use&& use) const;

  std::shared_ptr<State> state_;
};

// Where a write stands.
struct WriteProgress {
  int action = 0;                      // kWriteAction*
  std::int32_t sector_count = 0;       // sectors of the whole image
  std::int32_t last_written_lba = 0;
  std::int32_t start_lba = 0;
  std::uint32_t total_buffer = 0;      // bytes
  std::uint32_t used_buffer = 0;       // bytes
};

// The receiver of a writer's progress (the job's write events).
class WriteProgressReceiver {
 public:
  virtual void OnWriteProgress(const WriteProgress& progress) = 0;

 protected:
  ~WriteProgressReceiver() = default;
};

class DataWriter {
 public:
  // DISC_E_RECORDER_CANNOT_WRITE for a drive that cannot write, and
  // E_INVALIDARG for a recorder that is not open (the recorder is then not
  // taken, and every later call fails with DISC_E_NO_RECORDER).
  HRESULT SetRecorder(const Recorder& recorder);

  // The medium's state bits, type and figures, or DISC_E_NO_MEDIUM,
  // _BECOMING_READY, _BUSY. Each call looks at the medium afresh.
  HRESULT QueryMedium(MediumReport* medium) const;
  HRESULT QuerySpeeds(WriteSpeeds* speeds) const;
  // The speed asked for last, as the drive settled on it; 0xFFFFFFFF (the
  // fastest) until SetWriteSpeed.
  std::uint32_t RequestedWriteSpeed() const { return requested_speed_; }
  // 0xFFFFFFFF asks for the drive's fastest speed.
  HRESULT SetWriteSpeed(std::uint32_t sectors_per_second);

  // kVerificationNone, _Quick or _Full (E_INVALIDARG otherwise).
  HRESULT SetVerificationLevel(int level);
  // Null for none; the receiver must outlive the writes it is set for.
  void SetProgressReceiver(WriteProgressReceiver* receiver) { receiver_ = receiver; }

  // Writes the whole stream (from its start, whole sectors) as one closed
  // session, then verifies it at the chosen level, and returns when done.
  // A medium that is not blank (nor overwritable) or has fewer free sectors
  // than the image fails before anything is written. DISC_E_CANCELLED after
  // CancelWrite; DISC_E_VERIFY_MISMATCH when the read-back differs.
  HRESULT Write(IStream* image);
  // Ends a running Write with DISC_E_CANCELLED, or the next one when none
  // runs yet; any thread.
  void CancelWrite() { cancel_ = true; }

 private:
  class Progress;
  HRESULT Verify(IStream* image, std::int32_t sectors, Progress& progress);

  Recorder recorder_;
  int verification_level_ = kVerificationNone;
  std::uint32_t requested_speed_ = 0xFFFFFFFF;
  WriteProgressReceiver* receiver_ = nullptr;
  std::atomic<bool> cancel_{false};
};

// The unique ids of every recorder, in list order (RecorderList uses it).
std::vector<std::string> FindRecorderIds();
// The device of a unique id from FindRecorderIds or a libburn address;
// null when there is none.
std::unique_ptr<RecorderDevice> OpenRecorderDevice(const std::string& unique_id);

}  // namespace plat::disc
