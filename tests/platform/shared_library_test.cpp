// A library opened on first use: a missing library or function is an error
// the caller reports, and a found function is the library's own.

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/base/shared_library.h"

namespace plat {
namespace {

using AbsFunction = int(int);

TEST(SharedLibrary, MissingLibraryOrFunctionFailsWithItsCode) {
  const struct {
    const char* soname;
    const char* function;
    DWORD error;
  } cases[] = {{"libno-such-library.so.9", "abs", ERROR_MOD_NOT_FOUND},
               {"libc.so.6", "no_such_function_in_libc", ERROR_PROC_NOT_FOUND}};
  for (const auto& c : cases) {
    SharedLibrary library(c.soname);
    AbsFunction* function = &std::abs;
    EXPECT_FALSE(library.Resolve(c.function, function)) << c.soname;
    EXPECT_EQ(function, nullptr) << c.soname;
    const Result<void> complete = library.Complete();
    ASSERT_FALSE(complete) << c.soname;
    EXPECT_EQ(complete.error().code(), c.error) << c.soname;
  }
}

TEST(SharedLibrary, FoundFunctionIsCallable) {
  SharedLibrary library("libc.so.6");
  AbsFunction* function = nullptr;
  ASSERT_TRUE(library.Resolve("abs", function));
  EXPECT_TRUE(library.Complete());
  EXPECT_EQ(function(-7), 7);
}

}  // namespace
}  // namespace plat
