/*
 * Checks copying of permissions between real files with Dacl and its get and set calls, judged by
 * what getfacl and stat report afterwards. Rights are read from one file, by name or by open
 * handle, and written to another. The cases cover extended ACLs, plain modes with special bits,
 * owner and group (root only), another user's file, a request without the DACL flag and a file
 * system that has no ACLs. The fixture gives each test two fresh files and skips the whole suite
 * when setfacl is not installed.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/fs/file_info.h"
#include "platform/security/dacl.h"
#include "support/run_as.h"
#include "support/shell.h"
#include "support/scratch_dir.h"
#include "support/scratch_mount.h"

namespace plat::security {
namespace {

using orvtest::ScratchDir;
using orvtest::Shell;
using orvtest::WriteAll;

// Every call here asks for the DACL together with both protection flags, so both the get and the
// set side accept the request.
constexpr DWORD kDacl = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION |
                        UNPROTECTED_DACL_SECURITY_INFORMATION;

// The header is left out because it names the file, so two different files compare equal when
// their entries match; -n prints numeric ids, which keeps the comparison free of local user names.
std::string Acl(const std::string& path) { return Shell("getfacl --omit-header -n '" + path + "'"); }

bool CopyRights(const std::string& from, const std::string& to) {
  Dacl dacl;
  // The write is attempted only when the read succeeded, and any failure leaves its code for
  // GetLastError.
  return GetNamedSecurityInfo(from, kDacl, dacl) && SetNamedSecurityInfo(to, kDacl, dacl);
}

class DaclTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string a = dir / "a";
  std::string b = dir / "b";
  void SetUp() override {
    if (!orvtest::HaveTool("setfacl")) GTEST_SKIP() << "setfacl is not installed";
    WriteAll(a, "a");
    WriteAll(b, "b");
  }
};

TEST_F(DaclTest, AnAclMadeWithSetfaclArrivesWhole) {
  // setfacl prints nothing on success, so an empty output is the success check.
  ASSERT_EQ(Shell("setfacl -m u:65534:rw,g:65534:r,m::rw '" + a + "'"), "");
  ASSERT_TRUE(CopyRights(a, b));
  EXPECT_EQ(Acl(b), Acl(a));
  EXPECT_NE(Acl(b).find("user:65534:rw-"), std::string::npos);

  // The same copy is repeated through open handles instead of names, into a newly created file
  // "c".
  fs::ScopedHandle from(fs::CreateFile(a, fs::Access::Read, fs::Share::ReadWrite, nullptr,
                                       fs::Disposition::OpenExisting));
  fs::ScopedHandle to(fs::CreateFile(dir / "c", fs::Access::Write, fs::Share::None, nullptr,
                                     fs::Disposition::CreateNew));
  Dacl dacl;
  ASSERT_TRUE(GetSecurityInfo(from.Get(), kDacl, dacl));
  EXPECT_TRUE(dacl.HasExtendedAcl());
  ASSERT_TRUE(SetSecurityInfo(to.Get(), kDacl, dacl));
  EXPECT_EQ(Acl(dir / "c"), Acl(a));

  // Read with the details of the open, the rights are the same.
  fs::OpenFileDetails details;
  ASSERT_TRUE(fs::GetOpenFileDetails(from.Get(), details));
  Dacl from_details;
  // The overload that takes details already gathered about the open file must give the same mode,
  // owner, group and access ACL as a plain read.
  ASSERT_TRUE(GetSecurityInfo(from.Get(), kDacl, details, from_details));
  EXPECT_EQ(from_details.mode, dacl.mode);
  EXPECT_EQ(from_details.owner, dacl.owner);
  EXPECT_EQ(from_details.group, dacl.group);
  EXPECT_EQ(from_details.accessAcl, dacl.accessAcl);
}

TEST_F(DaclTest, PlainRightsRemoveAnExtendedAclAndCarrySpecialBits) {
  ASSERT_EQ(Shell("setfacl -m u:65534:rwx '" + b + "'"), "");
  // a is given only plain mode bits, including setgid (02000). Copying them to b must both drop
  // b's extended entry and carry that bit over.
  chmod(a.c_str(), 02640);
  ASSERT_TRUE(CopyRights(a, b));
  EXPECT_EQ(Acl(b), Acl(a));
  EXPECT_EQ(Acl(b).find("65534"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(b.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02640u);
}

TEST_F(DaclTest, RootCopiesOwnerAndGroup) {
  // Changing a file's owner needs root, so any other user skips the test.
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  ASSERT_EQ(chown(a.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(CopyRights(a, b));
  struct stat st {};
  ASSERT_EQ(stat(b.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(DaclTest, SomeoneElsesFileIsAccessDenied) {
  ORVTEST_REQUIRE_OTHER_USER(nobody);
  Dacl dacl;
  ASSERT_TRUE(GetNamedSecurityInfo(a, kDacl, dacl));
  const std::string target = b;
  // The lambda runs as another user who does not own b, so the set must fail with access denied
  // instead of reporting success.
  EXPECT_TRUE(orvtest::RunAs(nobody, [&] {
    return !SetNamedSecurityInfo(target, kDacl, dacl) && GetLastError() == ERROR_ACCESS_DENIED;
  }));
}

TEST_F(DaclTest, WithoutTheDaclFlagNothingIsDone) {
  Dacl dacl;
  // Without the DACL bit in the request, nothing is read and the call fails with invalid
  // parameter.
  EXPECT_FALSE(GetNamedSecurityInfo(a, OWNER_SECURITY_INFORMATION, dacl));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetNamedSecurityInfo(dir / "missing", kDacl, dacl));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(DaclTest, AFileSystemWithoutAclsTakesModesButRefusesExtendedAcls) {
  orvtest::ScratchMount ramfs(dir / "ramfs", "ramfs");
  ORVTEST_REQUIRE_MOUNT(ramfs);
  WriteAll(ramfs / "plain", "");
  chmod(b.c_str(), 0604);
  // ramfs keeps plain mode bits, so copying a file with no extended ACL still works there.
  EXPECT_TRUE(CopyRights(b, ramfs / "plain"));
  struct stat st {};
  ASSERT_EQ(stat((ramfs / "plain").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  ASSERT_EQ(Shell("setfacl -m u:65534:r '" + a + "'"), "");
  // Once a carries an extended ACL, the copy onto ramfs must fail with not supported instead of
  // silently dropping entries.
  EXPECT_FALSE(CopyRights(a, ramfs / "plain"));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

}  // namespace
}  // namespace plat::security
