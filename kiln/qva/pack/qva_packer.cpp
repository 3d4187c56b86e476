#include "kiln/qva/pack/qva_packer.h"

namespace kiln::qva::pack {

QvaPacker::~QvaPacker() { builder_.Close(!builder_.IsComplete()); }

bool QvaPacker::Open(const std::string& archive_path, const std::string& temporary_path,
                     const plat::security::SecurityAttributes* security,
                     std::string_view password) {
  if (!builder_.Open(archive_path, temporary_path, security, password)) return false;
  // Cleanup (in Close) forgets the connections, so every run makes them anew.
  deflater_.Connect(&encryptor_);
  encryptor_.Connect(&writer_);
  builder_.Connect(&deflater_);
  if (!deflater_.Prepare(pools_.buffer_size, pools_.buffer_count, true)) {
    builder_.ReportFailure(plat::ERROR_NOT_ENOUGH_MEMORY, nullptr, true);
    return false;
  }
  return true;
}

bool QvaPacker::Finish() {
  builder_.Finish();
  return builder_.IsComplete() || plat::FailWith(builder_.FinishError());
}

}  // namespace kiln::qva::pack
