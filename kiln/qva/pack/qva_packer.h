#pragma once
// QvaPacker: the whole QVA pack pipeline as one object -- QvaBuilder ->
// QvaDeflater -> QvaEncryptor -> QvaWriter -- in the order its owner drives
// it (see qva_builder.h):
//
//   QvaPacker packer;
//   packer.Open(archive, archive + ".temp", security, password);
//   packer.Start();
//   packer.AddFile(source, entry_name, include_streams);   per file or folder
//   const bool complete = packer.Finish();
//   packer.Stop();
//   packer.Close(!complete);

#include <string>
#include <string_view>

#include "kiln/qva/pack/qva_builder.h"
#include "kiln/qva/pack/qva_deflater.h"
#include "kiln/qva/pack/qva_encryptor.h"
#include "kiln/qva/pack/qva_writer.h"

namespace kiln::qva::pack {

// The pools of the stages after the builder: half the usual count, as the
// deflater keeps blocks of its own in flight (up to its whole-stream
// capacity, see qva_deflater.h) and empties its queue as fast as it fills.
inline constexpr QvaPoolSize kPackPools{1024 * 1024, 16};

class QvaPacker {
 public:
  explicit QvaPacker(QvaPoolSize pools = kPackPools) : pools_(pools) {}
  // Stops the chain before its stages go; an archive not completed is deleted.
  ~QvaPacker();
  QvaPacker(const QvaPacker&) = delete;
  QvaPacker& operator=(const QvaPacker&) = delete;

  // Opens the builder on both files, prepares and connects the other stages.
  bool Open(const std::string& archive_path, const std::string& temporary_path,
            const plat::security::SecurityAttributes* security, std::string_view password);
  bool Start() { return builder_.Start(); }
  bool IsOpen() const { return builder_.IsOpen(); }
  bool AddFile(const std::string& source_path, const std::string& entry_name,
               bool include_streams) {
    return builder_.AddFile(source_path, entry_name, include_streams);
  }
  // Completes the archive; false (last error set) when it is not complete
  // and must be closed with delete.
  bool Finish();
  void Stop() { builder_.Stop(); }
  void SetCancelFlag(const std::atomic<bool>* cancel) { builder_.SetCancelFlag(cancel); }
  void Close(bool delete_archive) { builder_.Close(delete_archive); }

  QvaBuilder& Builder() { return builder_; }
  QvaDeflater& Deflater() { return deflater_; }
  QvaEncryptor& Encryptor() { return encryptor_; }
  QvaWriter& Writer() { return writer_; }

 private:
  QvaPoolSize pools_;
  QvaBuilder builder_;
  QvaDeflater deflater_;
  QvaEncryptor encryptor_;
  QvaWriter writer_;
};

}  // namespace kiln::qva::pack
