// QveCodec::DecodeFile on arbitrary bytes. Whatever the input, decoding
// ends with a result code; a failure leaves neither a destination nor a
// temporary file behind, and a success leaves exactly the destination.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "kiln/qve/qve_codec.h"

namespace {

namespace fs = std::filesystem;

// A private folder for the run, removed at exit. /dev/shm where there is
// one: a failed decode wipes its temporary file with flushes, free there.
const fs::path& Scratch() {
  static const fs::path folder = [] {
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path path = base / ("qve-decode-fuzz-" + std::to_string(std::random_device()()));
    fs::create_directories(path);
    return path;
  }();
  return folder;
}

void RemoveScratch() {
  std::error_code ignored;
  fs::remove_all(Scratch(), ignored);
}

std::size_t EntriesIn(const fs::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kiln::QveCodec codec;
  static const int registered = std::atexit(RemoveScratch);
  (void)registered;
  static const std::string key = "fuzz";

  const fs::path input = Scratch() / "input.qve";
  const fs::path output = Scratch() / "output";
  std::ofstream(input, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  const int result =
      codec.DecodeFile(input.string(), output.string(),
                       reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
  const bool succeeded = result == kiln::kQveSuccess;
  if (result < 0 || result > kiln::kQveDigestMismatch || fs::exists(output) != succeeded ||
      EntriesIn(Scratch()) != (succeeded ? 2u : 1u)) {
    std::fprintf(stderr, "DecodeFile returned %d and left %zu entries\n", result,
                 EntriesIn(Scratch()));
    std::abort();
  }
  std::error_code ignored;
  fs::remove(output, ignored);
  return 0;
}
