#pragma once
// ISO image files of a disc run: their names, and saving an image stream
// into one.

#include <cstdint>
#include <string>

#include "platform/base/stream.h"

namespace discjob {

// "DIR/NAME-YYYYMMDDhhmmss-n.iso" for a command-line run with an image
// folder ("/" added to the folder when it lacks one); `stamp` is the run's
// 14-digit time stamp, `disc` counts from 1.
std::string IsoImagePath(const std::string& image_folder, const std::string& task_name,
                         const std::string& stamp, int disc);
// "NAME-n.iso", proposed in the save dialog.
std::string ProposedIsoName(const std::string& task_name, int disc);

// Writes the whole stream, from its start, to `path`, and rewinds it. The
// data goes to a new file beside `path` that replaces it only when complete,
// so a failed save never destroys an earlier image of the same name; the
// file is readable by its owner only, like every file a job creates.
plat::HRESULT SaveImageStream(plat::IStream* image, const std::string& path);

}  // namespace discjob
