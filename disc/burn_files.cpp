// The disc job's work on each selected file: the open test of test mode,
// and otherwise the file prepared by the task's per-file mode (as it is,
// QVE-encrypted through a temporary file, or GZIP-compressed through the
// pipeline) and placed on the first disc slot that takes it.

#include <cstdio>
#include <new>

#include "disc/burn_dlg.h"
#include "engine/job/fatal_error.h"
#include "engine/job_window.h"
#include "engine/log/backup_log.h"
#include "kiln/qve/qve_codec.h"
#include "platform/fs/file.h"
#include "platform/fs/file_operations.h"
#include "platform/fs/lazy_file_stream.h"
#include "platform/fs/volume.h"
#include "tasks/password.h"

namespace discjob {

namespace {

using plat::DWORD;
using plat::HRESULT;

constexpr char kEncryptionFailedText[] = "暗号化中にエラーが発生しました。";
constexpr char kRemoteCopyFailed[] = "リモートファイルをローカルにコピーできませんでした。";
constexpr char kLogicError[] = "論理エラー：これが表示される場合は開発者にご連絡ください。";
constexpr char kSkipLineWithSite[] = "0x%08x\tスキップしました:\t%s\t%s(%d)";
constexpr char kQvePrefix[] = "QVE";
constexpr char kGzipPrefix[] = "GZ";

// Files that cannot be read now are left out of the backup, not fatal.
bool IsSkippableOpenError(DWORD code) {
  return code == plat::ERROR_FILE_NOT_FOUND || code == plat::ERROR_ACCESS_DENIED ||
         code == plat::ERROR_SHARING_VIOLATION ||
         code == plat::ERROR_CANT_ACCESS_FILE;  // a socket, FIFO or device swapped in
}

// `path` (empty, or "/" and the place below the root) appended to `root`.
std::string BelowRoot(const std::string& root, const std::string& path) {
  if (!root.empty() && root.back() == '/' && !path.empty() && path.front() == '/')
    return root + path.substr(1);
  return root + path;
}

std::string DiscNumberText(int discs) {
  char text[32];
  std::snprintf(text, sizeof text, "%d枚目", discs);
  return text;
}

std::uint64_t StreamSize(plat::IStream* stream) {
  plat::STATSTG status;
  return plat::SUCCEEDED(stream->Stat(&status, plat::STATFLAG_NONAME)) ? status.cbSize : 0;
}

// A source read straight into the image was read as its open found it
// (the lazy stream fails any read of a later version); an encoded one or
// a local copy as the file selection found it just before.
PlacedSource AsRead(const std::string& source, const DiscFile& file, const std::string& data_path,
                    const plat::ComPtr<WatchedSource>& data) {
  PlacedSource placed{file.source_size, file.last_write_time, {}};
  plat::STATSTG status;
  if (data_path == source && plat::SUCCEEDED(data->Stat(&status, plat::STATFLAG_NONAME))) {
    placed.size = status.cbSize;
    placed.last_write_time = status.mtime;
  }
  return placed;
}

}  // namespace

HRESULT CBurnDlg::OnFile(BackupContext& /*context*/, const plat::fs::FileEntry& entry,
                         const std::string& source_root, const std::string& folder_name,
                         const std::string& path) {
  ++context_.file_counter;
  const std::string source = BelowRoot(source_root, path);
  SetStatusText(source);
  if (context_.test_mode) return TestOpen(source);
  const DiscFile file = MakeDiscFile(entry, source_root, folder_name, path);
  switch (task_.Encryption) {
    case tasks::QveEncrypted: return PlaceEncrypted(source, file);
    case tasks::GzipCompressed: return PlaceCompressed(source, file);
    default: return PlacePlain(source, file);
  }
}

HRESULT CBurnDlg::TestOpen(const std::string& source) {
  SetDiscStatusText("-");
  SetDiscText("-");
  plat::fs::ScopedHandle file(plat::fs::CreateFile(source, plat::fs::Access::Read,
                                                   plat::fs::Share::Read, nullptr,
                                                   plat::fs::Disposition::OpenExisting,
                                                   plat::fs::FILE_FLAG_BACKUP_SEMANTICS));
  if (file.Valid()) return plat::S_OK;
  const DWORD code = plat::GetLastError();
  if (!IsSkippableOpenError(code)) {
    Report(static_cast<HRESULT>(code), kBurnSiteTestOpen, source);
    return plat::E_FAIL;
  }
  Skip(source, code);
  return plat::S_OK;
}

DiscFile CBurnDlg::MakeDiscFile(const plat::fs::FileEntry& entry,
                                const std::string& source_root, const std::string& folder_name,
                                const std::string& path) const {
  DiscFile file;
  file.disc_folder = "/" + task_.Name + "/" + folder_name;
  // "/Letters/a.txt" for a file, "/Letters/" for a folder, "" for a root.
  const std::size_t first = path.find_first_not_of('/');
  if (first != std::string::npos)
    file.relative_path = path.substr(first, path.find_last_not_of('/') + 1 - first);
  file.source_root = source_root;
  file.source_size = entry.size;
  file.creation_time = entry.creation_time;
  file.last_access_time = entry.last_access_time;
  file.last_write_time = entry.last_write_time;
  file.mode = entry.mode;
  return file;
}

HRESULT CBurnDlg::PlacePlain(const std::string& source, const DiscFile& file) {
  // Without staging the disc is written from the sources at the end of the
  // run; a network file is read once now instead, so that the disc does
  // not depend on the network at writing time.
  if (!context_.staging && OnNetworkFileSystem(source)) {
    HRESULT result = plat::S_OK;
    const std::string copy = LocalCopyOfRemote(source, &result);
    if (copy.empty()) return result;
    return PlaceFile(source, file, copy, nullptr);
  }
  return PlaceFile(source, file, source, nullptr);
}

// The files of one folder are on one file system: the mount table is read
// once per folder, not once per file.
bool CBurnDlg::OnNetworkFileSystem(const std::string& source) {
  const std::string folder = source.substr(0, source.rfind('/') + 1);
  if (folder != network_probe_.folder) {
    plat::fs::VolumeInformation volume;
    network_probe_ = {folder, plat::fs::GetVolumeInformation(folder, volume) && volume.network};
  }
  return network_probe_.network;
}

std::string CBurnDlg::LocalCopyOfRemote(const std::string& source, HRESULT* result) {
  std::string copy;
  if (plat::fs::GetTempFileName(context_.run_folder, "", 0, copy) != 0 &&
      plat::fs::CopyFile(source, copy, false))
    return copy;
  const DWORD code = plat::GetLastError();
  if (!copy.empty()) plat::fs::DeleteFile(copy);
  Report(static_cast<HRESULT>(code), kBurnSiteRemoteCopy, source + "\r\n" + kRemoteCopyFailed);
  *result = plat::E_FAIL;
  return {};
}

HRESULT CBurnDlg::PlaceEncrypted(const std::string& source, DiscFile file) {
  file.relative_path += ".qve";
  std::string temporary;
  HRESULT result = plat::S_OK;
  if (plat::fs::GetTempFileName(context_.run_folder, kQvePrefix, 0, temporary) != 0) {
    const auto* key = reinterpret_cast<const std::uint8_t*>(qve_key_.data());
    if (qve_->EncodeFile(source, temporary, key, qve_key_.size()) == kiln::kQveSuccess) {
      result = PlaceFile(source, file, temporary, nullptr);
      plat::fs::DeleteFile(temporary);
      return result;
    }
  }
  const DWORD code = plat::GetLastError();
  if (!temporary.empty()) plat::fs::DeleteFile(temporary);
  if (context_.cancel.load()) return plat::E_FAIL;
  if (IsSkippableOpenError(code)) {
    Skip(source, code);
    return plat::S_OK;
  }
  Report(static_cast<HRESULT>(code), kBurnSiteEncrypt, source + "\r\n" + kEncryptionFailedText);
  return kEncryptionFailed;
}

HRESULT CBurnDlg::PlaceCompressed(const std::string& source, DiscFile file) {
  file.relative_path += ".gz";
  std::string temporary;
  if (plat::fs::GetTempFileName(context_.run_folder, kGzipPrefix, 0, temporary) == 0) {
    const DWORD code = plat::GetLastError();
    Report(static_cast<HRESULT>(code), kBurnSiteGzip, source);
    return plat::E_FAIL;
  }
  HRESULT placed = plat::S_OK;
  gzip_.Compress(static_cast<std::uint64_t>(context_.file_counter), source, temporary,
                 [&](plat::IStream* compressed) { placed = PlaceFile(source, file, {}, compressed); });
  plat::fs::DeleteFile(temporary);
  const HRESULT failures = TakeCompressionFailures();
  return plat::FAILED(placed) ? placed : failures;
}

HRESULT CBurnDlg::TakeCompressionFailures() {
  HRESULT result = plat::S_OK;
  for (const kiln::stream::FileFailure& failure : gzip_.TakeFailures()) {
    if (IsSkippableOpenError(failure.code)) {
      Skip(failure.source_path, failure.code);
    } else if (plat::SUCCEEDED(result)) {
      Report(static_cast<HRESULT>(failure.code), kBurnSiteGzip, failure.source_path);
      result = plat::E_FAIL;
    }
  }
  return result;
}

HRESULT CBurnDlg::StartPerFileEncoding() {
  if (task_.Encryption == tasks::GzipCompressed) {
    if (gzip_.Start()) return plat::S_OK;
    Report(static_cast<HRESULT>(plat::GetLastError()), kBurnSiteGzip, task_.Name);
    return plat::E_FAIL;
  }
  if (task_.Encryption != tasks::QveEncrypted) return plat::S_OK;
  qve_key_ = tasks::UnscramblePassword(task_.Password);
  try {
    // A cancel stops the encoding of a large file part way.
    qve_ = std::make_unique<kiln::QveCodec>(
        [this](std::uint64_t, std::uint64_t) { return context_.cancel.load() ? 0 : 1; });
  } catch (const std::bad_alloc&) {
    Report(static_cast<HRESULT>(plat::ERROR_NOT_ENOUGH_MEMORY), kBurnSiteEncrypt, task_.Name);
    return plat::E_FAIL;
  }
  return plat::S_OK;
}

HRESULT CBurnDlg::FinishCompression(HRESULT result) {
  if (!gzip_.IsRunning()) return result;
  gzip_.End(true);
  const HRESULT failures = TakeCompressionFailures();
  return plat::FAILED(result) ? result : failures;
}

HRESULT CBurnDlg::PlaceFile(const std::string& source, const DiscFile& file,
                            const std::string& data_path, plat::IStream* stream) {
  if (!context_.layout) return plat::E_FAIL;
  const OpenFileData open = [&](plat::ComPtr<plat::IStream>* data, DWORD* open_error) {
    if (stream) {
      stream->Seek(0, plat::STREAM_SEEK_SET, nullptr);
      *data = plat::ComPtr<plat::IStream>::Share(stream);
      return plat::S_OK;
    }
    // Without staging the image keeps the stream until the disc is
    // written: one that holds no descriptor meanwhile.
    if (plat::fs::OpenLazyFileStream(data_path, data->Receive())) return plat::S_OK;
    *open_error = plat::GetLastError();
    return plat::E_FAIL;
  };
  SetDiscText(DiscNumberText(context_.layout->SlotsHoldingFiles()));
  const FilePlacement placement = context_.layout->PlaceFile(file, open, context_.cancel);
  if (const HRESULT ended = TakePlacement(placement, source); plat::FAILED(ended)) return ended;
  const auto size = static_cast<std::int64_t>(file.source_size);
  if (placement.result == plat::S_OK) {
    context_.bytes_read += size;
    context_.bytes_written += static_cast<std::int64_t>(StreamSize(placement.data.Get()));
    PlacedSource placed = AsRead(source, file, data_path, placement.data);
    if (!context_.staging) placed.unstaged_data = placement.data;
    context_.placed_sources.Add(placement.slot, source, std::move(placed));
  }
  ++context_.placed_files;
  context_.placed_bytes += size;
  if (placement.result == kSkipLargerThanDisc)
    SetStatusText(tasks::FormatSize(context_.selected_bytes) + " 中、" +
                  tasks::FormatSize(context_.placed_bytes) + " を処理中です...");
  if (window_) window_->SetOverallProgress(context_.placed_files, context_.file_total);
  if (placement.result == plat::S_OK) UpdateRatioText();
  return plat::S_OK;
}

// A skipped file or folder is listed; a cancel or a failure (reported
// here) ends the run.
HRESULT CBurnDlg::TakePlacement(const FilePlacement& placement, const std::string& source) {
  if (IsSkipResult(placement.result)) {
    context_.skipped.push_back({source, placement.skip_reason});
    LogLine(context_.log, kSkipLineWithSite, placement.skip_reason, source.c_str(),
            std::string(kBurnDlgPlace).c_str(), kBurnSitePlace);
  } else if (placement.cancelled) {
    return plat::E_FAIL;
  } else if (placement.logic_error) {
    Report(static_cast<HRESULT>(plat::ERROR_INVALID_PARAMETER), kBurnSiteLogicError, kLogicError);
    return plat::E_FAIL;
  } else if (plat::FAILED(placement.result)) {
    Report(placement.failure, kBurnSitePlace, source + "\r\n" + placement.failed_call);
    return plat::E_FAIL;
  }
  return plat::S_OK;
}

// A source folder is on a disc with the files placed in it; one that got
// none (empty, or every file left out) is placed by itself once its walk
// is over, so that the disc keeps it as a mirror would.
HRESULT CBurnDlg::PlaceFolder(const plat::fs::FileEntry& entry, const std::string& source_root,
                              const std::string& folder_name, const std::string& path) {
  if (context_.test_mode || !context_.layout) return plat::S_OK;
  const DiscFile folder = MakeDiscFile(entry, source_root, folder_name, path);
  return TakePlacement(context_.layout->PlaceFolder(folder, context_.cancel), BelowRoot(source_root, path));
}

}  // namespace discjob
