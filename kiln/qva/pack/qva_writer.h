#pragma once
// QvaWriter (pack): the last stage of the QVA pack pipeline. Writes the data
// area -- a file marker per entry, a data marker per stream, the stored
// data -- and appends the entry's file record and each stream's record to
// the index as the entry's first and each stream's last chunk go by.
//
// A rollback item takes the entry it names back out of both files: the
// writer remembers where the last entry it began starts in each, and cuts
// both there. After a failed write every later item is dropped: the archive
// output keeps the failure and the builder fails the run with it.

#include <cstdint>
#include <optional>

#include "kiln/qva/pack/qva_pack_item.h"
#include "kiln/qva/qva_stage.h"

namespace kiln::qva::pack {

class QvaWriter : public QvaStage<QvaStreamQueueItem> {
 protected:
  plat::DWORD Process(Item* item) override;

 private:
  bool BeginEntry(const Item& item, QvaArchiveOutput& archive);
  bool BeginStream(QvaArchiveOutput& archive);
  bool EndStream(const Item& item, QvaArchiveOutput& archive);
  bool RollBack(const Item& item, QvaArchiveOutput& archive);

  // Where the entry begun last starts in the archive and in the index.
  struct EntryStart {
    std::uint64_t entry_number;
    std::uint64_t data_end;
    std::uint64_t index_end;
  };
  std::optional<EntryStart> entry_start_;
  std::uint64_t data_offset_ = 0;  // of the current stream's data marker
};

}  // namespace kiln::qva::pack
