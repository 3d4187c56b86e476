// libFuzzer target: any bytes as a QVA archive, opened and extracted (named
// streams included) into a scratch destination holding a symbolic link to a
// folder outside it and a file that was there before. Whatever the archive
// says, nothing may appear outside the destination: the outside folder must
// stay empty and the scratch folder must hold nothing new; otherwise the
// target aborts, which libFuzzer reports as a finding. Nor may it restore
// more than deflate can make of the archive's bytes: streams that shared
// data could turn a few bytes into any number of files. Archives that need a
// password are tried with the one the seeds were packed with.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "kiln/qva/unpack/qva_unpacker.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSeedPassword = "fuzz pass";
// Small pools: many chunk boundaries per input, little memory per run.
constexpr kiln::qva::QvaPoolSize kPools{4096, 4};
// Raw deflate makes at most 1032 bytes of one; the file that was there
// before may be replaced and is counted too.
constexpr std::uintmax_t kMostPlainBytesPerByte = 1032;
constexpr std::uintmax_t kExistingFileSize = 64;

struct Scratch {
  fs::path root;
  fs::path archive;
  fs::path destination;
  fs::path outside;

  Scratch() {
    std::random_device seed;
    root = fs::temp_directory_path() / ("qva-extract-fuzz-" + std::to_string(seed()));
    archive = root / "input.qva";
    destination = root / "destination";
    outside = root / "outside";
    fs::create_directories(outside);
    ResetDestination();
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  void ResetDestination() {
    std::error_code ignored;
    fs::remove_all(destination, ignored);
    fs::create_directories(destination);
    fs::create_directory_symlink("../outside", destination / "link");
    std::ofstream(destination / "existing.txt") << "was here before";
  }

  void CheckNoMoreRestoredThan(std::uintmax_t most) const {
    std::uintmax_t restored = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(destination, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (!it->is_regular_file(error)) continue;
      const std::uintmax_t size = it->file_size(error);
      if (!error) restored += size;
    }
    if (restored > most) std::abort();
  }

  void CheckNothingEscaped() const {
    if (!fs::is_empty(outside)) std::abort();
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.path() != archive && entry.path() != destination && entry.path() != outside) {
        std::abort();
      }
    }
  }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Scratch& scratch = TheScratch();
  std::ofstream(scratch.archive, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::vector<kiln::qva::unpack::QvaUnpackFailure> failures;
  const std::string archive = scratch.archive.string();
  const std::string destination = scratch.destination.string();
  if (!kiln::qva::unpack::ExtractArchive(archive, "", destination, true, failures, kPools) &&
      plat::GetLastError() == plat::ERROR_WRONG_PASSWORD_QVA) {
    kiln::qva::unpack::ExtractArchive(archive, kSeedPassword, destination, true, failures, kPools);
  }
  scratch.CheckNothingEscaped();
  scratch.CheckNoMoreRestoredThan(kMostPlainBytesPerByte * size + kExistingFileSize);
  scratch.ResetDestination();
  return 0;
}
