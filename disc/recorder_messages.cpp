#include "disc/recorder_messages.h"

#include "engine/job/fatal_error.h"
#include "platform/disc/disc_results.h"

void UseRecorderMessages() {
  constexpr std::uint32_t kRecorderFacility = 0xAA;
  SetMessageTextSource(kRecorderFacility, plat::disc::DiscResultMessage);
}
