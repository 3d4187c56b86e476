#include "platform/security/dacl.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/system_path.h"
#include "platform/fs/internal/posix.h"

namespace plat::security {
namespace {

using fs::internal::Fail;
using fs::internal::FileRef;

// Where the system keeps a file's access ACL.
constexpr char kAccessAclAttribute[] = "system.posix_acl_access";

// Frees a libacl object when it goes out of scope.
class AclHolder {
 public:
  explicit AclHolder(acl_t acl) : acl_(acl) {}
  ~AclHolder() {
    if (acl_) acl_free(acl_);
  }
  AclHolder(const AclHolder&) = delete;
  AclHolder& operator=(const AclHolder&) = delete;
  acl_t Get() const { return acl_; }

 private:
  acl_t acl_;
};

acl_t ReadAcl(const FileRef& file) {
  if (!file.path) return acl_get_fd(file.fd);
  const SystemPath path(file.path);
  return path ? acl_get_file(path.get(), ACL_TYPE_ACCESS) : nullptr;
}

bool WriteAcl(const FileRef& file, acl_t acl) {
  if (!file.path) return acl_set_fd(file.fd, acl) == 0 || Fail();
  const SystemPath path(file.path);
  return (path && acl_set_file(path.get(), ACL_TYPE_ACCESS, acl) == 0) || Fail();
}

// The size of the attribute that holds the file's access ACL, -1 with
// errno (ENODATA: the file has none). One look, where reading the ACL
// through libacl takes a second one (the mode) when there is none. A
// default ACL (folders only) is no part of the access rights.
ssize_t AccessAclSize(const FileRef& file) {
  return fs::internal::GetAttribute(file, "system.posix_acl_access", nullptr, 0);
}

// Only root may give a file away; the answer does not change while the
// program runs.
bool RunsAsRoot() {
  static const bool root = geteuid() == 0;
  return root;
}

bool StatFile(const FileRef& file, struct stat& st) {
  if (!file.path) return fstat(file.fd, &st) == 0 || Fail();
  const SystemPath path(file.path);
  return (path && stat(path.get(), &st) == 0) || Fail();
}

bool ChangeOwner(const FileRef& file, uid_t owner, gid_t group) {
  if (!file.path) return fchown(file.fd, owner, group) == 0 || Fail();
  const SystemPath path(file.path);
  return (path && chown(path.get(), owner, group) == 0) || Fail();
}

bool ChangeMode(const FileRef& file, mode_t mode) {
  if (!file.path) return fchmod(file.fd, mode) == 0 || Fail();
  const SystemPath path(file.path);
  return (path && chmod(path.get(), mode) == 0) || Fail();
}

// The access ACL in external form, left empty when the mode says it all or
// the file system has no ACLs.
bool ReadExtendedAcl(const FileRef& file, std::vector<std::uint8_t>& external) {
  external.clear();
  if (AccessAclSize(file) < 0) return errno == ENODATA || errno == ENOTSUP || Fail();
  const AclHolder acl(ReadAcl(file));
  if (!acl.Get()) return errno == ENOTSUP || Fail();
  if (acl_equiv_mode(acl.Get(), nullptr) == 0) return true;
  const ssize_t size = acl_size(acl.Get());
  if (size < 0) return Fail();
  external.resize(static_cast<std::size_t>(size));
  return acl_copy_ext(external.data(), acl.Get(), size) >= 0 || Fail();
}

bool WriteExtendedAcl(const FileRef& file, const std::vector<std::uint8_t>& external) {
  std::vector<std::uint8_t> copy = external;  // acl_copy_int does not take const
  const AclHolder acl(acl_copy_int(copy.data()));
  if (!acl.Get() || acl_valid(acl.Get()) != 0) return Fail(ERROR_INVALID_DATA);
  if (WriteAcl(file, acl.Get())) return true;
  return errno == ENOTSUP ? Fail(ERROR_NOT_SUPPORTED) : false;
}

// Drops an extended ACL the target has, leaving what `mode` expresses.
bool ReduceToMode(const FileRef& file, mode_t mode) {
  // An ACL that cannot be looked at counts as none.
  if (AccessAclSize(file) < 0) return true;
  const AclHolder acl(acl_from_mode(mode));
  return acl.Get() ? WriteAcl(file, acl.Get()) : Fail();
}

bool Get(const FileRef& file, DWORD information, Dacl& dacl) {
  if (!(information & DACL_SECURITY_INFORMATION)) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st {};
  if (!StatFile(file, st)) return false;
  dacl.mode = st.st_mode & 07777;
  dacl.owner = st.st_uid;
  dacl.group = st.st_gid;
  return ReadExtendedAcl(file, dacl.accessAcl);
}

bool Set(const FileRef& file, DWORD information, const Dacl& dacl) {
  if (!(information & DACL_SECURITY_INFORMATION)) return Fail(ERROR_INVALID_PARAMETER);
  if (RunsAsRoot() && !ChangeOwner(file, dacl.owner, dacl.group)) return false;
  const bool acl_done = dacl.HasExtendedAcl() ? WriteExtendedAcl(file, dacl.accessAcl)
                                              : ReduceToMode(file, dacl.mode);
  return acl_done && ChangeMode(file, dacl.mode & 07777);
}

}  // namespace

bool GetSecurityInfo(fs::FileHandle handle, DWORD information, Dacl& dacl) {
  return Get(FileRef::Of(handle), information, dacl);
}

bool GetSecurityInfo(fs::FileHandle handle, DWORD information,
                     const fs::OpenFileDetails& details, Dacl& dacl) {
  if (!(information & DACL_SECURITY_INFORMATION)) return Fail(ERROR_INVALID_PARAMETER);
  dacl.mode = details.mode & 07777;
  dacl.owner = details.owner;
  dacl.group = details.group;
  return ReadExtendedAcl(FileRef::Of(handle), dacl.accessAcl);
}

bool SetSecurityInfo(fs::FileHandle handle, DWORD information, const Dacl& dacl) {
  return Set(FileRef::Of(handle), information, dacl);
}

bool GetNamedSecurityInfo(const std::string& path, DWORD information, Dacl& dacl) {
  return Get(FileRef::Of(path), information, dacl);
}

bool SetNamedSecurityInfo(const std::string& path, DWORD information, const Dacl& dacl) {
  return Set(FileRef::Of(path), information, dacl);
}

bool GetAccessAcl(fs::FileHandle handle, std::vector<std::uint8_t>& external) {
  const FileRef file = FileRef::Of(handle);
  // No attribute, or no attributes at all: the mode says everything.
  // Reading the ACL itself would look at the file a second time for that.
  if (fs::internal::GetAttribute(file, kAccessAclAttribute, nullptr, 0) < 0 &&
      (errno == ENODATA || errno == ENOTSUP)) {
    external.clear();
    return true;
  }
  return ReadExtendedAcl(file, external);
}

}  // namespace plat::security
