#pragma once
// QvaDestination: where the entries of an archive land. Turns the checked
// parts of an entry name into a path below the destination folder and makes
// the folders on the way, refusing a path that would leave the destination
// through a symbolic link already there: every part below the destination
// must be a real folder (or be made one), never a link to one.
//
// The check runs when Extract queues the entry; the last folder found sound
// is remembered, so entries of one folder are checked once, not per file.

#include <string>
#include <string_view>
#include <vector>

#include "platform/security/security_attributes.h"

namespace kiln::qva::unpack {

class QvaDestination {
 public:
  // 267 when `folder` is not an existing folder.
  bool Reset(const std::string& folder, const plat::security::SecurityAttributes* security);

  // The path of the entry with the parts `parts`, every folder before its
  // last part made or found sound; for a folder entry the last part too
  // must not be a link. False with 13 when a part is a symbolic link, 267
  // when a file stands where a folder must be, else the system's code.
  bool Prepare(const std::vector<std::string_view>& parts, bool folder_entry, std::string& path);

 private:
  bool EnsureFolder(const std::string& path);
  bool IsKnownSound(const std::string& folder) const;

  std::string root_;
  const plat::security::SecurityAttributes* security_ = nullptr;
  std::string known_sound_;  // the deepest folder the last Prepare found sound
};

}  // namespace kiln::qva::unpack
