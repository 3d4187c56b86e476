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
struct DiscRecorder2::State {
  explicit State(std::unique_ptr<RecorderDevice> d) : device(std::move(d)) {}
  ~State() {
    if (exclusive_count > 0) device->Unlock();
  }
  std::unique_ptr<RecorderDevice> device;
  int exclusive_count = 0;
  bool mcn_disabled = false;
  std::string client_name;
};

namespace {

template <class T>
HRESULT Give(T* out, T value) {
  if (!out) return E_POINTER;
  *out = std::move(value);
  return S_OK;
}

std::int32_t ToInt32(std::uint32_t value) {
  return static_cast<std::int32_t>(
      std::min<std::uint32_t>(value, std::numeric_limits<std::int32_t>::max()));
}

// Reads `bytes` from the stream's position, fewer only at its end.
HRESULT ReadFully(IStream* stream, std::uint8_t* buffer, std::uint32_t bytes,
                  std::uint32_t* got) {
  *got = 0;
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
  if (sectors <= kHead + kTail + kRuns * kRun) return {{0, sectors}};
  std::vector<SectorRange> ranges{{0, kHead}};
  const std::int64_t middle = sectors - kHead - kTail - kRun;
  for (std::int64_t i = 0; i < kRuns; ++i)
    ranges.push_back({static_cast<std::int32_t>(kHead + middle * (2 * i + 1) / (2 * kRuns)), kRun});
  ranges.push_back({sectors - kTail, kTail});
  return ranges;
}

}  // namespace

// ---- recorder list ----

std::vector<std::string> FindRecorderIds() {
  std::vector<std::string> ids = FindBurnRecorderIds();
  for (std::string& id : FindVirtualRecorderIds()) ids.push_back(std::move(id));
  for (std::string& id : ImageOnlyRecorderIds()) ids.push_back(std::move(id));
  return ids;
}

std::unique_ptr<RecorderDevice> OpenRecorderDevice(const std::string& unique_id) {
  if (IsVirtualRecorderId(unique_id)) return OpenVirtualRecorder(unique_id);
  if (IsImageOnlyRecorderId(unique_id)) return OpenImageOnlyRecorder(unique_id);
  return OpenBurnRecorder(unique_id);
}

DiscMaster2::DiscMaster2() : ids_(FindRecorderIds()) {}

HRESULT DiscMaster2::get_Count(std::int32_t* count) const {
  return Give(count, static_cast<std::int32_t>(ids_.size()));
}

HRESULT DiscMaster2::get_Item(std::int32_t index, std::string* unique_id) const {
  if (index < 0 || static_cast<std::size_t>(index) >= ids_.size()) return E_INVALIDARG;
  return Give(unique_id, ids_[static_cast<std::size_t>(index)]);
}

// ---- recorder ----

DiscRecorder2::DiscRecorder2(std::unique_ptr<RecorderDevice> device)
    : state_(device ? std::make_shared<State>(std::move(device)) : nullptr) {}

HRESULT DiscRecorder2::InitializeDiscRecorder(const std::string& unique_id) {
  std::unique_ptr<RecorderDevice> device = OpenRecorderDevice(unique_id);
  if (!device) return DISC_E_UNKNOWN_RECORDER;
  state_ = std::make_shared<State>(std::move(device));
  return S_OK;
}

HRESULT DiscRecorder2::get_ActiveDiscRecorder(std::string* unique_id) const {
  if (!state_) return DISC_E_NO_RECORDER;
  return Give(unique_id, state_->device->Identity().unique_id);
}

HRESULT DiscRecorder2::get_DevicePath(std::string* path) const {
  if (!state_) return DISC_E_NO_RECORDER;
  return Give(path, state_->device->Identity().device_path);
}

HRESULT DiscRecorder2::get_VendorId(std::string* vendor) const {
  if (!state_) return DISC_E_NO_RECORDER;
  return Give(vendor, state_->device->Identity().vendor_id);
}

HRESULT DiscRecorder2::get_ProductId(std::string* product) const {
  if (!state_) return DISC_E_NO_RECORDER;
  return Give(product, state_->device->Identity().product_id);
}

bool DiscRecorder2::NeedsSettling() const {
  return state_ && state_->device->Identity().needs_settling;
}

HRESULT DiscRecorder2::get_VolumePathNames(std::vector<std::string>* paths) const {
  if (!state_) return DISC_E_NO_RECORDER;
  return Give(paths, state_->device->Identity().volume_path_names);
}

HRESULT DiscRecorder2::DisableMcn() {
  if (!state_) return DISC_E_NO_RECORDER;
  state_->mcn_disabled = true;
  return S_OK;
}

HRESULT DiscRecorder2::EnableMcn() {
  if (!state_) return DISC_E_NO_RECORDER;
  state_->mcn_disabled = false;
  return S_OK;
}

HRESULT DiscRecorder2::EjectMedia() {
  return WithDevice([](RecorderDevice& device) { return device.Eject(); });
}

HRESULT DiscRecorder2::AcquireExclusiveAccess(bool /*force*/, const std::string& client_name) {
  if (!state_) return DISC_E_NO_RECORDER;
  if (state_->exclusive_count == 0) {
    const HRESULT hr = state_->device->Lock();
    if (FAILED(hr)) return hr;
    state_->client_name = client_name;
  }
  ++state_->exclusive_count;
  return S_OK;
}

HRESULT DiscRecorder2::ReleaseExclusiveAccess() {
  if (!state_) return DISC_E_NO_RECORDER;
  if (state_->exclusive_count == 0) return E_UNEXPECTED;
  if (--state_->exclusive_count == 0) state_->device->Unlock();
  return S_OK;
}

template <class Use>
HRESULT DiscRecorder2::WithDevice(Use&& use) const {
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

HRESULT DiscFormat2DataEventArgs::get_CurrentAction(int* action) const {
  return Give(action, action_);
}
HRESULT DiscFormat2DataEventArgs::get_SectorCount(std::int32_t* sectors) const {
  return Give(sectors, sector_count_);
}
HRESULT DiscFormat2DataEventArgs::get_LastWrittenLba(std::int32_t* lba) const {
  return Give(lba, last_written_lba_);
}
HRESULT DiscFormat2DataEventArgs::get_StartLba(std::int32_t* lba) const {
  return Give(lba, start_lba_);
}
HRESULT DiscFormat2DataEventArgs::get_TotalSystemBuffer(std::uint32_t* bytes) const {
  return Give(bytes, total_buffer_);
}
HRESULT DiscFormat2DataEventArgs::get_UsedSystemBuffer(std::uint32_t* bytes) const {
  return Give(bytes, used_buffer_);
}

// Turns the device's progress into write events and answers its question
// whether to stop.
class DiscFormat2Data::Progress final : public WriteMonitor {
 public:
  Progress(DiscFormat2Data& writer, std::int32_t sectors) : writer_(writer), sectors_(sectors) {}
  void Report(const DeviceProgress& p) override {
    DiscFormat2DataEvents* events = writer_.events_.Receiver();
    if (!events) return;
    const DiscFormat2DataEventArgs args(p.action, sectors_, p.start_lba + p.sectors_done,
                                        p.start_lba, p.total_buffer, p.used_buffer);
    events->Update(writer_, args);
  }
  void Step(int action, std::int32_t sectors_done) {
    Report(DeviceProgress{action, 0, sectors_done, 0, 0});
  }
  bool CancelRequested() const override { return writer_.cancel_.load(); }

 private:
  DiscFormat2Data& writer_;
  std::int32_t sectors_;
};

HRESULT DiscFormat2Data::put_Recorder(const DiscRecorder2& recorder) {
  if (!recorder.IsInitialized()) return E_INVALIDARG;
  if (!recorder.state_->device->Identity().can_write) return DISC_E_RECORDER_CANNOT_WRITE;
  recorder_ = recorder;
  return S_OK;
}

HRESULT DiscFormat2Data::get_Recorder(DiscRecorder2* recorder) const {
  if (!recorder_.IsInitialized()) return DISC_E_NO_RECORDER;
  return Give(recorder, recorder_);
}

HRESULT DiscFormat2Data::LookAtMedium(MediumReport* medium) const {
  return recorder_.WithDevice([&](RecorderDevice& device) { return device.QueryMedium(medium); });
}

HRESULT DiscFormat2Data::get_CurrentMediaStatus(std::uint32_t* state) const {
  if (!state) return E_POINTER;
  MediumReport medium;
  const HRESULT hr = LookAtMedium(&medium);
  if (SUCCEEDED(hr)) *state = medium.state;
  return hr;
}

HRESULT DiscFormat2Data::get_CurrentPhysicalMediaType(int* type) const {
  if (!type) return E_POINTER;
  MediumReport medium;
  const HRESULT hr = LookAtMedium(&medium);
  if (SUCCEEDED(hr)) *type = medium.physical_type;
  return hr;
}

HRESULT DiscFormat2Data::get_FreeSectorsOnMedia(std::int32_t* sectors) const {
  if (!sectors) return E_POINTER;
  MediumReport medium;
  const HRESULT hr = LookAtMedium(&medium);
  if (SUCCEEDED(hr)) *sectors = medium.free_sectors;
  return hr;
}

HRESULT DiscFormat2Data::get_TotalSectorsOnMedia(std::int32_t* sectors) const {
  if (!sectors) return E_POINTER;
  MediumReport medium;
  const HRESULT hr = LookAtMedium(&medium);
  if (SUCCEEDED(hr)) *sectors = medium.total_sectors;
  return hr;
}

HRESULT DiscFormat2Data::get_BufferUnderrunFreeDisabled(bool* disabled) const {
  if (!recorder_.IsInitialized()) return DISC_E_NO_RECORDER;
  return Give(disabled, false);
}

HRESULT DiscFormat2Data::get_CurrentWriteSpeed(std::int32_t* sectors_per_second) const {
  if (!sectors_per_second) return E_POINTER;
  return recorder_.WithDevice([&](RecorderDevice& device) {
    WriteSpeeds speeds;
    const HRESULT hr = device.QuerySpeeds(&speeds);
    if (SUCCEEDED(hr)) *sectors_per_second = ToInt32(speeds.current);
    return hr;
  });
}

HRESULT DiscFormat2Data::get_SupportedWriteSpeeds(
    std::vector<std::int32_t>* sectors_per_second) const {
  if (!sectors_per_second) return E_POINTER;
  return recorder_.WithDevice([&](RecorderDevice& device) {
    WriteSpeeds speeds;
    const HRESULT hr = device.QuerySpeeds(&speeds);
    if (FAILED(hr)) return hr;
    sectors_per_second->clear();
    for (std::uint32_t speed : speeds.supported) sectors_per_second->push_back(ToInt32(speed));
    return hr;
  });
}

HRESULT DiscFormat2Data::get_RequestedWriteSpeed(std::int32_t* sectors_per_second) const {
  if (!sectors_per_second) return E_POINTER;
  if (!recorder_.IsInitialized()) return DISC_E_NO_RECORDER;
  *sectors_per_second = ToInt32(requested_speed_);
  return S_OK;
}

// The speed kept is the one the drive reports back, since a request (the
// fastest is 0xFFFFFFFF) is only an upper bound; a drive that reports none
// keeps the request.
HRESULT DiscFormat2Data::SetWriteSpeed(std::uint32_t sectors_per_second, bool /*pure_cav*/) {
  return recorder_.WithDevice([&](RecorderDevice& device) {
    const HRESULT hr = device.SetWriteSpeed(sectors_per_second);
    if (FAILED(hr)) return hr;
    WriteSpeeds speeds;
    const bool reported = SUCCEEDED(device.QuerySpeeds(&speeds)) && speeds.current > 0;
    requested_speed_ = reported ? speeds.current : sectors_per_second;
    return hr;
  });
}

HRESULT DiscFormat2Data::put_ClientName(const std::string& name) {
  client_name_ = name;
  return S_OK;
}
HRESULT DiscFormat2Data::get_ClientName(std::string* name) const { return Give(name, client_name_); }

HRESULT DiscFormat2Data::put_ForceMediaToBeClosed(bool close) {
  force_close_ = close;
  return S_OK;
}
HRESULT DiscFormat2Data::get_ForceMediaToBeClosed(bool* close) const {
  return Give(close, force_close_);
}

HRESULT DiscFormat2Data::put_BurnVerificationLevel(int level) {
  if (level < kVerificationNone || level > kVerificationFull) return E_INVALIDARG;
  verification_level_ = level;
  return S_OK;
}
HRESULT DiscFormat2Data::get_BurnVerificationLevel(int* level) const {
  return Give(level, verification_level_);
}

HRESULT DiscFormat2Data::CancelWrite() {
  cancel_ = true;
  return S_OK;
}

HRESULT DiscFormat2Data::Write(IStream* image) {
  if (!recorder_.IsInitialized()) return DISC_E_NO_RECORDER;
  if (!image) return E_POINTER;
  // A cancel that came before the write started ends this write; the flag
  // is cleared only when the write is over.
  struct ClearCancel {
    std::atomic<bool>& flag;
    ~ClearCancel() { flag = false; }
  } clear_cancel{cancel_};
  STATSTG stat;
  HRESULT hr = image->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  if (stat.cbSize == 0 || stat.cbSize % kSectorBytes != 0 ||
      stat.cbSize / kSectorBytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    return DISC_E_BAD_IMAGE_STREAM;
  const auto sectors = static_cast<std::int32_t>(stat.cbSize / kSectorBytes);
  SetLastBackEndMessage({});

  return recorder_.WithDevice([&](RecorderDevice& device) {
    Progress progress(*this, sectors);
    progress.Step(kWriteActionValidatingMedia, 0);
    MediumReport medium;
    HRESULT result = device.QueryMedium(&medium);
    if (FAILED(result)) return result;
    if (!(medium.state & (kMediaStateBlank | kMediaStateOverwriteOnly)))
      return DISC_E_MEDIUM_NOT_BLANK;
    if (medium.free_sectors < sectors) {
      char text[96];
      std::snprintf(text, sizeof text, "the image needs %d sectors, the medium has %d free",
                    sectors, medium.free_sectors);
      SetLastBackEndMessage(text);
      return DISC_E_MEDIUM_TOO_SMALL;
    }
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
HRESULT DiscFormat2Data::Verify(IStream* image, std::int32_t sectors, Progress& progress) {
  constexpr std::int32_t kChunk = 32;
  std::vector<std::uint8_t> medium(kChunk * kSectorBytes), expected(kChunk * kSectorBytes);
  RecorderDevice& device = *recorder_.state_->device;
  for (const SectorRange& range : SectorsToVerify(verification_level_, sectors)) {
    for (std::int32_t done = 0; done < range.count;) {
      if (progress.CancelRequested()) return DISC_E_CANCELLED;
      const std::int32_t first = range.first + done;
      const std::int32_t count = std::min(kChunk, range.count - done);
      const std::uint32_t bytes = static_cast<std::uint32_t>(count) * kSectorBytes;
      progress.Step(kWriteActionVerifying, first);
      HRESULT hr = device.ReadSectors(first, count, medium.data());
      if (FAILED(hr)) return DISC_E_VERIFY_READ_FAILED;
      hr = image->Seek(static_cast<std::int64_t>(first) * kSectorBytes, STREAM_SEEK_SET, nullptr);
      std::uint32_t got = 0;
      if (SUCCEEDED(hr)) hr = ReadFully(image, expected.data(), bytes, &got);
      if (FAILED(hr)) return hr;
      if (got != bytes) return DISC_E_BAD_IMAGE_STREAM;
      if (!std::equal(expected.begin(), expected.begin() + bytes, medium.begin())) {
        const auto at = std::mismatch(expected.begin(), expected.begin() + bytes, medium.begin());
        char text[64];
        std::snprintf(text, sizeof text, "sector %d differs from the image",
                      first + static_cast<std::int32_t>((at.first - expected.begin()) / kSectorBytes));
        SetLastBackEndMessage(text);
        return DISC_E_VERIFY_MISMATCH;
      }
      done += count;
    }
  }
  return image->Seek(0, STREAM_SEEK_SET, nullptr);
}

// ---- eraser ----

HRESULT DiscFormat2Erase::put_Recorder(const DiscRecorder2& recorder) {
  if (!recorder.IsInitialized()) return E_INVALIDARG;
  recorder_ = recorder;
  return S_OK;
}

HRESULT DiscFormat2Erase::put_ClientName(const std::string& name) {
  client_name_ = name;
  return S_OK;
}

HRESULT DiscFormat2Erase::put_FullErase(bool full) {
  full_ = full;
  return S_OK;
}
HRESULT DiscFormat2Erase::get_FullErase(bool* full) const { return Give(full, full_); }

HRESULT DiscFormat2Erase::EraseMedia() {
  class Forward final : public EraseMonitor {
   public:
    explicit Forward(DiscFormat2Erase& eraser) : eraser_(eraser) {}
    void Report(std::int32_t elapsed, std::int32_t expected) override {
      if (DiscFormat2EraseEvents* events = eraser_.events_.Receiver())
        events->Update(eraser_, elapsed, expected);
    }

   private:
    DiscFormat2Erase& eraser_;
  };
  SetLastBackEndMessage({});
  Forward forward(*this);
  return recorder_.WithDevice([&](RecorderDevice& device) { return device.Erase(full_, forward); });
}

}  // namespace plat::disc
