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

std::string FirstRealDrive() {
  for (const std::string& id : FindBurnRecorderIds())
    if (id.starts_with("/dev/")) return id;
  return "";
}

TEST(RealDrive, NamesItselfAndReportsItsMedium) {
  const std::string id = FirstRealDrive();
  if (id.empty()) GTEST_SKIP() << "no optical recorder on this machine";
  DiscRecorder2 recorder;
  ASSERT_EQ(recorder.InitializeDiscRecorder(id), S_OK);
  std::string vendor, product;
  EXPECT_EQ(recorder.get_VendorId(&vendor), S_OK);
  EXPECT_EQ(recorder.get_ProductId(&product), S_OK);
  DiscFormat2Data writer;
  ASSERT_EQ(writer.put_Recorder(recorder), S_OK);
  std::uint32_t state = 0;
  const HRESULT hr = writer.get_CurrentMediaStatus(&state);
  EXPECT_TRUE(hr == S_OK || hr == DISC_E_NO_MEDIUM || hr == DISC_E_BECOMING_READY || hr == DISC_E_BUSY)
      << std::hex << hr << " " << LastBackEndMessage();
}

TEST(RealDrive, WritesAndVerifiesASmallImageOnABlankMedium) {
  const std::string id = FirstRealDrive();
  if (id.empty()) GTEST_SKIP() << "no optical recorder on this machine";
  const char* allowed = std::getenv("ORVANDEL_REAL_DRIVE_WRITE");
  if (!allowed || std::string(allowed) != "1") GTEST_SKIP() << "set ORVANDEL_REAL_DRIVE_WRITE=1 to use up a medium";
  DiscRecorder2 recorder;
  ASSERT_EQ(recorder.InitializeDiscRecorder(id), S_OK);
  DiscFormat2Data writer;
  ASSERT_EQ(writer.put_Recorder(recorder), S_OK);
  std::uint32_t state = 0;
  if (writer.get_CurrentMediaStatus(&state) != S_OK || !(state & kMediaStateBlank))
    GTEST_SKIP() << "no blank medium in " << id;

  imaging::FileSystemImage image;
  imaging::FsiDirectoryItem root;
  ASSERT_EQ(image.get_Root(&root), S_OK);
  ASSERT_EQ(root.AddFile("hello.txt", orvtest::udf::MemoryStream("hello").Get()), S_OK);
  imaging::FileSystemImageResult result;
  ASSERT_EQ(image.CreateResultImage(&result), S_OK);
  ComPtr<IStream> stream;
  ASSERT_EQ(result.get_ImageStream(stream.Receive()), S_OK);
  ASSERT_EQ(writer.put_BurnVerificationLevel(kVerificationFull), S_OK);
  ASSERT_EQ(recorder.AcquireExclusiveAccess(true, "Orvandel"), S_OK);
  EXPECT_EQ(writer.Write(stream.Get()), S_OK) << LastBackEndMessage();
  EXPECT_EQ(recorder.ReleaseExclusiveAccess(), S_OK);
}

}  // namespace
}  // namespace plat::disc
