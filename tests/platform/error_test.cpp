/*
 * Checks the error layer: errno values mapped to Win32 codes, Error values that keep code, errno
 * and call site together, message text derived from the value alone, Result holding either a value
 * or an Error, and the thread's last-error code kept across clean-up.
 */
#include <cerrno>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/base/result.h"

namespace plat {
namespace {

// Several errno values share one code: EACCES and EPERM both become ERROR_ACCESS_DENIED, EBUSY and
// ETXTBSY both ERROR_SHARING_VIOLATION.
TEST(Win32FromErrno, MapsTheCodesCallersTestFor) {
  const struct {
    int errno_value;
    DWORD code;
  } cases[] = {{ENOENT, ERROR_FILE_NOT_FOUND}, {EACCES, ERROR_ACCESS_DENIED},
               {EPERM, ERROR_ACCESS_DENIED},   {EBUSY, ERROR_SHARING_VIOLATION},
               {ETXTBSY, ERROR_SHARING_VIOLATION}, {ENOSPC, ERROR_DISK_FULL},
               {EINVAL, ERROR_INVALID_PARAMETER}, {EEXIST, ERROR_ALREADY_EXISTS}};
  for (const auto& c : cases) EXPECT_EQ(Win32FromErrno(c.errno_value), c.code) << c.errno_value;
}

TEST(Error, FromErrnoKeepsTheErrnoBesideItsCode) {
  // EROFS is not among the mapped cases above yet reads as ERROR_ACCESS_DENIED, while errno_value
  // keeps EROFS itself.
  errno = EROFS;
  const Error error = Error::FromErrno("open");
  EXPECT_EQ(error.code(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(error.errno_value(), EROFS);
  EXPECT_STREQ(error.where(), "open");
}

// The text comes from the value alone: whatever the thread did since (a
// clean-up that failed otherwise) cannot change it.
TEST(Error, MessageComesFromTheValueNotTheThread) {
  const struct {
    Error error;
    std::string text;
  } cases[] = {
      {Error::FromErrno(ENOSPC), std::strerror(ENOSPC)},
      // A code chosen over the plain mapping keeps the system's text.
      {Error(ERROR_ACCESS_DENIED, EISDIR), std::strerror(EISDIR)},
      {Error(ERROR_DISK_FULL), "There is not enough space on the disk."},
      {Error(ERROR_WRONG_PASSWORD_QVA), "The password is not correct."},
      {Error(4242), "Error 4242."},
  };
  // Before each lookup the thread's errno and last error are set to unrelated values, first
  // ENOENT, then the case's code paired with ENOSPC, so a text taken from the thread rather than
  // the value would fail.
  for (const auto& c : cases) {
    errno = ENOENT;
    SetLastErrorFromErrno();
    EXPECT_EQ(ErrorMessage(c.error), c.text) << c.error.code();
    errno = ENOSPC;
    SetLastErrorWithErrno(c.error.code(), ENOSPC);
    EXPECT_EQ(ErrorMessage(c.error), c.text) << c.error.code();
  }
}

Result<std::unique_ptr<int>> Parse(bool ok) {
  if (!ok) return Error(ERROR_INVALID_DATA, 0, "parse");
  return std::make_unique<int>(7);
}

TEST(Result, CarriesAMoveOnlyValueOrTheErrorThatStoppedIt) {
  Result<std::unique_ptr<int>> good = Parse(true);
  ASSERT_TRUE(good);
  // value() on an rvalue Result moves the unique_ptr out, which a move-only type requires.
  std::unique_ptr<int> taken = std::move(good).value();
  EXPECT_EQ(*taken, 7);

  const Result<std::unique_ptr<int>> bad = Parse(false);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code(), ERROR_INVALID_DATA);
  EXPECT_STREQ(bad.error().where(), "parse");
  // Reading the value of a failed Result throws bad_variant_access, while error() of a successful
  // Result<void> throws bad_optional_access.
  EXPECT_THROW((void)bad.value(), std::bad_variant_access);

  // A default-made Result<void> counts as success.
  const Result<void> done;
  const Result<void> failed = Error::FromErrno(EACCES);
  EXPECT_TRUE(done);
  EXPECT_THROW((void)done.error(), std::bad_optional_access);
  EXPECT_EQ(failed.error().errno_value(), EACCES);
}

TEST(LastError, KeeperRestoresTheCodeAfterCleanUp) {
  SetLastError(ERROR_DISK_FULL);
  {
    // The keeper puts ERROR_DISK_FULL back when it leaves scope, undoing the inner SetLastError.
    LastErrorKeeper keep;
    SetLastError(ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

TEST(LastError, MessageUsesTheSystemTextOfTheErrno) {
  errno = ENOSPC;
  const DWORD code = SetLastErrorFromErrno();
  EXPECT_EQ(code, ERROR_DISK_FULL);
  EXPECT_NE(ErrorMessage(code).find("space"), std::string::npos);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
}

}  // namespace
}  // namespace plat
