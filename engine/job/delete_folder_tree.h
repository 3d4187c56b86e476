#pragma once
// Deleting the contents of a folder: a run's own working folder at its end,
// a failed generation in the folder job.

#include <string>

#include "platform/base/error.h"

// Deletes everything inside `folder`, and the folder itself when
// `remove_self`. Never leaves the folder: links are removed, not followed,
// and file systems mounted inside are left alone. What cannot be deleted
// stays. Returns 1, or E_FAIL when `folder` cannot be listed.
plat::HRESULT DeleteFolderTree(const std::string& folder, bool remove_self);
