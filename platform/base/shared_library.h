#pragma once
// A system library opened when a feature first needs it rather than when the
// program starts: every program start would otherwise pay for loading and
// relocating it (and everything it drags in) although most runs never use it.
// A missing library or function is an answer, never a crash: the feature
// fails with 126 (library) or 127 (function) and the rest of the program runs.
//
// Any thread. A library once opened stays open for the life of the process.

#include <string>

#include "platform/base/result.h"

namespace plat {

class SharedLibrary {
 public:
  // Opens `soname` ("libcurl.so.4"): the versioned name, so that only the
  // interface the caller was written against is accepted.
  explicit SharedLibrary(const char* soname);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Points `function` at `name`; false (and `function` null) when the library
  // or the name is missing. Every miss is remembered in Complete().
  template <typename Function>
  bool Resolve(const char* name, Function*& function) {
    function = reinterpret_cast<Function*>(Find(name));
    return function != nullptr;
  }

  // Success when the library opened and every Resolve so far found its
  // name; else 126 (no library) or 127 (a name missing).
  Result<void> Complete() const;

 private:
  void* Find(const char* name);

  void* handle_ = nullptr;
  bool all_found_ = true;
};

}  // namespace plat
