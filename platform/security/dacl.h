#pragma once
// File rights as the program copies them: what Windows calls the DACL is
// here the permission bits, the owner and group, and the POSIX access ACL.
//
//   Dacl rights;
//   GetSecurityInfo(handle, DACL_SECURITY_INFORMATION, rights)    or GetNamedSecurityInfo(path, ...)
//   GetAccessAcl(handle, rights.accessAcl)                         the ACL alone
//   SetSecurityInfo(handle, DACL_SECURITY_INFORMATION, rights)    or SetNamedSecurityInfo(path, ...)
//
// Setting applies the owner and group only when the program runs as root
// (nobody else may give a file away), then the ACL, then the permission
// bits (set-id and sticky bits included). A Dacl without an extended ACL
// also removes an extended ACL the target had. The protected and
// unprotected DACL flags are accepted and mean nothing here.
//
// Errors: 5 when the caller may not change the file's rights (not its
// owner), 50 (ERROR_NOT_SUPPORTED) when an extended ACL meets a file system
// without ACLs; a file system without ACLs still takes the permission bits.
// The path forms follow symbolic links and do not open the file.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/fs/file.h"
#include "platform/fs/file_info.h"

namespace plat::security {

inline constexpr DWORD OWNER_SECURITY_INFORMATION = 0x00000001;
inline constexpr DWORD GROUP_SECURITY_INFORMATION = 0x00000002;
inline constexpr DWORD DACL_SECURITY_INFORMATION = 0x00000004;
inline constexpr DWORD UNPROTECTED_DACL_SECURITY_INFORMATION = 0x20000000;
inline constexpr DWORD PROTECTED_DACL_SECURITY_INFORMATION = 0x80000000;

struct Dacl {
  std::uint32_t mode = 0;  // permission, set-id and sticky bits
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  // The access ACL in libacl's external form; empty when the permission
  // bits say everything (no named users or groups).
  std::vector<std::uint8_t> accessAcl;

  bool HasExtendedAcl() const { return !accessAcl.empty(); }
};

// `information` must include DACL_SECURITY_INFORMATION (else 87).
bool GetSecurityInfo(fs::FileHandle handle, DWORD information, Dacl& dacl);
// The same for a file just opened whose details were read (file_info.h):
// its mode, owner and group come from them, so only its ACL is looked at.
bool GetSecurityInfo(fs::FileHandle handle, DWORD information, const fs::OpenFileDetails& details,
                     Dacl& dacl);
bool SetSecurityInfo(fs::FileHandle handle, DWORD information, const Dacl& dacl);
bool GetNamedSecurityInfo(const std::string& path, DWORD information, Dacl& dacl);
bool SetNamedSecurityInfo(const std::string& path, DWORD information, const Dacl& dacl);

// Only the access ACL of an open file, as Dacl::accessAcl holds it: for
// callers that have its mode, owner and group already. A file without an
// ACL -- nearly every file -- costs one look.
bool GetAccessAcl(fs::FileHandle handle, std::vector<std::uint8_t>& external);

}  // namespace plat::security
