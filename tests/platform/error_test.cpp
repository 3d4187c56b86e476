#include <cerrno>

#include <gtest/gtest.h>

#include "platform/base/error.h"

namespace plat {
namespace {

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

TEST(LastError, KeeperRestoresTheCodeAfterCleanUp) {
  SetLastError(ERROR_DISK_FULL);
  {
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
