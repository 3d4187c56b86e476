/*
 * Builds the recorder list from three device sources, opens a device by its id, and wraps it in a
 * Recorder handle whose shared State counts exclusive holds. Every device call goes through
 * Recorder::WithDevice, which takes the device lock for that one call unless a counted hold
 * already keeps it locked. DataWriter::Write checks the image size, then inside one WithDevice
 * call checks the medium, writes, optionally reads chosen sector ranges back to verify, and
 * reports each phase through its Progress monitor. The cancel flag is the only state another
 * thread touches, and it is cleared only when a write ends.
 */
#include "platform/disc/recorders.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/disc/burn_recorder.h"
#include "platform/disc/image_only_recorder.h"
#include "platform/disc/virtual_recorder.h"

namespace plat::disc {

// Shared by every copy of a recorder handle and the writers it was given to.
struct Recorder::State {
  explicit State(std::unique_ptr<RecorderDevice> d) : device(std::move(d)) {}
  // The last handle to go gives back a lock still held, whatever the count, so a hold never
  // outlives every copy.
  ~State() {
    if (exclusive_count > 0) device->Unlock();
  }
  std::unique_ptr<RecorderDevice> device;
  // Number of unreleased HoldExclusively calls across all copies; the device stays locked while it
  // is above zero.
  int exclusive_count = 0;
};

namespace {

// Reads `bytes` from the stream's position, fewer only at its end.
HRESULT ReadFully(IStream* stream, std::uint8_t* buffer, std::uint32_t bytes,
                  std::uint32_t* got) {
  *got = 0;
  // A stream may return fewer bytes than asked, so reads repeat; a zero-byte read means the end,
  // *got stays short and S_OK is still returned, leaving the caller to compare.
  while (*got < bytes) {
    std::uint32_t read = 0;
    const HRESULT hr = stream->Read(buffer + *got, bytes - *got, &read);
    if (FAILED(hr)) return hr;
    if (read == 0) break;
    *got += read;
  }
  return S_OK;
}

struct SectorRange {
  std::int32_t first;
  std::int32_t count;
};

// The sectors a verification reads back. Quick: the first 512 sectors (the
// volume recognition, volume descriptors, integrity sequence, first anchor
// and the start of the partition with the file set and the first entries),
// the last 16 (the closing anchor), and 32 runs of 16 spread evenly over the
// rest. Full: every sector.
std::vector<SectorRange> SectorsToVerify(int level, std::int32_t sectors) {
  if (level == kVerificationFull) return {{0, sectors}};
  constexpr std::int32_t kHead = 512, kTail = 16, kRuns = 32, kRun = 16;
  // Media of at most 512 + 16 + 32 * 16 = 1040 sectors are read whole, since the sampled runs
  // would cover nearly all of them.
  if (sectors <= kHead + kTail + kRuns * kRun) return {{0, sectors}};
  std::vector<SectorRange> ranges{{0, kHead}};
  // Each run i starts at the midpoint of its 1/32 share of this room; for 10000 sectors middle is
  // 9456, run 0 starts at 512 + 9456 / 64 = 659, run 31 at 512 + 9456 * 63 / 64 = 9820 and ends at
  // 9836, before the tail at 9984.
  const std::int64_t middle = sectors - kHead - kTail - kRun;
  // 64-bit arithmetic, since middle * 63 can pass the int32 range on large media.
  for (std::int64_t i = 0; i < kRuns; ++i)
    ranges.push_back({static_cast<std::int32_t>(kHead + middle * (2 * i + 1) / (2 * kRuns)), kRun});
  ranges.push_back({sectors - kTail, kTail});
  return ranges;
}

}  // namespace

// ---- recorder list ----

std::vector<std::string> FindRecorderIds() {
  // Order matters only for display: burn drives first, then virtual, then image-only.
  std::vector<std::string> ids = FindBurnRecorderIds();
  for (std::string& id : FindVirtualRecorderIds()) ids.push_back(std::move(id));
  for (std::string& id : ImageOnlyRecorderIds()) ids.push_back(std::move(id));
  return ids;
}

std::unique_ptr<RecorderDevice> OpenRecorderDevice(const std::string& unique_id) {
  // Prefixed ids are routed by prefix; any other id goes to the burn backend, and null from it
  // becomes DISC_E_UNKNOWN_RECORDER in Open.
  if (IsVirtualRecorderId(unique_id)) return OpenVirtualRecorder(unique_id);
  if (IsImageOnlyRecorderId(unique_id)) return OpenImageOnlyRecorder(unique_id);
  return OpenBurnRecorder(unique_id);
}

RecorderList::RecorderList() : ids_(FindRecorderIds()) {}

// ---- recorder ----

Recorder::Recorder(std::unique_ptr<RecorderDevice> device)
    : state_(device ? std::make_shared<State>(std::move(device)) : nullptr) {}

// On failure the handle keeps the device it had; on success the old State is released, which
// unlocks it if this was its last copy and a hold was counted.
HRESULT Recorder::Open(const std::string& unique_id) {
  std::unique_ptr<RecorderDevice> device = OpenRecorderDevice(unique_id);
  if (!device) return DISC_E_UNKNOWN_RECORDER;
  state_ = std::make_shared<State>(std::move(device));
  return S_OK;
}

const RecorderIdentity& Recorder::Identity() const { return state_->device->Identity(); }

// An empty handle answers false instead of failing.
bool Recorder::NeedsSettling() const {
  return state_ && state_->device->Identity().needs_settling;
}

HRESULT Recorder::Eject() {
  return WithDevice([](RecorderDevice& device) { return device.Eject(); });
}

HRESULT Recorder::Erase(bool full, EraseMonitor& monitor) {
  // Cleared first, so a message present after the call comes from this erase.
  SetLastBackEndMessage({});
  return WithDevice([&](RecorderDevice& device) { return device.Erase(full, monitor); });
}

HRESULT Recorder::HoldExclusively() {
  if (!state_) return DISC_E_NO_RECORDER;
  // Only the first hold takes the device lock; later ones just count, and a failed Lock leaves the
  // count unchanged.
  if (state_->exclusive_count == 0) {
    const HRESULT hr = state_->device->Lock();
    if (FAILED(hr)) return hr;
  }
  ++state_->exclusive_count;
  return S_OK;
}

HRESULT Recorder::ReleaseExclusive() {
  if (!state_) return DISC_E_NO_RECORDER;
  if (state_->exclusive_count == 0) return E_UNEXPECTED;
  // The lock is given back only when the last counted hold is released.
  if (--state_->exclusive_count == 0) state_->device->Unlock();
  return S_OK;
}

template <class Use>
HRESULT Recorder::WithDevice(Use&& use) const {
  // With a hold counted the device is already locked, so `use` runs directly; otherwise the lock
  // is taken just for this call, and a failure to lock returns that result without calling `use`.
  if (!state_) return DISC_E_NO_RECORDER;
  RecorderDevice& device = *state_->device;
  if (state_->exclusive_count > 0) return use(device);
  const HRESULT locked = device.Lock();
  if (FAILED(locked)) return locked;
  const HRESULT hr = use(device);
  device.Unlock();
  return hr;
}

// ---- data writer ----

// Turns the device's progress into the writer's and answers the device's
// question whether to stop.
class DataWriter::Progress final : public WriteMonitor {
 public:
  Progress(DataWriter& writer, std::int32_t sectors) : writer_(writer), sectors_(sectors) {}
  // last_written_lba is the device's start plus its sectors done; reports are dropped when no
  // receiver is set.
  void Report(const DeviceProgress& p) override {
    if (!writer_.receiver_) return;
    writer_.receiver_->OnWriteProgress(WriteProgress{p.action, sectors_, p.start_lba + p.sectors_done,
                                                     p.start_lba, p.total_buffer, p.used_buffer});
  }
  // Reports a phase of the writer itself, with sectors_done as the position and zero start and
  // buffer figures.
  void Step(int action, std::int32_t sectors_done) {
    Report(DeviceProgress{action, 0, sectors_done, 0, 0});
  }
  // Reads the flag CancelWrite sets from another thread; the device polls it between chunks.
  bool CancelRequested() const override { return writer_.cancel_.load(); }

 private:
  DataWriter& writer_;
  std::int32_t sectors_;
};

HRESULT DataWriter::SetRecorder(const Recorder& recorder) {
  if (!recorder.IsOpen()) return E_INVALIDARG;
  if (!recorder.Identity().can_write) return DISC_E_RECORDER_CANNOT_WRITE;
  // Copying the handle shares the drive and its hold count with the caller's Recorder.
  recorder_ = recorder;
  return S_OK;
}

HRESULT DataWriter::QueryMedium(MediumReport* medium) const {
  return recorder_.WithDevice([&](RecorderDevice& device) { return device.QueryMedium(medium); });
}

HRESULT DataWriter::QuerySpeeds(WriteSpeeds* speeds) const {
  return recorder_.WithDevice([&](RecorderDevice& device) { return device.QuerySpeeds(speeds); });
}

// The speed kept is the one the drive reports back, since a request (the
// fastest is 0xFFFFFFFF) is only an upper bound; a drive that reports none
// keeps the request.
HRESULT DataWriter::SetWriteSpeed(std::uint32_t sectors_per_second) {
  // Set and read-back run under one lock; a failed set leaves requested_speed_ as it was.
  return recorder_.WithDevice([&](RecorderDevice& device) {
    const HRESULT hr = device.SetWriteSpeed(sectors_per_second);
    if (FAILED(hr)) return hr;
    WriteSpeeds speeds;
    // A failed query or a current of 0 counts as no report; asking the virtual recorder for
    // 0xFFFFFFFF on a DVD reads back 676 * 8 = 5408.
    const bool reported = SUCCEEDED(device.QuerySpeeds(&speeds)) && speeds.current > 0;
    requested_speed_ = reported ? speeds.current : sectors_per_second;
    return hr;
  });
}

HRESULT DataWriter::SetVerificationLevel(int level) {
  if (level < kVerificationNone || level > kVerificationFull) return E_INVALIDARG;
  verification_level_ = level;
  return S_OK;
}

HRESULT DataWriter::Write(IStream* image) {
  if (!recorder_.IsOpen()) return DISC_E_NO_RECORDER;
  if (!image) return E_POINTER;
  // A cancel that came before the write started ends this write; the flag
  // is cleared only when the write is over.
  struct ClearCancel {
    std::atomic<bool>& flag;
    // Runs on every return below, early failures included.
    ~ClearCancel() { flag = false; }
  } clear_cancel{cancel_};
  STATSTG stat;
  HRESULT hr = image->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  // Rejects an empty image, a trailing partial sector, and counts beyond int32, since sector
  // numbers are int32 throughout; three sectors plus one byte fails the remainder check.
  if (stat.cbSize == 0 || stat.cbSize % kSectorBytes != 0 ||
      stat.cbSize / kSectorBytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    return DISC_E_BAD_IMAGE_STREAM;
  const auto sectors = static_cast<std::int32_t>(stat.cbSize / kSectorBytes);
  SetLastBackEndMessage({});

  // The medium check, write and verify all run in one WithDevice call, so the device lock is held
  // from the check to the end of verification.
  return recorder_.WithDevice([&](RecorderDevice& device) {
    Progress progress(*this, sectors);
    progress.Step(kWriteActionValidatingMedia, 0);
    MediumReport medium;
    HRESULT result = device.QueryMedium(&medium);
    if (FAILED(result)) return result;
    // Blank or overwrite-only media pass; anything else fails before any sector is written.
    if (!(medium.state & (kMediaStateBlank | kMediaStateOverwriteOnly)))
      return DISC_E_MEDIUM_NOT_BLANK;
    if (medium.free_sectors < sectors) {
      char text[96];
      std::snprintf(text, sizeof text, "the image needs %d sectors, the medium has %d free",
                    sectors, medium.free_sectors);
      SetLastBackEndMessage(text);
      return DISC_E_MEDIUM_TOO_SMALL;
    }
    // Rewound because the write must start at the image's first byte whatever position the stream
    // has.
    result = image->Seek(0, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(result)) result = device.Write(image, sectors, progress);
    if (SUCCEEDED(result) && verification_level_ != kVerificationNone)
      result = Verify(image, sectors, progress);
    if (SUCCEEDED(result)) progress.Step(kWriteActionCompleted, sectors);
    return result;
  });
}

// Reads the chosen sectors back from the medium and compares them with the
// image stream.
HRESULT DataWriter::Verify(IStream* image, std::int32_t sectors, Progress& progress) {
  constexpr std::int32_t kChunk = 32;
  std::vector<std::uint8_t> medium(kChunk * kSectorBytes), expected(kChunk * kSectorBytes);
  // Used directly because Write's WithDevice call already holds the lock.
  RecorderDevice& device = *recorder_.state_->device;
  for (const SectorRange& range : SectorsToVerify(verification_level_, sectors)) {
    for (std::int32_t done = 0; done < range.count;) {
      if (progress.CancelRequested()) return DISC_E_CANCELLED;
      const std::int32_t first = range.first + done;
      // A 16-sector run is one read; the 512-sector head takes 16 reads of 32.
      const std::int32_t count = std::min(kChunk, range.count - done);
      const std::uint32_t bytes = static_cast<std::uint32_t>(count) * kSectorBytes;
      progress.Step(kWriteActionVerifying, first);
      HRESULT hr = device.ReadSectors(first, count, medium.data());
      if (FAILED(hr)) return DISC_E_VERIFY_READ_FAILED;
      // The image is read at the same byte offset as the sectors just read from the medium.
      hr = image->Seek(static_cast<std::int64_t>(first) * kSectorBytes, STREAM_SEEK_SET, nullptr);
      std::uint32_t got = 0;
      if (SUCCEEDED(hr)) hr = ReadFully(image, expected.data(), bytes, &got);
      if (FAILED(hr)) return hr;
      // A short read means the stream holds less than Stat reported.
      if (got != bytes) return DISC_E_BAD_IMAGE_STREAM;
      if (!std::equal(expected.begin(), expected.begin() + bytes, medium.begin())) {
        const auto at = std::mismatch(expected.begin(), expected.begin() + bytes, medium.begin());
        char text[64];
        // The sector is the chunk's first plus the byte offset of the first difference divided by
        // the sector size; a difference in the third sector of a chunk at 512 names 514.
        std::snprintf(text, sizeof text, "sector %d differs from the image",
                      first + static_cast<std::int32_t>((at.first - expected.begin()) / kSectorBytes));
        SetLastBackEndMessage(text);
        return DISC_E_VERIFY_MISMATCH;
      }
      done += count;
    }
  }
  // Leaves the stream at its start again.
  return image->Seek(0, STREAM_SEEK_SET, nullptr);
}

}  // namespace plat::disc
