#pragma once
// QvaReader: the first stage of the QVA unpack pipeline and the owner of the
// archive being read. OpenArchive checks the trailer and the password;
// Extract walks the index on the caller's thread, offers every stream to the
// caller's callback and queues the accepted ones to this stage, whose worker
// makes folders and reads each stream's stored data into buffers of the
// decryptor's pool.
//
// Names from the archive are never trusted: an entry whose name is absolute,
// has a drive prefix, an empty, "." or ".." part or a NUL, or whose path
// would pass through a symbolic link already in the destination, is not
// restored -- the first of its streams the callback accepts goes to this
// stage's error list with 13, and nothing is created for it. Stream records
// are checked against the archive before a byte of their data is read.
//
// Each queued stream holds one buffer of this stage's own pool until the
// worker is done with it, so Extract runs at most a pool's worth of streams
// ahead of the worker, however long the index.

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/qva/qva_archive_source.h"
#include "kiln/qva/qva_index_walker.h"
#include "kiln/qva/qva_stage.h"
#include "kiln/qva/unpack/qva_destination.h"
#include "kiln/qva/unpack/qva_unpack_item.h"

namespace kiln::qva::unpack {

class QvaReader;

// Called for every stream offered, on the caller's thread: nonzero goes on,
// 0 ends the walk. `proceed` (set on entry) says whether to queue the
// stream; `wait` (clear on entry) asks Extract to wait until the chain is
// idle after queueing it.
using ExtractCallback = int (*)(QvaReader* reader, const std::string& relative_name,
                                std::uint64_t file_number, std::uint64_t file_count,
                                const QvaFileRecord& file, const QvaStreamRecord& stream,
                                void* context, bool* proceed, bool* wait);

class QvaReader : public QvaStage<QvaStreamQueueItem> {
 public:
  // 13 when the archive is not one (or its trailer does not fit it), 6001
  // when the password (empty = none) does not match its check.
  bool OpenArchive(const std::string& archive_path,
                   const plat::security::SecurityAttributes* security, std::string_view password);
  void CloseArchive() { archive_.Close(); }

  // Decodes every stream and checks it, writing nothing: a stream whose
  // CRC or size does not match goes to the writer's error list with 13.
  bool Verify(ExtractCallback callback, void* context);
  // Restores the entries below `folder`, named streams too when asked.
  // False with the last error: 6 when no archive is open or the chain is
  // not ready, 87 without a callback, 267 when the folder does not exist,
  // 13 when the index is unsound, 1235 when stopped. A callback that ends
  // the walk is not a failure.
  bool Extract(const std::string& folder, ExtractCallback callback, void* context,
               bool include_streams);

  // Whether a restored file replaces one already at its destination (the
  // default). When not, such an entry is not restored: the first of its
  // streams the callback accepts goes to the error list with 183.
  void SetReplaceExisting(bool replace) { replace_existing_ = replace; }

  // Waits until the chain is idle and finishes it, then gives every folder
  // this extraction made its archived times: only now, as writing into a
  // folder moves its last-write time.
  void Finish() override;

  std::uint64_t StreamCount() const { return archive_.Trailer().stream_count; }
  std::uint64_t FileCount() const { return archive_.Trailer().file_count; }

 protected:
  plat::DWORD Process(Item* item) override;

 private:
  enum class Walk { Next, Ended, Failed };
  struct WalkRules {
    ExtractCallback callback;
    void* context;
    bool include_streams;
    bool verify_only;
  };

  bool WalkIndex(const WalkRules& rules);
  Walk OfferEntry(QvaIndexWalker& index, const QvaIndexEntry& entry, std::uint64_t number,
                  const WalkRules& rules);
  plat::DWORD PathFor(const QvaIndexEntry& entry, const WalkRules& rules, std::string& path);
  Item* NewItem(const QvaIndexEntry& entry, const QvaIndexStream& stream, std::uint64_t number,
                const WalkRules& rules);
  bool Queue(Item* item);
  plat::DWORD CreateFolder(const Item& item);
  plat::DWORD ReadStream(const Item& item);

  QvaArchiveSource archive_;
  std::string archive_path_;
  std::string password_;
  std::optional<plat::security::SecurityAttributes> security_;
  std::uint64_t stream_counter_ = 0;
  bool replace_existing_ = true;
  QvaDestination destination_;
  // The folder entries Extract found missing (the worker makes them), with
  // their records, for Finish. Only the caller's thread touches it.
  std::vector<std::pair<std::string, QvaFileRecord>> made_folders_;
};

}  // namespace kiln::qva::unpack
