#pragma once
// Runs a piece of a test as an ordinary user, so that permission failures
// can be tested although the tests run as root. The piece runs in a child
// process with the user "nobody"'s ids and answers true or false; gtest
// assertions inside it are not seen, so it reports through its answer.

#include <filesystem>
#include <functional>
#include <string>

namespace orvtest {

struct OtherUser {
  unsigned uid = 0;
  unsigned gid = 0;
};

// The user "nobody", or false with `reason` set when the test cannot
// switch users (not root, or no such user).
bool FindOtherUser(OtherUser& user, std::string& reason);

// The answer of `work` run as `user` in a child process (false when the
// child could not be made or did not end normally).
bool RunAs(const OtherUser& user, const std::function<bool()>& work);

// Makes `user` the owner of `path` and of everything below it (links
// themselves, not what they point to); false when something could not be
// given.
bool GiveToUser(const std::filesystem::path& path, const OtherUser& user);

}  // namespace orvtest

// Declares `user` or skips the current test.
#define ORVTEST_REQUIRE_OTHER_USER(user)                                  \
  orvtest::OtherUser user;                                                \
  if (std::string reason; !orvtest::FindOtherUser(user, reason)) GTEST_SKIP() << reason
