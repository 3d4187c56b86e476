// The image's operations as the disc job uses them: settings, bad input,
// the limit, change points, staging and the frozen result.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/fs/lazy_file_stream.h"
#include "platform/imaging/fs_image.h"
#include "platform/imaging/media_defaults.h"
#include "support/scratch_dir.h"
#include "support/udf_readback.h"

namespace plat::imaging {
namespace {

using orvtest::udf::MemoryStream;

// What must not move when an operation is refused.
struct Snapshot {
  // Comparing with the defaulted operator== means a change in any one of the four counters fails
  // the check.
  std::int32_t used = 0, change_point = 0, files = 0, folders = 0;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const UdfImage& image) {
  return {image.UsedBlocks(), image.ChangePoint(), image.FileCount(), image.FolderCount()};
}

// Exists returns S_OK even for a missing path and reports ItemKind::None, so only a failing call
// counts as an error here.
ItemKind TypeAt(const UdfImage& image, const std::string& path) {
  ItemKind type = ItemKind::None;
  EXPECT_EQ(image.Exists(path, &type), S_OK) << path;
  return type;
}

class ImageTest : public testing::Test {
 protected:
  HRESULT Add(const std::string& path, const std::string& content) {
    return root_.AddFile(path, MemoryStream(content).Get());
  }
  UdfImage image_;
  // root_ is declared after image_, so it is taken from the image once the image is constructed.
  ImageFolder root_ = image_.Root();
};

TEST_F(ImageTest, SettingsAcceptOnlyWhatTheBuilderMakes) {
  EXPECT_EQ(SupportedUdfRevisions(), (std::vector<std::int32_t>{0x102, 0x150, 0x201, 0x250}));
  // Values near the supported revisions are refused with E_INVALIDARG.
  for (std::int32_t bad : {0, 0x100, 0x200, 0x260}) EXPECT_EQ(image_.SetUdfRevision(bad), E_INVALIDARG);
  EXPECT_EQ(image_.SetDefaultsForMediaType(99), E_INVALIDARG);
  // A missing folder gives ERROR_PATH_NOT_FOUND wrapped as an HRESULT.
  EXPECT_EQ(image_.SetWorkingFolder("/nonexistent/folder"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

TEST_F(ImageTest, MediaDefaultsSetTheLimitAndTheEccPadding) {
  const struct {
    int type;
    std::int32_t free_blocks;
    std::int32_t ecc;
  } cases[] = {{kMediaCdR, 359'849, 1},        {kMediaCdRw, 359'849, 1},
               {kMediaDvdPlusR, 2'295'104, 16}, {kMediaDvdDashR, 2'298'496, 16},
               {kMediaDvdRam, 2'236'704, 16},   {kMediaDvdPlusRDualLayer, 4'173'824, 16},
               {kMediaDvdDashRDualLayer, 4'171'712, 16}, {kMediaBdR, 12'219'392, 32},
               {kMediaBdRe, 11'826'176, 32}};
  for (const auto& c : cases) {
    // Each case uses a fresh image, because media defaults cannot be set once an image holds
    // items.
    UdfImage image;
    ASSERT_EQ(image.SetDefaultsForMediaType(c.type), S_OK) << c.type;
    EXPECT_EQ(image.FreeMediaBlocks(), c.free_blocks) << c.type;
    // The blocks used right after applying the defaults are a whole multiple of that medium's ECC
    // padding.
    EXPECT_EQ(image.UsedBlocks() % c.ecc, 0) << c.type;
  }
  UdfImage from_recorder;
  // A medium reported by the recorder sets the limit from its own block count instead of the
  // per-type table.
  ASSERT_EQ(from_recorder.SetDefaultsForMedium(CurrentMedium{kMediaBdR, 1'000'000}), S_OK);
  EXPECT_EQ(from_recorder.FreeMediaBlocks(), 1'000'000);
}

TEST_F(ImageTest, LayoutSettingsAreFixedOnceTheImageHoldsItems) {
  ASSERT_EQ(root_.AddFolder("d"), S_OK);
  EXPECT_EQ(image_.SetUdfRevision(0x250), IMAGE_E_LAYOUT_FIXED);
  EXPECT_EQ(image_.SetRedundantMetadata(false), IMAGE_E_LAYOUT_FIXED);
  EXPECT_EQ(image_.SetDefaultsForMediaType(kMediaBdR), IMAGE_E_LAYOUT_FIXED);
  EXPECT_EQ(image_.SetFreeMediaBlocks(100'000), S_OK);  // the limit is not part of the layout
}

TEST_F(ImageTest, BadInputIsRefusedAndChangesNothing) {
  ASSERT_EQ(root_.AddFolder("d"), S_OK);
  ASSERT_EQ(Add("d/f", "x"), S_OK);
  std::string wide_128;
  // Each "あ" takes three bytes in UTF-8. With 128 of them the name is too long, while 127 are
  // accepted below. For one-byte names, 255 characters are too long and 254 are accepted.
  for (int i = 0; i < 128; ++i) wide_128 += "あ";
  const struct {
    bool folder;
    std::string path;
    HRESULT expected;
  } cases[] = {
      {true, "", IMAGE_E_INVALID_NAME},          {true, "/", IMAGE_E_INVALID_NAME},
      {true, "d/", IMAGE_E_INVALID_NAME},        {false, "d//g", IMAGE_E_INVALID_NAME},
      {true, ".", IMAGE_E_INVALID_NAME},         {false, "d/..", IMAGE_E_INVALID_NAME},
      {false, std::string("a\0b", 3), IMAGE_E_INVALID_NAME},
      {true, "bad\xff", IMAGE_E_INVALID_NAME},   {true, "\xc0\xaf", IMAGE_E_INVALID_NAME},
      {true, "bom\xef\xbb\xbf", IMAGE_E_INVALID_NAME},
      {false, std::string(255, 'a'), IMAGE_E_NAME_TOO_LONG},
      {true, wide_128, IMAGE_E_NAME_TOO_LONG},
      {true, "d", IMAGE_E_ALREADY_EXISTS},       {false, "d", IMAGE_E_ALREADY_EXISTS},
      {false, "d/f", IMAGE_E_ALREADY_EXISTS},    {true, "/d/f", IMAGE_E_ALREADY_EXISTS},
      {false, "d/f/g", IMAGE_E_NOT_A_DIRECTORY}, {true, "d/f/g", IMAGE_E_NOT_A_DIRECTORY},
      {true, "missing/x", IMAGE_E_NOT_FOUND},
  };
  // The snapshot is taken once, and every refused add must leave all four counters exactly as they
  // were.
  const Snapshot before = Take(image_);
  for (const auto& c : cases) {
    const HRESULT hr = c.folder ? root_.AddFolder(c.path) : Add(c.path, "data");
    EXPECT_EQ(hr, c.expected) << (c.folder ? "folder " : "file ") << c.path;
    EXPECT_EQ(Take(image_), before) << c.path;
  }
  // A null source stream is refused with E_POINTER.
  EXPECT_EQ(root_.AddFile("n", nullptr), E_POINTER);
  EXPECT_EQ(root_.Remove("missing"), IMAGE_E_NOT_FOUND);
  // A folder that still holds items cannot be removed.
  EXPECT_EQ(root_.Remove("d"), IMAGE_E_DIRECTORY_NOT_EMPTY);
  EXPECT_EQ(root_.Remove("/"), IMAGE_E_INVALID_NAME);
  EXPECT_EQ(Take(image_), before);
  // The longest names are taken whole.
  std::string wide_127;
  for (int i = 0; i < 127; ++i) wide_127 += "あ";
  EXPECT_EQ(root_.AddFolder(std::string(254, 'a')), S_OK);
  EXPECT_EQ(root_.AddFolder(wide_127), S_OK);
}

TEST_F(ImageTest, ItemsAnswerForTheirPlaceInTheTree) {
  ASSERT_EQ(root_.AddFolder("d"), S_OK);
  ImageItem item;
  ASSERT_EQ(root_.Find("/d", &item), S_OK);
  ImageFolder d;
  ASSERT_EQ(item.AsFolder(&d), S_OK);
  ASSERT_EQ(d.AddFile("f", MemoryStream("x").Get()), S_OK);  // relative to d
  ASSERT_EQ(d.AddFolder("/top"), S_OK);                     // from the root
  EXPECT_EQ(TypeAt(image_, "/d/f"), ItemKind::File);
  EXPECT_EQ(TypeAt(image_, "top"), ItemKind::Folder);
  // A path through a file reports None, not an error.
  EXPECT_EQ(TypeAt(image_, "d/f/x"), ItemKind::None);
  ASSERT_EQ(d.Find("f", &item), S_OK);
  EXPECT_EQ(item.FullPath(), "/d/f");
  EXPECT_EQ(item.AsFolder(&d), IMAGE_E_NOT_A_DIRECTORY);
  ASSERT_EQ(root_.Remove("d/f"), S_OK);
  EXPECT_EQ(item.SetHidden(true), IMAGE_E_NOT_FOUND);  // a stale handle, not a crash
}

TEST_F(ImageTest, AddsBeyondTheLimitDoNotFitAndLeaveTheImageAsItWas) {
  ASSERT_EQ(root_.AddFolder("d"), S_OK);
  // The limit is set to three blocks above what is used now.
  ASSERT_EQ(image_.SetFreeMediaBlocks(image_.UsedBlocks() + 3), S_OK);
  const Snapshot before = Take(image_);
  EXPECT_EQ(Add("d/big", std::string(3 * 2048, 'x')), IMAGE_E_SIZE_LIMIT);  // entry + 3 blocks
  EXPECT_EQ(Take(image_), before);
  EXPECT_EQ(TypeAt(image_, "d/big"), ItemKind::None);
  ASSERT_EQ(Add("d/fits", std::string(2 * 2048, 'x')), S_OK);  // entry + 2 blocks: exactly the limit
  EXPECT_EQ(image_.UsedBlocks(), before.used + 3);
  // The limit is now reached exactly, so even a folder or an empty file, which each need an entry,
  // are refused.
  EXPECT_EQ(root_.AddFolder("e"), IMAGE_E_SIZE_LIMIT);
  EXPECT_EQ(Add("d/empty", ""), IMAGE_E_SIZE_LIMIT);
}

TEST_F(ImageTest, RollbackReturnsToTheChangePointExactly) {
  ASSERT_EQ(root_.AddFolder("keep"), S_OK);
  ASSERT_EQ(Add("keep/a", "aaa"), S_OK);
  // The change point is taken after keep/a, so rolling back keeps it.
  const std::int32_t point = image_.ChangePoint();
  const Snapshot before = Take(image_);
  ImageItem late;

  ASSERT_EQ(root_.AddFolder("new"), S_OK);
  // Each 3000-byte file needs two data blocks, and 100 entries make the folder "new" span several
  // blocks.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Add("new/f" + std::to_string(i), std::string(3000, 'n')), S_OK);
  // This handle is taken after the change point, so the rollback must leave it dead.
  ASSERT_EQ(root_.Find("new/f1", &late), S_OK);
  ASSERT_EQ(root_.Remove("keep/a"), S_OK);
  ASSERT_EQ(root_.Remove("new/f5"), S_OK);

  ASSERT_EQ(image_.RollbackToChangePoint(point), S_OK);
  EXPECT_EQ(Take(image_), before);
  EXPECT_EQ(TypeAt(image_, "keep/a"), ItemKind::File);  // the remove is undone too
  EXPECT_EQ(TypeAt(image_, "new"), ItemKind::None);
  EXPECT_FALSE(late.IsLive());
  EXPECT_EQ(late.Name(), "");
  EXPECT_EQ(late.SetHidden(true), IMAGE_E_NOT_FOUND);
  // A point beyond the current one, or a negative one, is refused with E_INVALIDARG.
  EXPECT_EQ(image_.RollbackToChangePoint(point + 1), E_INVALIDARG);
  EXPECT_EQ(image_.RollbackToChangePoint(-1), E_INVALIDARG);
  // The same name can be added again after the rollback.
  EXPECT_EQ(root_.AddFolder("new"), S_OK);
}

TEST_F(ImageTest, TheResultFreezesTheImage) {
  ASSERT_EQ(Add("f", "x"), S_OK);
  FinishedImage result;
  ASSERT_EQ(image_.Finish(&result), S_OK);
  const std::int32_t total = result.TotalBlocks();
  // The finished image's size equals UsedBlocks at the moment Finish was called.
  EXPECT_EQ(total, image_.UsedBlocks());
  EXPECT_EQ(result.BlockSize(), 2048);
  const ComPtr<IStream> stream = result.Stream();
  ASSERT_TRUE(stream);
  STATSTG stat;
  stream->Stat(&stat, STATFLAG_NONAME);
  // The stream covers every block: 2048 bytes times TotalBlocks.
  EXPECT_EQ(stat.cbSize, std::uint64_t{2048} * static_cast<std::uint64_t>(total));
  EXPECT_EQ(root_.AddFolder("late"), IMAGE_E_READ_ONLY);
  EXPECT_EQ(root_.Remove("f"), IMAGE_E_READ_ONLY);
  // Once finished, every change is refused with IMAGE_E_READ_ONLY, even a rollback to point 0.
  EXPECT_EQ(image_.RollbackToChangePoint(0), IMAGE_E_READ_ONLY);
}

TEST_F(ImageTest, StagedDataSurvivesItsSource) {
  orvtest::ScratchDir scratch;
  const std::string source = scratch / "source.txt";
  orvtest::WriteAll(source, "original content");
  ASSERT_EQ(image_.SetWorkingFolder(scratch.path().string()), S_OK);
  // With staging on, AddFile takes the data at add time.
  image_.SetStageFiles(true);
  ComPtr<IStream> file;
  ASSERT_TRUE(fs::OpenLazyFileStream(source, file.Receive()));
  ASSERT_EQ(root_.AddFile("staged.txt", file.Get()), S_OK);
  // The caller's stream is released before the source is changed and unlinked, so only the staged
  // copy can supply the data.
  file.Reset();
  orvtest::WriteAll(source, "changed");
  ::unlink(source.c_str());

  const std::string iso = scratch / "image.iso";
  ASSERT_GT(orvtest::udf::SaveImage(image_, iso), 0);
  // The image must still hold the content as it was at add time.
  EXPECT_EQ(orvtest::udf::ReadWithUdfread(iso, true)["/staged.txt"].content, "original content");
}

// An unstaged source that cannot be read when the image is streamed (cut,
// changed or gone since it was added) ends neither the stream nor the
// image: its data is zeros (its own stream's failed read tells its owner),
// and every other file reads back whole.
TEST_F(ImageTest, AnUnstagedSourceThatCannotBeReadGivesZerosAndTheRestStaysWhole) {
  orvtest::ScratchDir scratch;
  const std::string source = scratch / "source.bin", other = scratch / "other.txt";
  orvtest::WriteAll(source, std::string(10'000, 's'));
  orvtest::WriteAll(other, "other file");
  // With staging off, the sources are read only when the image is saved.
  image_.SetStageFiles(false);
  ComPtr<IStream> file, second;
  ASSERT_TRUE(fs::OpenLazyFileStream(source, file.Receive()));
  ASSERT_TRUE(fs::OpenLazyFileStream(other, second.Receive()));
  ASSERT_EQ(root_.AddFile("f", file.Get()), S_OK);
  ASSERT_EQ(root_.AddFile("g", second.Get()), S_OK);
  // The source is cut from 10000 bytes to 100 after it was added, so reading it during the save
  // fails.
  ASSERT_EQ(::truncate(source.c_str(), 100), 0);

  const std::string iso = scratch / "image.iso";
  ASSERT_GT(orvtest::udf::SaveImage(image_, iso), 0);
  auto tree = orvtest::udf::ReadWithUdfread(iso, true);
  // f still occupies its 10000 bytes, all zero, and g follows unharmed.
  EXPECT_EQ(tree["/f"].content, std::string(10'000, '\0'));
  EXPECT_EQ(tree["/g"].content, "other file");
  // The 7-Zip check runs only where the tool is found. It checks that the entries record the sizes
  // taken at add time: 10000 and 10 bytes.
  if (!orvtest::udf::SevenZip().empty()) {
    const auto listed = orvtest::udf::SevenZipList(iso);
    EXPECT_EQ(listed.at("f").at("Size"), "10000");
    EXPECT_EQ(listed.at("g").at("Size"), "10");
  }
}

// Lowers the soft limit on open descriptors while it lives.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    // Only the soft limit is lowered, and the hard limit is kept from the saved values.
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  // The saved limits are restored in the destructor, so they come back even when an ASSERT leaves
  // the scope early.
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(ImageTest, AnUnstagedTreeOfMoreFilesThanTheDescriptorLimitStreams) {
  orvtest::ScratchDir scratch;
  // 300 sources against a soft limit of 64 mean that the adds and the save succeed only if the
  // sources are not all held open at once.
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) orvtest::WriteAll(scratch / ("src/" + std::to_string(i)), "file " + std::to_string(i));
  image_.SetStageFiles(false);
  {
    const DescriptorLimit limit(64);  // well above what the test holds open itself
    for (int i = 0; i < kFiles; ++i) {
      ComPtr<IStream> file;
      ASSERT_TRUE(fs::OpenLazyFileStream(scratch / ("src/" + std::to_string(i)), file.Receive())) << i;
      ASSERT_EQ(root_.AddFile(std::to_string(i), file.Get()), S_OK) << i;
    }
    // The save runs inside the scope, so it also works under the lowered limit.
    ASSERT_GT(orvtest::udf::SaveImage(image_, scratch / "image.iso"), 0);
  }
  auto tree = orvtest::udf::ReadWithUdfread(scratch / "image.iso", true);
  // One entry per file, with nothing extra.
  ASSERT_EQ(tree.size(), std::size_t{kFiles});
  for (int i = 0; i < kFiles; ++i) {
    // Built by appending: g++ 12 -O3 warns falsely on "literal" + string.
    const std::string number = std::to_string(i);
    EXPECT_EQ(tree[std::string("/").append(number)].content, std::string("file ").append(number));
  }
}

}  // namespace
}  // namespace plat::imaging
