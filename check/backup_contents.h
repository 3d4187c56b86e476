#pragma once
// What the newest backup of a task holds, one class per way of storing it,
// and how one of its files compares with its source. Each holds the list of
// the backup's files (read by Open), keyed the way the folder job names a
// source file in that backup -- the mirror path with its per-file suffix,
// the ZIP entry name, the stored QVA entry name -- so that a file is found
// exactly where a run put it.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "check/selected_files.h"
#include "tasks/backup_task.h"

namespace check {

struct Verdict {
  enum Kind { Same, Missing, SizeDiffers, TimeDiffers, ContentDiffers, Unreadable };
  Kind kind = Same;
  std::string detail;  // why, for Unreadable
};

class BackupContents {
 public:
  virtual ~BackupContents() = default;

  // Reads the list of files the backup holds; false with `error` set.
  virtual bool Open(std::string& error) = 0;

  // Finds the file's backup: missing, or compared by size (where the
  // backup records the plain size) and last-write time, then, with
  // `compare_data`, by content.
  Verdict Compare(const SelectedFile& file, bool compare_data);

  // The backup's files that no Compare asked for, by their names in the
  // backup, sorted.
  std::vector<std::string> Unclaimed() const;

 protected:
  struct Held {
    std::string name;         // as shown: the name below the backup's top
    std::uint64_t size = 0;   // plain size, when size_known
    bool size_known = true;
    std::uint64_t stamp = 0;  // the last-write time in the backup's own form
    std::size_t index = 0;    // the subclass's own reference
    bool claimed = false;
  };

  void Hold(std::string key, Held held) { held_.emplace(std::move(key), std::move(held)); }

  virtual std::string KeyOf(const SelectedFile& file) const = 0;
  // The source's last-write time in the form `Held::stamp` has.
  virtual std::uint64_t StampOf(const SelectedFile& file) const = 0;
  virtual Verdict CompareData(const SelectedFile& file, const std::string& key, const Held& held) = 0;

 private:
  std::unordered_map<std::string, Held> held_;
};

// The contents of `task`'s newest backup; null, with `error` set, when the
// type cannot be checked. `run_folder` takes what decoding writes.
std::unique_ptr<BackupContents> MakeBackupContents(const tasks::BackupTask& task,
                                                   const std::string& run_folder, std::string& error);

}  // namespace check
