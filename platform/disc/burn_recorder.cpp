#include "platform/disc/burn_recorder.h"

#include <libburn/libburn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/disc/device_lock.h"
#include "platform/disc/disc_results.h"
#include "platform/fs/file.h"
#include "platform/fs/file_operations.h"
#include "platform/fs/folder_enumerator.h"
#include "platform/text/trim.h"

namespace plat::disc {
namespace {

using namespace burn;

constexpr std::string_view kStdioPrefix = "stdio:";
constexpr auto kPollPeriod = std::chrono::milliseconds(100);
// The profile libburn gives a "stdio:" drive.
constexpr int kStdioProfile = 0xffff;
// libburn's message "A drive operation is still going on (want to write)".
constexpr int kWriteRefusedWhileBusy = 0x00020102;

// libburn keeps one table of drives for the process: scans, grabs and
// releases go through this lock one at a time.
std::mutex& LibraryLock() {
  static std::mutex lock;
  return lock;
}

void StartLibrary() {
  static const bool started = [] {
    const bool ok = burn_initialize() == 1;
    // Messages are queued for us to read, never printed.
    char queue[] = "SORRY", print[] = "NEVER", prefix[] = "libburn: ";
    burn_msgs_set_severities(queue, print, prefix);
    return ok;
  }();
  (void)started;
}

// Keeps libburn's last queued message as the back end's text of a failure;
// tells whether one of the messages had the code `wanted`.
bool TakeLibraryMessages(int wanted = 0) {
  char minimum[] = "SORRY", text[BURN_MSGS_MESSAGE_LEN], severity[80];
  int code = 0, priority = 0;
  std::string last;
  bool seen = false;
  while (burn_msgs_obtain(minimum, &code, text, &priority, severity) > 0) {
    last = std::string("libburn ") + severity + ": " + text;
    seen = seen || code == wanted;
  }
  if (!last.empty()) SetLastBackEndMessage(last);
  return seen;
}

std::int32_t SectorsOf(off_t bytes) {
  if (bytes <= 0) return 0;
  return static_cast<std::int32_t>(std::min<off_t>(bytes / kSectorBytes,
                                                   std::numeric_limits<std::int32_t>::max()));
}

std::string FirstLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return TrimWhiteSpace(line);
}

// Where the device is mounted (a data disc the desktop mounted).
std::vector<std::string> MountPointsOf(const std::string& device) {
  std::ifstream mounts("/proc/self/mounts");
  std::vector<std::string> points;
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string source, point;
    if (fields >> source >> point && source == device) points.push_back(point);
  }
  return points;
}

int WriteActionOf(enum burn_drive_status status) {
  switch (status) {
    case BURN_DRIVE_FORMATTING: return kWriteActionFormattingMedia;
    case BURN_DRIVE_WRITING_LEADIN:
    case BURN_DRIVE_WRITING_PREGAP: return kWriteActionCalibratingPower;
    case BURN_DRIVE_WRITING:
    case BURN_DRIVE_WRITING_SYNC: return kWriteActionWritingData;
    case BURN_DRIVE_WRITING_LEADOUT:
    case BURN_DRIVE_CLOSING_TRACK:
    case BURN_DRIVE_CLOSING_SESSION: return kWriteActionFinalization;
    default: return kWriteActionInitializingHardware;
  }
}

// DVD-RAM, DVD-RW restricted overwrite, DVD+RW, DVD+RW DL, BD-RE, and a
// "stdio:" file: written in place, over what they hold.
bool IsOverwritableProfile(int profile) {
  return profile == 0x12 || profile == 0x13 || profile == 0x1a || profile == 0x2a ||
         profile == 0x43 || profile == kStdioProfile;
}

constexpr std::size_t kMediumStartBytes = 32 * kSectorBytes;

// libburn calls an overwritable medium blank whether or not it holds data.
// One whose first 64 KiB -- the system area and the volume descriptors of
// every disc file system -- are not all zeros holds an earlier disc, and is
// reported as written so that the user is asked before it is written over.
bool HoldsData(struct burn_drive* d) {
  std::vector<char> start(kMediumStartBytes, '\0');
  off_t got = 0;
  // bit1: no message of its own, bit2: no second try; an unreadable start holds nothing.
  burn_read_data(d, 0, start.data(), static_cast<off_t>(start.size()), &got, 2 | 4);
  const auto read = static_cast<std::size_t>(std::clamp<off_t>(got, 0, static_cast<off_t>(start.size())));
  return std::any_of(start.begin(), start.begin() + static_cast<std::ptrdiff_t>(read),
                     [](char c) { return c != 0; });
}

// Formatting keeps what an overwritable medium held: zeros over its start
// (flushed) make an erased one read as blank, as HoldsData judges.
bool ClearStart(struct burn_drive* d) {
  std::vector<char> zeros(kMediumStartBytes, '\0');
  return burn_random_access_write(d, 0, zeros.data(), static_cast<off_t>(zeros.size()), 1) == 1;
}

// ---- the image stream as a libburn data source ----

struct StreamSource {
  IStream* stream;
  off_t size;
  HRESULT failure = S_OK;
};

int ReadSource(struct burn_source* source, unsigned char* buffer, int size) {
  auto* data = static_cast<StreamSource*>(source->data);
  int filled = 0;
  while (filled < size) {
    std::uint32_t read = 0;
    const HRESULT hr = data->stream->Read(buffer + filled, static_cast<std::uint32_t>(size - filled), &read);
    if (FAILED(hr)) {
      data->failure = hr;
      return -1;
    }
    if (read == 0) break;
    filled += static_cast<int>(read);
  }
  return filled;
}

off_t SourceSize(struct burn_source* source) { return static_cast<StreamSource*>(source->data)->size; }
int SetSourceSize(struct burn_source*, off_t) { return 1; }
void FreeSource(struct burn_source* source) {
  auto* data = static_cast<StreamSource*>(source->data);
  data->stream->Release();
  delete data;
}

// A source libburn owns (it frees the struct with free()); `data` stays
// readable until the last burn_source_free.
struct burn_source* NewStreamSource(IStream* stream, off_t size, StreamSource** data) {
  auto* source = static_cast<struct burn_source*>(std::calloc(1, sizeof(struct burn_source)));
  if (!source) return nullptr;
  stream->AddRef();
  *data = new StreamSource{stream, size};
  source->refcount = 1;
  source->get_size = SourceSize;
  source->set_size = SetSourceSize;
  source->free_data = FreeSource;
  source->data = *data;
  source->version = 1;
  source->read_xt = ReadSource;
  return source;
}

// Everything one write hands to libburn, freed in the right order.
struct WriteJob {
  struct burn_source* source = nullptr;
  struct burn_source* fifo = nullptr;
  struct burn_disc* disc = nullptr;
  struct burn_session* session = nullptr;
  struct burn_track* track = nullptr;
  struct burn_write_opts* options = nullptr;
  ~WriteJob() {
    if (options) burn_write_opts_free(options);
    if (disc) burn_disc_free(disc);
    if (session) burn_session_free(session);
    if (track) burn_track_free(track);
    if (fifo) burn_source_free(fifo);
    if (source) burn_source_free(source);
  }
};

class BurnRecorder final : public RecorderDevice {
 public:
  explicit BurnRecorder(std::string address) : address_(std::move(address)) {
    identity_.unique_id = address_;
    if (IsStdio()) {
      identity_.vendor_id = "stdio";
      identity_.product_id = StdioPath();
      return;
    }
    identity_.device_path = address_;
    const std::string name = address_.substr(address_.rfind('/') + 1);
    identity_.vendor_id = FirstLineOf("/sys/class/block/" + name + "/device/vendor");
    identity_.product_id = FirstLineOf("/sys/class/block/" + name + "/device/model");
    identity_.volume_path_names = MountPointsOf(address_);
  }
  ~BurnRecorder() override { Unlock(); }

  const RecorderIdentity& Identity() const override { return identity_; }

  HRESULT Lock() override {
    if (IsStdio()) {
      const HRESULT hr = file_lock_.Take(StdioPath());
      if (FAILED(hr)) return hr;
    }
    return Grab(/*load=*/false);
  }

  void Unlock() override {
    Release(/*eject=*/false);
    file_lock_.Give();
  }

  HRESULT QueryMedium(MediumReport* report) override {
    HRESULT hr = Grab(false);
    if (FAILED(hr)) return hr;
    struct burn_drive* d = Drive();
    switch (burn_disc_get_status(d)) {
      case BURN_DISC_EMPTY: return DISC_E_NO_MEDIUM;
      case BURN_DISC_UNREADY: return DISC_E_BECOMING_READY;
      case BURN_DISC_UNGRABBED: return DISC_E_BUSY;
      case BURN_DISC_BLANK: report->state = kMediaStateBlank; break;
      case BURN_DISC_APPENDABLE: report->state = kMediaStateAppendable | kMediaStateNonEmptySession; break;
      case BURN_DISC_FULL: report->state = kMediaStateNonEmptySession | kMediaStateFinalized; break;
      default: report->state = kMediaStateUnsupported; break;
    }
    int profile = 0;
    char profile_name[80] = {};
    burn_disc_get_profile(d, &profile, profile_name);
    report->physical_type = PhysicalTypeFromProfile(profile);
    if (IsOverwritableProfile(profile)) {
      report->state |= kMediaStateOverwriteOnly;
      if ((report->state & kMediaStateBlank) && HoldsData(d))
        report->state = kMediaStateOverwriteOnly | kMediaStateNonEmptySession;
    }
    report->free_sectors = 0;
    if (report->state & (kMediaStateBlank | kMediaStateOverwriteOnly)) {
      struct burn_write_opts* options = burn_write_opts_new(d);
      report->free_sectors = SectorsOf(burn_disc_available_space(d, options));
      burn_write_opts_free(options);
    }
    int readable = 0;
    if (!(report->state & kMediaStateBlank) && burn_get_read_capacity(d, &readable, 0) == 1)
      report->total_sectors = std::max(report->free_sectors, readable);
    else
      report->total_sectors = report->free_sectors;
    return S_OK;
  }

  HRESULT QuerySpeeds(WriteSpeeds* speeds) override {
    const HRESULT hr = Grab(false);
    if (FAILED(hr)) return hr;
    const auto sectors = [](int kilobytes) {
      return static_cast<std::uint32_t>(std::max(kilobytes, 0) * 1000LL / kSectorBytes);
    };
    speeds->current = sectors(burn_drive_get_write_speed(Drive()));
    speeds->supported.clear();
    struct burn_speed_descriptor* list = nullptr;
    if (burn_drive_get_speedlist(Drive(), &list) == 1) {
      for (struct burn_speed_descriptor* s = list; s; s = s->next)
        if (s->write_speed > 0) speeds->supported.push_back(sectors(s->write_speed));
      burn_drive_free_speedlist(&list);
    }
    std::sort(speeds->supported.rbegin(), speeds->supported.rend());
    speeds->supported.erase(std::unique(speeds->supported.begin(), speeds->supported.end()),
                            speeds->supported.end());
    return S_OK;
  }

  HRESULT SetWriteSpeed(std::uint32_t sectors_per_second) override {
    const HRESULT hr = Grab(false);
    if (FAILED(hr)) return hr;
    // libburn counts 1000 bytes per second; 0 is the fastest.
    const int kilobytes =
        sectors_per_second == 0xFFFFFFFF
            ? 0
            : static_cast<int>(std::min<std::uint64_t>(
                  std::uint64_t{sectors_per_second} * kSectorBytes / 1000, std::numeric_limits<int>::max()));
    burn_drive_set_speed(Drive(), 0, kilobytes);
    return S_OK;
  }

  HRESULT Eject() override {
    if (IsStdio()) return S_OK;  // a file has no tray
    const HRESULT hr = Grab(false);
    if (FAILED(hr)) return hr;
    Release(/*eject=*/true);
    // Take the empty drive again so that exclusive access holds on.
    Grab(false);
    return S_OK;
  }

  HRESULT Erase(bool full, EraseMonitor& monitor) override {
    HRESULT hr = Grab(false);
    if (FAILED(hr)) return hr;
    // A file is erased by emptying it: nothing is left to take for a disc.
    if (IsStdio()) {
      hr = EmptyStdioFile();
      if (SUCCEEDED(hr)) monitor.Report(0, 0);
      return hr;
    }
    struct burn_drive* d = Drive();
    int profile = 0;
    char profile_name[80] = {};
    burn_disc_get_profile(d, &profile, profile_name);
    if (IsOverwritableProfile(profile)) {
      // Format to the default size, again if it is formatted already.
      const int flag = (3 << 1) | 16 | (full ? 0 : 64);
      burn_disc_format(d, 0, flag);
    } else if (burn_disc_erasable(d)) {
      burn_disc_erase(d, full ? 0 : 1);
    } else {
      return DISC_E_CANNOT_ERASE;
    }
    const auto start = std::chrono::steady_clock::now();
    struct burn_progress progress {};
    while (burn_drive_get_status(d, &progress) != BURN_DRIVE_IDLE) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double done = progress.sectors > 0 ? static_cast<double>(progress.sector) / progress.sectors : 0;
      monitor.Report(static_cast<std::int32_t>(elapsed),
                     done > 0 ? static_cast<std::int32_t>(elapsed / done) : 0);
      std::this_thread::sleep_for(kPollPeriod);
    }
    if (!burn_drive_wrote_well(d) || (IsOverwritableProfile(profile) && !ClearStart(d)))
      return Failed(DISC_E_ERASE_FAILED);
    return S_OK;
  }

  HRESULT Write(IStream* image, std::int32_t sectors, WriteMonitor& monitor) override {
    HRESULT hr = Grab(false);
    if (FAILED(hr)) return hr;
    if (monitor.CancelRequested()) return DISC_E_CANCELLED;
    hr = EmptyStdioFile();
    if (FAILED(hr)) return hr;
    struct burn_drive* d = Drive();
    WriteJob job;
    StreamSource* stream_source = nullptr;
    job.source = NewStreamSource(image, static_cast<off_t>(sectors) * kSectorBytes, &stream_source);
    if (!job.source) return E_OUTOFMEMORY;
    constexpr int kFifoChunk = 32 * 1024, kFifoChunks = 128;  // 4 MiB
    job.fifo = burn_fifo_source_new(job.source, kFifoChunk, kFifoChunks, 0);
    job.disc = burn_disc_create();
    job.session = burn_session_create();
    job.track = burn_track_create();
    job.options = burn_write_opts_new(d);
    if (!job.fifo || !job.disc || !job.session || !job.track || !job.options) return E_OUTOFMEMORY;
    burn_track_define_data(job.track, 0, 0, 1, BURN_MODE1);
    if (burn_track_set_source(job.track, job.fifo) != BURN_SOURCE_OK ||
        burn_session_add_track(job.session, job.track, BURN_POS_END) != 1 ||
        burn_disc_add_session(job.disc, job.session, BURN_POS_END) != 1)
      return Failed(DISC_E_WRITE_FAILED);
    burn_write_opts_set_multi(job.options, 0);  // closed: nothing can be appended
    burn_write_opts_set_underrun_proof(job.options, 1);
    char reasons[BURN_REASONS_LEN] = {};
    if (burn_write_opts_auto_write_type(job.options, job.disc, reasons, 0) == BURN_WRITE_NONE) {
      SetLastBackEndMessage(std::string("libburn: no write mode fits: ") + reasons);
      return DISC_E_WRITE_FAILED;
    }

    hr = StartWrite(job, monitor);
    if (FAILED(hr)) return hr;
    bool cancelled = false;
    struct burn_progress progress {};
    for (enum burn_drive_status status; (status = burn_drive_get_status(d, &progress)) != BURN_DRIVE_IDLE;) {
      if (!cancelled && monitor.CancelRequested()) {
        burn_drive_cancel(d);
        cancelled = true;
      }
      int fifo_size = 0, fifo_free = 0;
      char* fifo_state = nullptr;
      burn_fifo_inquire_status(job.fifo, &fifo_size, &fifo_free, &fifo_state);
      monitor.Report({WriteActionOf(status), progress.start_sector, progress.sector,
                      static_cast<std::uint32_t>(fifo_size),
                      static_cast<std::uint32_t>(std::max(fifo_size - fifo_free, 0))});
      std::this_thread::sleep_for(kPollPeriod);
    }
    if (cancelled) return DISC_E_CANCELLED;
    if (FAILED(stream_source->failure)) return stream_source->failure;
    if (!burn_drive_wrote_well(d)) return Failed(DISC_E_WRITE_FAILED);
    monitor.Report({kWriteActionFinalization, progress.start_sector, sectors, 0, 0});
    return S_OK;
  }

  HRESULT ReadSectors(std::int32_t first, std::int32_t count, std::uint8_t* buffer) override {
    const HRESULT hr = Grab(false);
    if (FAILED(hr)) return hr;
    off_t got = 0;
    // bit1: no message of its own, bit2: no second try (we report the failure).
    if (burn_read_data(Drive(), static_cast<off_t>(first) * kSectorBytes, reinterpret_cast<char*>(buffer),
                       static_cast<off_t>(count) * kSectorBytes, &got, 2 | 4) != 1)
      return Failed(HRESULT_FROM_WIN32(ERROR_READ_FAULT));
    return S_OK;
  }

 private:
  bool IsStdio() const { return address_.starts_with(kStdioPrefix); }
  std::string StdioPath() const { return address_.substr(kStdioPrefix.size()); }
  struct burn_drive* Drive() const { return info_->drive; }

  // libburn writes a "stdio:" file from its start and leaves whatever lay
  // beyond the new image; a blank medium holds nothing, so the file is
  // emptied first. A device given as "stdio:" is left as it is.
  HRESULT EmptyStdioFile() const {
    if (!IsStdio()) return S_OK;
    fs::ScopedHandle file(fs::CreateFile(StdioPath(), fs::Access::Write, fs::Share::ReadWrite,
                                         nullptr, fs::Disposition::TruncateExisting));
    if (file.Valid()) return S_OK;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_ACCESS_DENIED ? S_OK
                                                                           : HRESULT_FROM_WIN32(error);
  }

  // libburn refuses a write while the thread of the drive's previous one (a
  // cancelled one, say) is still ending -- a few tenths of a second -- and
  // says so only in a message: the drive is then still idle after the call,
  // which would pass for a write that is done. The refusal is waited out.
  // An idle drive without that message took the write and is done with it.
  HRESULT StartWrite(WriteJob& job, WriteMonitor& monitor) {
    constexpr int kTries = 50;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(kPollPeriod);
      if (monitor.CancelRequested()) return DISC_E_CANCELLED;
      // Earlier messages must not be taken for this call's.
      TakeLibraryMessages();
      SetLastBackEndMessage({});
      burn_disc_write(job.options, job.disc);
      if (burn_drive_get_status(Drive(), nullptr) != BURN_DRIVE_IDLE ||
          !TakeLibraryMessages(kWriteRefusedWhileBusy))
        return S_OK;
    }
    return DISC_E_WRITE_FAILED;
  }

  static HRESULT Failed(HRESULT code) {
    TakeLibraryMessages();
    return code;
  }

  HRESULT Grab(bool load) {
    if (info_) return S_OK;
    StartLibrary();
    std::lock_guard guard(LibraryLock());
    std::string address = address_;
    if (burn_drive_scan_and_grab(&info_, address.data(), load ? 1 : 0) == 1 && info_) return S_OK;
    info_ = nullptr;
    TakeLibraryMessages();
    // An existing device that cannot be opened is held by another program;
    // a "stdio:" file is kept by our own lock, so libburn refused the path.
    if (IsStdio()) return DISC_E_UNKNOWN_RECORDER;
    return fs::PathFileExists(address_) ? DISC_E_BUSY : DISC_E_UNKNOWN_RECORDER;
  }

  void Release(bool eject) {
    if (!info_) return;
    std::lock_guard guard(LibraryLock());
    burn_drive_release(info_->drive, eject ? 1 : 0);
    burn_drive_info_free(info_);
    info_ = nullptr;
  }

  std::string address_;
  RecorderIdentity identity_;
  DeviceLock file_lock_;
  struct burn_drive_info* info_ = nullptr;
};

}  // namespace

int PhysicalTypeFromProfile(int profile) {
  switch (profile) {
    case 0x09: return 2;   // CD-R
    case 0x0a: return 3;   // CD-RW
    case 0x12: return 5;   // DVD-RAM
    case 0x1b: return 6;   // DVD+R
    case 0x1a: return 7;   // DVD+RW
    case 0x2b: return 8;   // DVD+R DL
    case 0x11: return 9;   // DVD-R sequential
    case 0x13:             // DVD-RW restricted overwrite
    case 0x14: return 10;  // DVD-RW sequential
    case 0x15:             // DVD-R DL sequential
    case 0x16: return 11;  // DVD-R DL layer jump
    case 0x2a: return 13;  // DVD+RW DL
    case 0x41:             // BD-R sequential
    case 0x42: return 18;  // BD-R random
    case 0x43: return 19;  // BD-RE
    default: return 0;
  }
}

namespace {

// The optical drives the kernel knows (sr0, sr1, ...), in name order.
std::vector<std::string> KernelOpticalDrives() {
  std::vector<std::string> drives;
  fs::FolderEnumerator entries;
  fs::FileEntry entry;
  if (entries.Open("/sys/class/block"))
    while (entries.Next(entry))
      if (entry.name.starts_with("sr")) drives.push_back("/dev/" + entry.name);
  std::sort(drives.begin(), drives.end());
  return drives;
}

std::vector<std::string> ScannedDrives() {
  std::vector<std::string> ids;
  std::lock_guard guard(LibraryLock());
  struct burn_drive_info* drives = nullptr;
  unsigned int count = 0;
  int done = 0;
  while ((done = burn_drive_scan(&drives, &count)) == 0) std::this_thread::sleep_for(kPollPeriod);
  if (done > 0 && drives) {
    for (unsigned int i = 0; i < count; ++i) {
      char address[BURN_DRIVE_ADR_LEN] = {};
      if (burn_drive_get_adr(&drives[i], address) > 0) ids.emplace_back(address);
      burn_drive_info_forget(&drives[i], 0);
    }
    burn_drive_info_free(drives);
  }
  TakeLibraryMessages();
  // libburn refuses to scan while this process holds a drive; the kernel's
  // list of optical drives stands in then.
  return done > 0 ? ids : KernelOpticalDrives();
}

}  // namespace

std::vector<std::string> FindBurnRecorderIds() {
  StartLibrary();
  std::vector<std::string> ids = ScannedDrives();
  if (const char* file = std::getenv(kStdioRecorderVariable); file && *file)
    ids.push_back(std::string(kStdioPrefix) + file);
  return ids;
}

std::unique_ptr<RecorderDevice> OpenBurnRecorder(const std::string& address) {
  const bool stdio = address.starts_with(kStdioPrefix) && address.size() > kStdioPrefix.size();
  if (!stdio && !address.starts_with("/dev/")) return nullptr;
  return std::make_unique<BurnRecorder>(address);
}

}  // namespace plat::disc
