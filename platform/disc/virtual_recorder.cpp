/*
 * Simulates a recorder in a folder, each drive named by a .queue text file of medium and recorder
 * lines and a .medium file holding the loaded medium as a fixed-size text header followed by its
 * written sectors. Every medium operation first loads the tray: when .medium is absent, the first
 * medium line is taken off the queue and its header written. Queries, writes and erases rewrite
 * that header in place, counting down ready and busy answers and marking the medium blank or used.
 * Faults named on a queue line (write errors, a corrupted sector, slow writes, refused erase) are
 * applied while the image is copied. Ejecting renames .medium aside so the next query loads the
 * next queued medium; exclusive access is a DeviceLock on the drive's .lock path.
 */
#include "platform/disc/virtual_recorder.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/disc/device_lock.h"
#include "platform/disc/disc_results.h"
#include "platform/fs/file.h"
#include "platform/fs/file_operations.h"
#include "platform/fs/folder_enumerator.h"

namespace plat::disc {
namespace {

// Ids are this prefix, then the folder, a '/', and the drive name.
constexpr std::string_view kIdPrefix = "virtual:";
constexpr std::string_view kHeaderTitle = "ORVANDEL VIRTUAL MEDIUM";
constexpr std::int32_t kChunkSectors = 32;

// One medium: what a queue line describes, and what a medium header keeps.
struct Medium {
  int type = 0;
  std::int32_t capacity = 0;
  bool blank = true;
  // A DVD-RW formatted for restricted overwrite: written in place like a DVD+RW.
  bool restricted_overwrite = false;
  // Medium queries still to answer DISC_E_BECOMING_READY; one is used up and saved per query.
  int ready_looks = 0;
  // Queries to answer DISC_E_BUSY once ready_looks is used up.
  int busy_looks = 0;
  bool cannot_erase = false;
  // -1 for none; otherwise the zero-based image sector at which Write stops short.
  std::int64_t write_error_at = -1;
  // -1 for none; otherwise the image sector whose copy on the medium is altered.
  std::int64_t corrupt_at = -1;
  // Milliseconds slept after each written chunk.
  int slow_ms = 0;
};

bool ParseNumber(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t* value) {
  // Digits only and at most 12 of them, so strtoll cannot overflow and signs or spaces are
  // refused; "4000" in 1..0x7FFFFFFF gives 4000, while "-1" and "" fail.
  if (text.empty() || text.size() > 12 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return *value >= low && *value <= high;
}

// A fault word of a queue line, or a key=value line of a header.
bool ApplySetting(const std::string& key, const std::string& value, Medium* medium) {
  // Fails for an unknown key or a value out of range, which callers turn into a rejected line or
  // header; a bare word reaches here with an empty value.
  std::int64_t n = 0;
  constexpr std::int64_t kMaxSector = 0x7FFFFFFF;
  if (key == "ready" && ParseNumber(value, 0, 1000000, &n)) medium->ready_looks = static_cast<int>(n);
  else if (key == "busy" && ParseNumber(value, 0, 1000000, &n)) medium->busy_looks = static_cast<int>(n);
  else if (key == "write-error" && ParseNumber(value, 0, kMaxSector, &n)) medium->write_error_at = n;
  else if (key == "corrupt" && ParseNumber(value, 0, kMaxSector, &n)) medium->corrupt_at = n;
  else if (key == "slow" && ParseNumber(value, 0, 60000, &n)) medium->slow_ms = static_cast<int>(n);
  else if (key == "cannot-erase" && (value.empty() || value == "1")) medium->cannot_erase = true;
  else if (key == "cannot-erase" && value == "0") medium->cannot_erase = false;
  else if (key == "written" && value.empty()) medium->blank = false;
  else if (key == "restricted-overwrite" && value.empty()) medium->restricted_overwrite = true;
  else if (key == "restricted-overwrite" && (value == "0" || value == "1"))
    medium->restricted_overwrite = value == "1";
  else if (key == "blank" && (value == "0" || value == "1")) medium->blank = value == "1";
  else if (key == "type" && MediaTypeFromName(value) != 0) medium->type = MediaTypeFromName(value);
  else if (key == "capacity" && ParseNumber(value, 1, kMaxSector, &n)) medium->capacity = static_cast<std::int32_t>(n);
  else return false;
  return true;
}

// Only a DVD-RW has a restricted overwrite format.
bool IsConsistent(const Medium& medium) {
  return !medium.restricted_overwrite || medium.type == MediaTypeFromName("DVD-RW");
}

bool IsOverwritable(const Medium& medium) {
  // Written in place either by its type or by a restricted-overwrite format.
  return IsOverwritableMediaType(medium.type) || medium.restricted_overwrite;
}

bool ApplyWord(const std::string& word, Medium* medium) {
  // Splits at the first '=', so "corrupt=7" gives key corrupt and value 7, and a word without '='
  // is a bare flag.
  const std::size_t equals = word.find('=');
  if (equals == std::string::npos) return ApplySetting(word, "", medium);
  return ApplySetting(word.substr(0, equals), word.substr(equals + 1), medium);
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// "DVD+R DL 4000 corrupt=7": the type is every word before the capacity.
bool ParseMediumLine(const std::vector<std::string>& words, Medium* medium) {
  // The capacity is the first word that parses as a positive number; for "DVD+R DL 4000 corrupt=7"
  // it is at index 2, the type is "DVD+R DL" and corrupt=7 follows.
  std::size_t capacity_at = 0;
  std::int64_t capacity = 0;
  while (capacity_at < words.size() && !ParseNumber(words[capacity_at], 1, 0x7FFFFFFF, &capacity))
    ++capacity_at;
  // A line starting with a number has no type, and a line with no number has no capacity; both
  // fail.
  if (capacity_at == 0 || capacity_at == words.size()) return false;
  std::string type = words[0];
  for (std::size_t i = 1; i < capacity_at; ++i) type += " " + words[i];
  medium->type = MediaTypeFromName(type);
  medium->capacity = static_cast<std::int32_t>(capacity);
  if (medium->type == 0) return false;
  // One bad fault word rejects the whole line.
  for (std::size_t i = capacity_at + 1; i < words.size(); ++i)
    if (!ApplyWord(words[i], medium)) return false;
  return IsConsistent(*medium);
}

std::string HeaderText(const Medium& m) {
  std::ostringstream out;
  // Every field is written as key=value so ParseHeader reads it back.
  out << kHeaderTitle << "\ntype=" << MediaTypeName(m.type) << "\ncapacity=" << m.capacity
      << "\nblank=" << (m.blank ? 1 : 0) << "\nrewritable=" << (IsRewritableMediaType(m.type) ? 1 : 0)
      << "\nrestricted-overwrite=" << (m.restricted_overwrite ? 1 : 0)
      << "\nready=" << m.ready_looks << "\nbusy=" << m.busy_looks
      << "\ncannot-erase=" << (m.cannot_erase ? 1 : 0) << "\n";
  // Fault positions are written only when set, since ParseNumber cannot read -1 back.
  if (m.write_error_at >= 0) out << "write-error=" << m.write_error_at << "\n";
  if (m.corrupt_at >= 0) out << "corrupt=" << m.corrupt_at << "\n";
  out << "slow=" << m.slow_ms << "\n";
  std::string text = out.str();
  // Resized with NULs to the fixed header size, which keeps sector data at a fixed offset in the
  // file.
  text.resize(kVirtualMediumHeaderBytes, '\0');
  return text;
}

bool ParseHeader(const std::string& header, Medium* medium) {
  // The text ends at the first NUL padding byte.
  std::istringstream in(header.substr(0, header.find('\0')));
  std::string line;
  if (!std::getline(in, line) || line != kHeaderTitle) return false;
  while (std::getline(in, line)) {
    const std::size_t equals = line.find('=');
    // Any line without '=' or with an unknown key makes the header invalid.
    if (equals == std::string::npos) return false;
    const std::string key = line.substr(0, equals);
    if (key == "rewritable") continue;  // follows from the type; written for the reader
    if (!ApplySetting(key, line.substr(equals + 1), medium)) return false;
  }
  // Type and capacity start at 0, so a header lacking either fails here.
  return medium->type != 0 && medium->capacity > 0 && IsConsistent(*medium);
}

HRESULT Malformed(const std::string& what) {
  SetLastBackEndMessage(what);
  return DISC_E_BAD_VIRTUAL_MEDIUM;
}

HRESULT LastErrorResult() { return HRESULT_FROM_WIN32(LastErrorOr(ERROR_INVALID_FUNCTION)); }

bool IsCdMediaType(int type) { return type == 2 || type == 3; }

std::uint32_t SectorsPerSecondAt1x(int type) {
  // Any type not matched below is rated at the DVD speed.
  if (IsCdMediaType(type)) return 75;             // CD: 150 KB/s
  if (type == 18 || type == 19) return 2197;      // BD: 4.5 MB/s
  return 676;                                     // DVD: 1.385 MB/s
}

class VirtualRecorder final : public RecorderDevice {
 public:
  // Recorder lines are read once, here, so later edits to them are not seen by this object.
  VirtualRecorder(std::string folder, std::string name)
      : folder_(std::move(folder)), name_(std::move(name)) {
    identity_.unique_id = std::string(kIdPrefix) + folder_ + "/" + name_;
    identity_.device_path = Path("");
    identity_.vendor_id = "Virtual";
    identity_.product_id = name_;
    identity_.needs_settling = false;
    ApplyRecorderLines();
  }

  const RecorderIdentity& Identity() const override { return identity_; }

  HRESULT Lock() override { return lock_.Take(Path(".lock")); }
  void Unlock() override { lock_.Give(); }

  HRESULT QueryMedium(MediumReport* report) override {
    Medium medium;
    HRESULT hr = LoadTray(&medium);
    if (FAILED(hr)) return hr;
    // Ready looks are used up before busy looks, one per query and saved each time; "ready=2
    // busy=1" answers becoming-ready twice, then busy, then reports the medium.
    if (medium.ready_looks > 0 || medium.busy_looks > 0) {
      const HRESULT answer = medium.ready_looks > 0 ? DISC_E_BECOMING_READY : DISC_E_BUSY;
      (medium.ready_looks > 0 ? medium.ready_looks : medium.busy_looks) -= 1;
      hr = SaveHeader(medium);
      // A failed save wins over the countdown answer.
      return FAILED(hr) ? hr : answer;
    }
    // A written medium that is written in place has all its room for the
    // next disc; any other is closed.
    const bool overwritable = IsOverwritable(medium);
    report->physical_type = medium.type;
    report->total_sectors = medium.capacity;
    // A blank medium, or one written in place, offers its whole capacity; a written write-once
    // medium reports 0 free and is finalized.
    report->free_sectors = medium.blank || overwritable ? medium.capacity : 0;
    report->state = medium.blank ? kMediaStateBlank
                    : overwritable ? kMediaStateNonEmptySession
                                   : kMediaStateNonEmptySession | kMediaStateFinalized;
    // Added even when blank, so the writer accepts an overwritable medium in either state.
    if (overwritable) report->state |= kMediaStateOverwriteOnly;
    return S_OK;
  }

  HRESULT QuerySpeeds(WriteSpeeds* speeds) override {
    Medium medium;
    const HRESULT hr = LoadTray(&medium);
    if (FAILED(hr)) return hr;
    const std::uint32_t one = SectorsPerSecondAt1x(medium.type);
    // Fastest first: for a DVD 5408, 2704 and 1352 sectors per second.
    speeds->supported = {one * 8, one * 4, one * 2};
    // Capped at the fastest, so the 0xFFFFFFFF default reads back as 8x.
    speeds->current = std::min(requested_speed_, speeds->supported.front());
    return S_OK;
  }

  HRESULT SetWriteSpeed(std::uint32_t sectors_per_second) override {
    requested_speed_ = sectors_per_second;
    return S_OK;
  }

  HRESULT Eject() override {
    // With nothing loaded there is nothing to move, and this succeeds.
    if (!fs::PathFileExists(Path(".medium"))) return S_OK;
    // The first unused .ejected.N name is taken, so earlier ejected media are kept; the next query
    // then loads the next queued medium.
    for (int n = 1;; ++n) {
      const std::string target = Path(".ejected." + std::to_string(n));
      if (fs::PathFileExists(target)) continue;
      return fs::MoveFileEx(Path(".medium"), target, 0) ? S_OK : LastErrorResult();
    }
  }

  HRESULT Erase(bool full, EraseMonitor& monitor) override {
    Medium medium;
    HRESULT hr = LoadTray(&medium);
    if (FAILED(hr)) return hr;
    // Only a rewritable type without cannot-erase is erased.
    if (!IsRewritableMediaType(medium.type) || medium.cannot_erase) return DISC_E_CANNOT_ERASE;
    // Progress counts 2 steps, or 8 for a full erase, all reported at once before the medium
    // changes.
    const std::int32_t expected = full ? 8 : 2;
    for (std::int32_t elapsed = 0; elapsed < expected; ++elapsed) monitor.Report(elapsed, expected);
    medium.blank = true;
    // Marked blank and its sector data cut off behind the header.
    hr = SaveHeader(medium, /*cut_image=*/true);
    if (SUCCEEDED(hr)) monitor.Report(expected, expected);
    return hr;
  }

  HRESULT Write(IStream* image, std::int32_t sectors, WriteMonitor& monitor) override {
    Medium medium;
    HRESULT hr = LoadTray(&medium);
    if (FAILED(hr)) return hr;
    monitor.Report({kWriteActionInitializingHardware, 0, 0, 0, 0});
    if (monitor.CancelRequested()) return DISC_E_CANCELLED;
    // The medium counts as used from the first sector on, as a real one does.
    medium.blank = false;
    // Saved before any data, so a cancelled or failed write still leaves a used medium.
    hr = SaveHeader(medium, /*cut_image=*/true);
    if (FAILED(hr)) return hr;
    fs::ScopedHandle file(fs::CreateFile(Path(".medium"), fs::Access::ReadWrite,
                                         fs::Share::ReadWrite, nullptr,
                                         fs::Disposition::OpenExisting));
    if (!file.Valid()) return LastErrorResult();
    // Only a CD's write has a lead-in before the data (libburn reports its
    // pregap); a DVD or BD goes from the hardware set-up straight to data.
    if (IsCdMediaType(medium.type)) monitor.Report({kWriteActionCalibratingPower, 0, 0, 0, 0});
    std::vector<std::uint8_t> buffer(kChunkSectors * kSectorBytes);
    for (std::int32_t done = 0; done < sectors;) {
      if (monitor.CancelRequested()) return DISC_E_CANCELLED;
      const std::int32_t count = std::min(kChunkSectors, sectors - done);
      // An image stream ending before `sectors` fails the write.
      hr = ReadChunk(image, buffer.data(), static_cast<std::uint32_t>(count) * kSectorBytes);
      if (FAILED(hr)) return hr;
      std::int32_t good = count;
      // With write-error=40 and the chunk at 32, good is 8: eight sectors are written, then the
      // message names sector 40.
      if (medium.write_error_at >= done && medium.write_error_at < done + count)
        good = static_cast<std::int32_t>(medium.write_error_at - done);
      if (medium.corrupt_at >= done && medium.corrupt_at < done + count)
        buffer[static_cast<std::size_t>(medium.corrupt_at - done) * kSectorBytes + 100] ^= 0x5A;
      std::size_t written = 0;
      // Sector n lies at the header size plus n sectors into the file.
      if (!fs::WriteFileAt(file.Get(), buffer.data(), static_cast<std::size_t>(good) * kSectorBytes,
                           kVirtualMediumHeaderBytes + static_cast<std::uint64_t>(done) * kSectorBytes,
                           &written))
        return LastErrorResult();
      if (good < count) {
        SetLastBackEndMessage("write error at sector " + std::to_string(done + good));
        return DISC_E_WRITE_FAILED;
      }
      done += count;
      monitor.Report({kWriteActionWritingData, 0, done, 4u << 20, 0});
      // The delay follows each chunk, so a slow medium also delays cancel checks.
      if (medium.slow_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(medium.slow_ms));
    }
    monitor.Report({kWriteActionFinalization, 0, sectors, 0, 0});
    return S_OK;
  }

  HRESULT ReadSectors(std::int32_t first, std::int32_t count, std::uint8_t* buffer) override {
    fs::ScopedHandle file(fs::CreateFile(Path(".medium"), fs::Access::Read, fs::Share::ReadWrite,
                                         nullptr, fs::Disposition::OpenExisting));
    // A missing medium file reads as no medium.
    if (!file.Valid()) return DISC_E_NO_MEDIUM;
    const std::size_t bytes = static_cast<std::size_t>(count) * kSectorBytes;
    std::size_t read = 0;
    if (!fs::ReadFileAt(file.Get(), buffer, bytes,
                        kVirtualMediumHeaderBytes + static_cast<std::uint64_t>(first) * kSectorBytes,
                        &read))
      return LastErrorResult();
    // Only written sectors extend the file, so a short read finds the first unwritten one: reading
    // 32 from 100 in a file of 110 sectors gets 10 and names sector 110.
    if (read != bytes) {
      SetLastBackEndMessage("sector " + std::to_string(first + static_cast<std::int32_t>(read / kSectorBytes)) +
                            " was never written");
      return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    }
    return S_OK;
  }

 private:
  std::string Path(const std::string& suffix) const { return folder_ + "/" + name_ + suffix; }

  static HRESULT ReadChunk(IStream* image, std::uint8_t* buffer, std::uint32_t bytes) {
    // Unlike ReadFully, a stream end before `bytes` is an error here.
    for (std::uint32_t got = 0; got < bytes;) {
      std::uint32_t read = 0;
      const HRESULT hr = image->Read(buffer + got, bytes - got, &read);
      if (FAILED(hr)) return hr;
      if (read == 0) return DISC_E_BAD_IMAGE_STREAM;
      got += read;
    }
    return S_OK;
  }

  std::vector<std::string> QueueLines() const {
    fs::ScopedHandle file(fs::CreateFile(Path(".queue"), fs::Access::Read, fs::Share::ReadWrite,
                                         nullptr, fs::Disposition::OpenExisting));
    std::string text;
    if (file.Valid()) {
      char buffer[4096];
      std::size_t read = 0;
      // A missing queue gives no lines; reading stops once the gathered text reaches 1 MiB.
      while (fs::ReadFile(file.Get(), buffer, sizeof buffer, &read) && read > 0 &&
             text.size() < (1u << 20))
        text.append(buffer, read);
    }
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static bool IsMediumLine(const std::vector<std::string>& words) {
    // Lines starting with '#' and recorder lines are skipped; every other nonblank line is a
    // medium line, "empty" included.
    return !words.empty() && words[0][0] != '#' && words[0] != "recorder";
  }

  // The "recorder" lines of the queue: what the drive says of itself.
  void ApplyRecorderLines() {
    constexpr std::string_view kProduct = "product=", kMount = "mount=";
    for (const std::string& line : QueueLines()) {
      const std::vector<std::string> words = Words(line);
      if (words.empty() || words[0] != "recorder") continue;
      // The leading word "recorder" matches none of these; product= or mount= with nothing after
      // is ignored, and several mount= words add several volume paths.
      for (const std::string& word : words) {
        if (word == "cannot-write") identity_.can_write = false;
        else if (word.starts_with(kProduct) && word.size() > kProduct.size())
          identity_.product_id = word.substr(kProduct.size());
        else if (word.starts_with(kMount) && word.size() > kMount.size())
          identity_.volume_path_names.push_back(word.substr(kMount.size()));
      }
    }
  }

  // The medium in the tray; an empty tray first takes the next queued one.
  HRESULT LoadTray(Medium* medium) {
    fs::ScopedHandle file(fs::CreateFile(Path(".medium"), fs::Access::Read, fs::Share::ReadWrite,
                                         nullptr, fs::Disposition::OpenExisting));
    if (!file.Valid()) {
      // Only a missing file takes the next queued medium; other open errors are returned.
      if (GetLastError() != ERROR_FILE_NOT_FOUND) return LastErrorResult();
      return InsertNextMedium(medium);
    }
    std::string header(kVirtualMediumHeaderBytes, '\0');
    std::size_t read = 0;
    if (!fs::ReadFile(file.Get(), header.data(), header.size(), &read)) return LastErrorResult();
    // A short or invalid header fails with a message naming the file.
    if (read != header.size() || !ParseHeader(header, medium))
      return Malformed(Path(".medium") + " has no valid medium header");
    return S_OK;
  }

  HRESULT InsertNextMedium(Medium* medium) {
    std::vector<std::string> lines = QueueLines();
    const auto next = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return IsMediumLine(Words(line)); });
    if (next == lines.end()) return DISC_E_NO_MEDIUM;
    const std::vector<std::string> words = Words(*next);
    // "empty" stands for one look at an empty tray: it is taken off the queue and this query
    // answers no medium.
    const bool empty_look = words.size() == 1 && words[0] == "empty";
    // A bad line is left in the queue, so every later load stops at it.
    if (!empty_look && !ParseMediumLine(words, medium))
      return Malformed("bad media queue line: " + *next);
    lines.erase(next);
    std::string rest;
    for (const std::string& line : lines) rest.append(line).append("\n");
    // The queue is rewritten without the line before .medium is created.
    if (!ReplaceFileContents(Path(".queue"), rest)) return LastErrorResult();
    if (empty_look) return DISC_E_NO_MEDIUM;
    // A new .medium holding only the header.
    return SaveHeader(*medium, /*cut_image=*/true, /*create=*/true);
  }

  HRESULT SaveHeader(const Medium& medium, bool cut_image = false, bool create = false) {
    // Without create, the file must already exist; the header is overwritten at offset 0 and
    // sector data is kept unless cut_image truncates the file just after the header.
    fs::ScopedHandle file(fs::CreateFile(
        Path(".medium"), fs::Access::ReadWrite, fs::Share::ReadWrite, nullptr,
        create ? fs::Disposition::CreateAlways : fs::Disposition::OpenExisting));
    if (!file.Valid()) return LastErrorResult();
    const std::string header = HeaderText(medium);
    std::size_t written = 0;
    if (!fs::WriteFileAt(file.Get(), header.data(), header.size(), 0, &written))
      return LastErrorResult();
    if (cut_image) {
      std::uint64_t position = 0;
      if (!fs::SetFilePointerEx(file.Get(), kVirtualMediumHeaderBytes, &position, fs::FILE_BEGIN) ||
          !fs::SetEndOfFile(file.Get()))
        return LastErrorResult();
    }
    return S_OK;
  }

  std::string folder_;
  std::string name_;
  RecorderIdentity identity_;
  DeviceLock lock_;
  // Kept only in this object and starts at the fastest request.
  std::uint32_t requested_speed_ = 0xFFFFFFFF;
};

}  // namespace

std::vector<std::string> FindVirtualRecorderIds() {
  // Unset or empty variable means no virtual recorders.
  const char* folder = std::getenv(kVirtualRecorderVariable);
  if (!folder || !*folder) return {};
  std::vector<std::string> names;
  fs::FolderEnumerator entries;
  fs::FileEntry entry;
  if (entries.Open(folder)) {
    constexpr std::string_view kQueue = ".queue";
    while (entries.Next(entry)) {
      const std::string& file = entry.name;
      // A file named just ".queue" is excluded by the size check.
      if (file.size() > kQueue.size() && file.ends_with(kQueue))
        names.push_back(file.substr(0, file.size() - kQueue.size()));
    }
  }
  // A set folder without any queue file, or one that cannot be listed, still gives drive0.
  if (names.empty()) names.push_back("drive0");
  std::sort(names.begin(), names.end());
  std::vector<std::string> ids;
  for (const std::string& name : names) ids.push_back(std::string(kIdPrefix) + folder + "/" + name);
  return ids;
}

bool IsVirtualRecorderId(const std::string& unique_id) { return unique_id.starts_with(kIdPrefix); }

std::unique_ptr<RecorderDevice> OpenVirtualRecorder(const std::string& unique_id) {
  if (!IsVirtualRecorderId(unique_id)) return nullptr;
  // Folder is everything before the last '/', the name what follows; "virtual:/tmp/v/drive0" gives
  // /tmp/v and drive0.
  const std::string path = unique_id.substr(kIdPrefix.size());
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return nullptr;
  const std::string folder = path.substr(0, slash);
  // A root-level id such as "virtual:/drive0" has an empty folder, checked as "/"; the drive's own
  // files need not exist.
  if (!fs::PathIsDirectory(folder.empty() ? "/" : folder)) return nullptr;
  return MakeVirtualRecorder(folder, path.substr(slash + 1));
}

std::unique_ptr<RecorderDevice> MakeVirtualRecorder(const std::string& folder,
                                                    const std::string& name) {
  return std::make_unique<VirtualRecorder>(folder, name);
}

}  // namespace plat::disc
