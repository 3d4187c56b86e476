// Random sequences of adds, removes, refused adds and rollbacks: UsedBlocks
// must always equal the size of the image CreateResultImage then produces,
// and libudfread must see exactly the tree that is left.

#include <gtest/gtest.h>

#include <random>

#include "platform/imaging/fs_image.h"
#include "support/scratch_dir.h"
#include "support/udf_readback.h"

namespace plat::imaging {
namespace {

using Model = std::map<std::string, orvtest::udf::Entry>;

// Drives one image with random operations while keeping a model of the tree that should remain.
// The model is a map from path to the entry libudfread should show. Refused adds leave the model
// unchanged. Change points store the model together with the point and UsedBlocks, so a rollback
// can restore the model and check the block count.
class RandomTree {
 public:
  RandomTree(UdfImage& image, unsigned seed) : image_(image), root_(image.Root()), random_(seed) {}

  void Step() {
    // Out of 40 rolls: 8 add a folder, 24 add a file, 3 remove a leaf, 2 take a change point, 1
    // rolls back and 2 change the limit.
    const unsigned roll = Pick(40);
    if (roll < 8) AddFolder();
    else if (roll < 32) AddFile();
    else if (roll < 35) RemoveLeaf();
    else if (roll < 37) TakeChangePoint();
    else if (roll < 38) Rollback();
    else SqueezeLimit();
  }
  const Model& model() const { return model_; }

 private:
  // Picks from 0 to n-1 inclusive, so n must be at least 1.
  unsigned Pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }

  std::string Folder() {
    // The empty string stands for the root, so Folder() + "/" + name gives "/name" there.
    std::vector<std::string> folders{""};
    for (const auto& [path, e] : model_)
      if (e.directory) folders.push_back(path);
    return folders[Pick(static_cast<unsigned>(folders.size()))];
  }
  // Names of varied length and width, so folders cross block boundaries.
  std::string NewName() {
    static const char* kStems[] = {"a", "file", "日本語", "Ünïcödé", "x"};
    // counter_ makes every name unique, so adds never hit a name that already exists.
    std::string name = kStems[Pick(5)] + std::to_string(counter_++);
    // One name in four gets 100 trailing 'n's, and the others get 0 to 19.
    return name + std::string(Pick(4) == 0 ? 100 : Pick(20), 'n');
  }

  void Expect(HRESULT hr, const std::string& path, const orvtest::udf::Entry& entry) {
    if (hr == IMAGE_E_SIZE_LIMIT) return;  // refused: the model stays as it is
    // Any result other than success or the size limit fails fatally.
    ASSERT_EQ(hr, S_OK) << path;
    model_[path] = entry;
  }
  void AddFolder() {
    const std::string path = Folder() + "/" + NewName();
    orvtest::udf::Entry e;
    e.directory = true;
    Expect(root_.AddFolder(path), path, e);
  }
  void AddFile() {
    // These sizes sit on both sides of the 2048-byte block size.
    static const std::size_t kSizes[] = {0, 1, 2047, 2048, 2049, 4096, 10'000};
    const std::string path = Folder() + "/" + NewName();
    orvtest::udf::Entry e;
    e.content.assign(kSizes[Pick(7)], static_cast<char>('a' + Pick(26)));
    e.size = e.content.size();
    Expect(root_.AddFile(path, orvtest::udf::MemoryStream(e.content).Get()), path, e);
  }
  void RemoveLeaf() {
    std::vector<std::string> leaves;
    for (auto it = model_.begin(); it != model_.end(); ++it) {
      const auto next = std::next(it);
      // The model is sorted by path, so a folder's children come right after it. A path is a leaf
      // when the next key does not start with it plus "/". For example, "/a1" followed by "/a1/b"
      // is not a leaf.
      if (next == model_.end() || next->first.rfind(it->first + "/", 0) != 0) leaves.push_back(it->first);
    }
    if (leaves.empty()) return;
    const std::string path = leaves[Pick(static_cast<unsigned>(leaves.size()))];
    ASSERT_EQ(root_.Remove(path), S_OK) << path;
    model_.erase(path);
  }
  void TakeChangePoint() {
    const std::int32_t point = image_.ChangePoint();
    const std::int32_t used = image_.UsedBlocks();
    // A copy of the model is stored, so later changes do not alter it.
    marks_.push_back({point, used, model_});
  }
  void Rollback() {
    if (marks_.empty()) return;
    // Mostly one of the latest change points, so the tree keeps growing.
    const auto recent = std::min<unsigned>(3, static_cast<unsigned>(marks_.size()));
    // For example, with 5 marks and Pick(3) giving 2, keep is 2.
    const std::size_t keep = marks_.size() - 1 - Pick(recent);
    ASSERT_EQ(image_.RollbackToChangePoint(marks_[keep].point), S_OK);
    const std::int32_t used = image_.UsedBlocks();
    EXPECT_EQ(used, marks_[keep].used);
    model_ = marks_[keep].model;
    // Marks after the chosen one are dropped, because their points no longer exist. The chosen
    // mark stays and can be used again.
    marks_.resize(keep + 1);
  }
  // Brings the limit close to what is used, so that adds get refused, or
  // lets it go again.
  void SqueezeLimit() {
    const std::int32_t used = image_.UsedBlocks();
    // Half the time the limit becomes used plus 0 to 39 blocks, otherwise a limit far above used.
    image_.SetFreeMediaBlocks(Pick(2) ? used + static_cast<std::int32_t>(Pick(40)) : 1'000'000);
  }

  struct Saved {
    std::int32_t point;
    std::int32_t used;
    Model model;
  };
  UdfImage& image_;
  ImageFolder root_;
  std::mt19937 random_;
  Model model_;
  std::vector<Saved> marks_;
  int counter_ = 0;
};

class RandomTrees : public testing::TestWithParam<std::int32_t> {};

TEST_P(RandomTrees, UsedBlocksIsTheSizeOfTheImageProduced) {
  orvtest::ScratchDir scratch;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    UdfImage image;
    ASSERT_EQ(image.SetUdfRevision(GetParam()), S_OK);
    // Even seeds turn redundant metadata on.
    ASSERT_EQ(image.SetRedundantMetadata(seed % 2 == 0), S_OK);
    if (seed % 3 == 0) {
      ASSERT_EQ(image.SetDefaultsForMediaType(seed % 2 ? 6 : 18), S_OK);
    }
    // The limit is raised after any media defaults, so early adds are not refused.
    image.SetFreeMediaBlocks(1'000'000);
    RandomTree tree(image, seed);
    // An ASSERT inside a step only returns from that step, so the loop checks for a fatal failure
    // after each one.
    for (int step = 0; step < 600 && !testing::Test::HasFatalFailure(); ++step) tree.Step();
    ASSERT_FALSE(testing::Test::HasFatalFailure());

    const std::int32_t used = image.UsedBlocks();
    const std::string iso = scratch / ("tree" + std::to_string(seed) + ".iso");
    // SaveImage returns the block count written, which must equal UsedBlocks.
    ASSERT_EQ(orvtest::udf::SaveImage(image, iso), used) << "seed " << seed;
    EXPECT_EQ(std::filesystem::file_size(iso), std::uint64_t{2048} * static_cast<std::uint64_t>(used));

    const auto seen = orvtest::udf::ReadWithUdfread(iso, true);
    // The counts must match, so an extra entry in the image fails as well as a missing one.
    ASSERT_EQ(seen.size(), tree.model().size()) << "seed " << seed;
    for (const auto& [path, e] : tree.model()) {
      const auto it = seen.find(path);
      ASSERT_NE(it, seen.end()) << path;
      EXPECT_EQ(it->second.directory, e.directory) << path;
      EXPECT_EQ(it->second.content, e.content) << path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Revisions, RandomTrees, testing::Values(0x102, 0x150, 0x201, 0x250));

}  // namespace
}  // namespace plat::imaging
