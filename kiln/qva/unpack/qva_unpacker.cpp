#include "kiln/qva/unpack/qva_unpacker.h"

namespace kiln::qva::unpack {
namespace {

int TakeEveryStream(QvaReader*, const std::string&, std::uint64_t, std::uint64_t,
                    const QvaFileRecord&, const QvaStreamRecord&, void*, bool*, bool*) {
  return 1;
}

template <class Stage>
void AppendFailures(const Stage& stage, std::vector<QvaUnpackFailure>& failures) {
  for (const auto& error : stage.Errors()) {
    failures.push_back({error.item ? error.item->relative_name : std::string(), error.code});
  }
}

// Runs one whole walk (`walk` calls Extract or Verify) and collects the
// failures; the chain is stopped and cleaned up whatever happens.
template <class Walk>
bool RunArchive(const std::string& archive_path, std::string_view password, QvaPoolSize pools,
                std::vector<QvaUnpackFailure>& failures, Walk walk) {
  QvaUnpacker unpacker(pools);
  QvaReader& reader = unpacker.Reader();
  bool walked = unpacker.Prepare() && reader.Start() &&
                reader.OpenArchive(archive_path, nullptr, password) && walk(reader);
  const plat::DWORD code = walked ? 0 : plat::GetLastError();
  reader.Finish();
  reader.Stop();
  failures = unpacker.Failures();
  reader.Cleanup();
  plat::SetLastError(code);
  return walked;
}

}  // namespace

QvaUnpacker::QvaUnpacker(QvaPoolSize pools) : pools_(pools) {
  reader_.Connect(&decryptor_);
  decryptor_.Connect(&inflater_);
  inflater_.Connect(&writer_);
}

std::vector<QvaUnpackFailure> QvaUnpacker::Failures() const {
  std::vector<QvaUnpackFailure> failures;
  AppendFailures(reader_, failures);
  AppendFailures(decryptor_, failures);
  AppendFailures(inflater_, failures);
  AppendFailures(writer_, failures);
  return failures;
}

bool ExtractArchive(const std::string& archive_path, std::string_view password,
                    const std::string& folder, bool include_streams,
                    std::vector<QvaUnpackFailure>& failures, QvaPoolSize pools) {
  return RunArchive(archive_path, password, pools, failures, [&](QvaReader& reader) {
    return reader.Extract(folder, TakeEveryStream, nullptr, include_streams);
  });
}

bool VerifyArchive(const std::string& archive_path, std::string_view password,
                   std::vector<QvaUnpackFailure>& failures, QvaPoolSize pools) {
  return RunArchive(archive_path, password, pools, failures, [](QvaReader& reader) {
    return reader.Verify(TakeEveryStream, nullptr);
  });
}

}  // namespace kiln::qva::unpack
