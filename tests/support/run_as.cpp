/*
 * Runs test code as the system's "nobody" user in a forked child, and hands file trees to that
 * user. This lets tests produce permission failures while running as root.
 */
#include "support/run_as.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvtest {

bool FindOtherUser(OtherUser& user, std::string& reason) {
  if (geteuid() != 0) {
    reason = "switching users needs root";
    return false;
  }
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) {
    reason = "no user \"nobody\"";
    return false;
  }
  user = {nobody->pw_uid, nobody->pw_gid};
  return true;
}

bool RunAs(const OtherUser& user, const std::function<bool()>& work) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // Groups are dropped first and the gid is set before the uid, because after setuid the child
    // can no longer change them. _exit keeps the child from running exit handlers copied from the
    // parent.
    const bool switched = setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0;
    _exit(switched && work() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool GiveTree(const OtherUser& user, const std::filesystem::path& root) {
  bool given = ::lchown(root.c_str(), user.uid, user.gid) == 0;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(root))) return given;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    given = ::lchown(it->path().c_str(), user.uid, user.gid) == 0 && given;
  return given && !error;
}

}  // namespace orvtest
