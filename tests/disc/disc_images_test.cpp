// The template image of a run and the images of its disc slots.

#include "disc/disc_images.h"

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

using namespace discjob;

namespace {

using plat::S_OK;
using plat::imaging::CurrentMedium;
using plat::imaging::UdfImage;

TEST(DiscImages, AutomaticRevisionFollowsTheMediaType) {
  // Each pair is a physical media type and the UDF revision expected when none is chosen; types 0
  // and 12 expect the same revision as types 2 and 3.
  const std::pair<int, std::int32_t> types[] = {{2, 0x102},  {3, 0x102},  {5, 0x201},  {6, 0x201},
                                                {7, 0x201},  {8, 0x201},  {9, 0x201},  {10, 0x201},
                                                {11, 0x201}, {13, 0x201}, {18, 0x250}, {19, 0x250},
                                                {0, 0x102},  {12, 0x102}};
  for (const auto& [type, revision] : types) EXPECT_EQ(AutomaticUdfRevision(type), revision) << type;
}

struct Expected {
  std::int32_t revision;
  bool redundant;
};

// Both the template and its slot go through the same checks, so a slot that drops any setting or
// the block limit fails here.
void ExpectSettings(const UdfImage& image, const Expected& expected, std::int32_t limit,
                    bool staging, const std::string& folder) {
  EXPECT_EQ(image.UdfRevision(), expected.revision);
  EXPECT_EQ(image.RedundantMetadata(), expected.redundant);
  EXPECT_EQ(image.FreeMediaBlocks(), limit);
  EXPECT_EQ(image.StageFiles(), staging);
  EXPECT_EQ(image.WorkingFolder(), folder);
}

TEST(DiscImages, SlotsTakeTheTemplatesSettingsAndLimit) {
  orvtest::ScratchDir scratch;
  const struct {
    CurrentMedium medium;
    // Zero asks for the automatic revision; the BD cases show that redundant metadata is off only
    // when the revision was chosen automatically.
    std::int32_t chosen;
    Expected expected;
  } cases[] = {
      {{6, 2'295'104}, 0, {0x201, true}},
      {{18, 12'000'000}, 0, {0x250, false}},  // automatic BD: no second metadata copy
      {{18, 12'000'000}, 0x250, {0x250, true}},
      {{2, 300'000}, 0x150, {0x150, true}},
      {{0, 40'000'000}, 0, {0x102, true}},   // a stdio file: no type, its room as capacity
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.medium.physical_type << " revision " << c.chosen);
    std::unique_ptr<UdfImage> template_image, slot;
    std::string failed;
    // The options give the chosen revision, no staging, and the scratch folder as working folder,
    // which ExpectSettings then checks.
    ASSERT_EQ(MakeTemplateImage(c.medium, {c.chosen, false, scratch.path().string()}, &template_image, &failed),
              S_OK)
        << failed;
    // The image's free-block limit is the medium's free blocks less the fixed reserve.
    const std::int32_t limit = c.medium.free_blocks - kCapacityReserveBlocks;
    ExpectSettings(*template_image, c.expected, limit, false, scratch.path().string());
    // A slot is built from the template and the physical type alone, yet must report the same
    // revision, metadata, limit and folder.
    ASSERT_EQ(MakeSlotImage(*template_image, c.medium.physical_type, &slot, &failed), S_OK) << failed;
    ExpectSettings(*slot, c.expected, limit, false, scratch.path().string());
  }
}

TEST(DiscImages, AFailedStepIsNamedAndNoImageIsGiven) {
  std::unique_ptr<UdfImage> image;
  std::string failed;
  // Revision 0x199 is refused by the revision setter, so `failed` names that call and `image` is
  // left null.
  EXPECT_NE(MakeTemplateImage({6, 2'295'104}, {0x199, true, "/tmp"}, &image, &failed), S_OK);
  EXPECT_EQ(failed, "IFileSystemImage::put_UDFRevision()");
  EXPECT_EQ(image, nullptr);
}

}  // namespace
