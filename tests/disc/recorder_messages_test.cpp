#include "disc/recorder_messages.h"

#include <gtest/gtest.h>

#include "engine/job/fatal_error.h"
#include "platform/disc/disc_results.h"

using namespace discjob;

namespace {

// Checks that after UseRecorderMessages, recorder result codes get the recorder's texts while
// other codes keep the platform's texts.
TEST(RecorderMessages, FailureReportsShowTheRecorderTexts) {
  UseRecorderMessages();
  EXPECT_EQ(ResultMessageText(0xC0AA0202), "There is no medium in the drive.");
  EXPECT_EQ(ResultMessageText(static_cast<std::uint32_t>(plat::disc::DISC_E_VERIFY_MISMATCH)),
            plat::disc::DiscResultMessage(static_cast<std::uint32_t>(plat::disc::DISC_E_VERIFY_MISMATCH)));
  // Other facilities keep the platform's texts.
  EXPECT_EQ(ResultMessageText(0x80070005), plat::SystemMessageText(0x80070005));
  // Clears the text source for 0xAA again, so later tests in the same process do not start with
  // this test's message setup.
  SetMessageTextSource(0xAA, nullptr);
}

}  // namespace
