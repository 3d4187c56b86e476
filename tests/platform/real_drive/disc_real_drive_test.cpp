// Checks against a real optical recorder, labelled "realdrive". Each test
// skips itself on a machine without one; the write test also needs a blank
// medium and ORVANDEL_REAL_DRIVE_WRITE=1, because it uses the medium up.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/disc/burn_recorder.h"
#include "platform/disc/recorders.h"
#include "platform/imaging/fs_image.h"
#include "platform/support/udf_readback.h"

namespace plat::disc {
namespace {

// Keeps only ids that are device paths. The first one found is used, and an empty string means
// there is none, which makes each test skip.
std::string FirstRealDrive() {
  for (const std::string& id : FindBurnRecorderIds())
    if (id.starts_with("/dev/")) return id;
  return "";
}

TEST(RealDrive, NamesItselfAndReportsItsMedium) {
  const std::string id = FirstRealDrive();
  if (id.empty()) GTEST_SKIP() << "no optical recorder on this machine";
  Recorder recorder;
  ASSERT_EQ(recorder.Open(id), S_OK);
  EXPECT_FALSE(recorder.Identity().product_id.empty());
  DataWriter writer;
  ASSERT_EQ(writer.SetRecorder(recorder), S_OK);
  MediumReport medium;
  // An empty tray, a drive that is spinning up and a busy drive are all accepted, because this
  // test only checks that the query reaches the drive and gets an answer.
  const HRESULT hr = writer.QueryMedium(&medium);
  EXPECT_TRUE(hr == S_OK || hr == DISC_E_NO_MEDIUM || hr == DISC_E_BECOMING_READY || hr == DISC_E_BUSY)
      << std::hex << hr << " " << LastBackEndMessage();
}

TEST(RealDrive, WritesAndVerifiesASmallImageOnABlankMedium) {
  const std::string id = FirstRealDrive();
  if (id.empty()) GTEST_SKIP() << "no optical recorder on this machine";
  const char* allowed = std::getenv("ORVANDEL_REAL_DRIVE_WRITE");
  // Only the exact value "1" allows the write; unset or any other value skips the test.
  if (!allowed || std::string(allowed) != "1") GTEST_SKIP() << "set ORVANDEL_REAL_DRIVE_WRITE=1 to use up a medium";
  Recorder recorder;
  ASSERT_EQ(recorder.Open(id), S_OK);
  DataWriter writer;
  ASSERT_EQ(writer.SetRecorder(recorder), S_OK);
  MediumReport medium;
  // The test needs the medium-state query to succeed and the blank bit to be set; anything else
  // skips, so a used medium is never written.
  if (writer.QueryMedium(&medium) != S_OK || !(medium.state & kMediaStateBlank))
    GTEST_SKIP() << "no blank medium in " << id;

  imaging::UdfImage image;
  imaging::ImageFolder root;
  root = image.Root();
  // The file's contents come from the in-memory stream helper in the UDF readback support code.
  ASSERT_EQ(root.AddFile("hello.txt", orvtest::udf::MemoryStream("hello").Get()), S_OK);
  imaging::FinishedImage result;
  ASSERT_EQ(image.Finish(&result), S_OK);
  const ComPtr<IStream> stream = result.Stream();
  ASSERT_TRUE(stream);
  // Full verification makes Write read the data back as part of the same call.
  ASSERT_EQ(writer.SetVerificationLevel(kVerificationFull), S_OK);
  ASSERT_EQ(recorder.HoldExclusively(), S_OK);
  // EXPECT rather than ASSERT here, so a failed write still falls through and releases the
  // exclusive hold on the next line.
  EXPECT_EQ(writer.Write(stream.Get()), S_OK) << LastBackEndMessage();
  EXPECT_EQ(recorder.ReleaseExclusive(), S_OK);
}

}  // namespace
}  // namespace plat::disc
