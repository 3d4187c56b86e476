#pragma once
// Image-only drives: one per common medium, listed after every other
// recorder. Each always holds a blank medium of its type and capacity and
// writes nothing (Write fails with DISC_E_IMAGE_ONLY_DRIVE), so a run that
// makes ISO files sized to a disc needs no recorder. Their drive list text
// is " Image <medium>" (no volume path), e.g. " Image DVD+R 4.7GB".

#include <memory>
#include <string>
#include <vector>

#include "platform/disc/recorder_device.h"

namespace plat::disc {

std::vector<std::string> ImageOnlyRecorderIds();
bool IsImageOnlyRecorderId(const std::string& unique_id);
// Null for an id that names no image-only drive.
std::unique_ptr<RecorderDevice> OpenImageOnlyRecorder(const std::string& unique_id);

}  // namespace plat::disc
