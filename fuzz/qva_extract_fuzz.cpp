// libFuzzer target: any bytes as a QVA archive, opened and extracted (named
// streams included) into a scratch destination holding a symbolic link to a
// folder outside it and a file that was there before. Whatever the archive
// says, nothing may appear outside the destination: the outside folder must
// stay empty and the scratch folder must hold nothing new; otherwise the
// target aborts, which libFuzzer reports as a finding. Archives that need a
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
  scratch.ResetDestination();
  return 0;
}
