#pragma once
// CBackupRoutines: how the file selection drives a job. Each job implements
// it; ListBackupFile calls everything but SetProgress, and only during an
// executing pass. Results follow the HRESULT convention: a negative result
// from a callback stops the walk and becomes the pass's result.
//
// Paths handed to the callbacks: `source_root` is the root as the task
// names it, `folder_name` the name the selection gave that root in the
// backup, and `path` the place below the root: empty for the root itself,
// otherwise beginning with "/", ending with "/" for a folder and with the
// name for a file. The entry record describes the folder or file (for a
// root, the record of the root path, or all zeros when it cannot be read).

#include <string>

#include "platform/base/error.h"
#include "platform/fs/file_info.h"

class BackupContext;

class CBackupRoutines {
 public:
  virtual ~CBackupRoutines() = default;

  // A positive range shows position of range; 0 and the negative state
  // codes of job_window.h show a state (ReportFatalError sends 0, -2).
  virtual void SetProgress(int position, int range) = 0;
  // Start of an executing pass; a negative result ends the pass before any
  // root is walked.
  virtual plat::HRESULT OnBeginBackup(BackupContext& context) = 0;
  // End of an executing pass, with its result, negative ones included; what
  // it returns is the pass's result.
  virtual plat::HRESULT OnEndBackup(BackupContext& context, plat::HRESULT result) = 0;
  virtual plat::HRESULT OnEnterDirectory(BackupContext& context,
                                         const plat::fs::FileEntry& entry,
                                         const std::string& source_root,
                                         const std::string& folder_name,
                                         const std::string& path) = 0;
  virtual plat::HRESULT OnLeaveDirectory(BackupContext& context,
                                         const plat::fs::FileEntry& entry,
                                         const std::string& source_root,
                                         const std::string& folder_name,
                                         const std::string& path) = 0;
  // One selected file.
  virtual plat::HRESULT OnFile(BackupContext& context, const plat::fs::FileEntry& entry,
                               const std::string& source_root, const std::string& folder_name,
                               const std::string& path) = 0;
};
