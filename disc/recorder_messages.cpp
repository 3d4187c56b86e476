#include "disc/recorder_messages.h"

#include "engine/job/fatal_error.h"
#include "platform/disc/disc_results.h"

namespace discjob {

namespace {

constexpr std::uint32_t kRecorderFacility = 0xAA;

}  // namespace

void UseRecorderMessages() { SetMessageTextSource(kRecorderFacility, plat::disc::DiscResultMessage); }

std::string WithRecorderReason(std::uint32_t code, std::string detail) {
  if (plat::ResultFacility(code) != kRecorderFacility) return detail;
  const std::string reason = plat::disc::LastBackEndMessage();
  plat::disc::SetLastBackEndMessage({});
  if (!reason.empty()) detail.append("\r\n").append(reason);
  return detail;
}

}  // namespace discjob
