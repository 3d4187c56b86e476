#pragma once
// Deleting the contents of a folder: the working folder before and after
// every run, a failed generation in the folder job.

#include <string>

#include "platform/base/error.h"

// Deletes everything inside `folder`, and the folder itself when
// `remove_self`. Never leaves the folder: links are removed, not followed,
// and file systems mounted inside are left alone. What cannot be deleted
// stays. Returns 1, or E_FAIL when `folder` cannot be listed.
plat::HRESULT DeleteFolderTree(const std::string& folder, bool remove_self);

// Empties `folder` (keeping it) when the settings allow a run to empty it
// as its working folder (tasks::MayEmptyAsWorkingFolder); false, with
// nothing deleted, when they do not.
bool EmptyWorkingFolder(const std::string& folder);
