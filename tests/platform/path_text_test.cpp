/*
 * Table-driven checks of the path text helpers. LastComponent, ParentFolder and FolderPart split a
 * path at its last separator, while JoinPath and WithTrailingSeparator put parts together with
 * exactly one separator between them.
 */
#include <gtest/gtest.h>

#include "platform/text/path_text.h"

namespace plat {
namespace {

// Trailing separators are set aside before the split, so "/a/b/" still gives "b" and "/a", while
// FolderPart keeps them. A path with no separator at all has "." as its parent and an empty folder
// part.
TEST(PathText, SplitsAtTheLastSeparatorWithTrailingOnesLeftAside) {
  const struct {
    const char* path;
    const char* last;
    const char* parent;
    const char* folder_part;
  } cases[] = {
      {"/a/b", "b", "/a", "/a/"},  {"/a/b/", "b", "/a", "/a/b/"}, {"/b", "b", "/", "/"},
      {"b", "b", ".", ""},         {"a/b", "b", "a", "a/"},       {"/", "", "/", "/"},
      {"", "", ".", ""},           {"/a//b//", "b", "/a/", "/a//b//"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LastComponent(c.path), c.last) << c.path;
    EXPECT_EQ(ParentFolder(c.path), c.parent) << c.path;
    EXPECT_EQ(FolderPart(c.path), c.folder_part) << c.path;
  }
}

TEST(PathText, JoinsWithExactlyOneSeparator) {
  const struct {
    const char *folder, *name, *joined;
  } cases[] = {{"/a", "b", "/a/b"},   {"/a/", "b", "/a/b"}, {"/a", "/b", "/a/b"},
               {"/a/", "/b", "/a/b"}, {"", "b", "b"},       {"/a", "", "/a"}};
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << "+" << c.name;
  // An empty path stays empty rather than becoming "/", and a path that already ends in a
  // separator gets no second one.
  for (const auto& [path, with] : {std::pair{"", ""}, {"/", "/"}, {"/a", "/a/"}, {"/a/", "/a/"}, {"rel", "rel/"}})
    EXPECT_EQ(WithTrailingSeparator(path), with) << path;
}

}  // namespace
}  // namespace plat
