#pragma once
// QvaUnpacker: the whole QVA unpack pipeline as one object -- QvaReader ->
// QvaDecryptor -> QvaInflater -> QvaWriter, connected when it is made -- and
// the two complete runs a restore needs:
//
//   ExtractArchive(archive, password, folder, include_streams, failures)
//   VerifyArchive(archive, password, failures)
//
// Driving it by hand (the restore window does, to show progress and to
// cancel): Prepare(); Reader().Start(); Reader().OpenArchive(...);
// Reader().Extract(...); poll Reader().WaitIdle(true, 100) until idle or
// cancelled; Reader().Finish() unless cancelled; Reader().Stop();
// Failures(); Reader().Cleanup(). One object serves one archive.

#include <string>
#include <string_view>
#include <vector>

#include "kiln/qva/unpack/qva_decryptor.h"
#include "kiln/qva/unpack/qva_inflater.h"
#include "kiln/qva/unpack/qva_reader.h"
#include "kiln/qva/unpack/qva_writer.h"

namespace kiln::qva::unpack {

// One stream that was not restored (or failed its check), or with an empty
// name a failure that concerns no single stream.
struct QvaUnpackFailure {
  std::string relative_name;  // entry name + stream name as stored
  plat::DWORD code = 0;
};

class QvaUnpacker {
 public:
  explicit QvaUnpacker(QvaPoolSize pools = {});
  // Stops the chain before its stages go.
  ~QvaUnpacker() { reader_.Stop(); }
  QvaUnpacker(const QvaUnpacker&) = delete;
  QvaUnpacker& operator=(const QvaUnpacker&) = delete;

  // Prepares every stage with the same pool, recursively from the reader.
  bool Prepare() { return reader_.Prepare(pools_.buffer_size, pools_.buffer_count, true); }

  QvaReader& Reader() { return reader_; }
  QvaDecryptor& Decryptor() { return decryptor_; }
  QvaInflater& Inflater() { return inflater_; }
  QvaWriter& Writer() { return writer_; }

  // What the stages' error lists hold, first stage first.
  std::vector<QvaUnpackFailure> Failures() const;

 private:
  QvaPoolSize pools_;
  QvaReader reader_;
  QvaDecryptor decryptor_;
  QvaInflater inflater_;
  QvaWriter writer_;
};

// Restores every entry of the archive below `folder` and waits for the end.
// False with the last error when the archive cannot be opened (13, 6001,
// the system's code) or its index is unsound part way (13, with what was
// queued before it restored); streams that failed are in `failures`.
bool ExtractArchive(const std::string& archive_path, std::string_view password,
                    const std::string& folder, bool include_streams,
                    std::vector<QvaUnpackFailure>& failures, QvaPoolSize pools = {});

// Decodes every stream of the archive and checks it, writing nothing: each
// stream that does not decode or whose CRC or size differs is in `failures`.
bool VerifyArchive(const std::string& archive_path, std::string_view password,
                   std::vector<QvaUnpackFailure>& failures, QvaPoolSize pools = {});

}  // namespace kiln::qva::unpack
