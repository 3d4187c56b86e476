#pragma once
// The finished image as a list of pieces in block order: zero runs, fixed
// descriptor blocks made at once, and blocks made on demand from the tree
// (file entries, folder identifier blocks, file data). Made once, when the
// result image is created; the tree is frozen from then on.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/imaging/image_state.h"
#include "platform/imaging/udf_descriptors.h"

namespace plat::imaging::detail {

enum class PieceKind : std::uint8_t { Zero, Fixed, Entry, DirectoryData, FileData };

struct Piece {
  std::uint64_t first_block = 0;
  std::uint64_t blocks = 0;
  PieceKind kind = PieceKind::Zero;
  std::uint32_t index = 0;  // fixed block, or node
};

struct Layout {
  std::int32_t revision = udf::kRevision102;
  std::uint64_t total_blocks = 0;
  std::vector<Piece> pieces;
  std::vector<udf::Block> fixed;
  // Per node: its entry, its data (in the partition it lives in) and its
  // unique id.
  std::vector<std::uint32_t> entry_lbn, data_lbn, unique_id;
  // Partition reference of entries and folder data: 1 (metadata) in 2.50.
  std::uint16_t entry_partition = 0;
};

std::shared_ptr<const Layout> LayOut(const ImageState& state, FILETIME recorded);

// The file entry of `node`, and the identifier data of a folder.
void WriteNodeEntry(udf::Block& block, const ImageState& state, const Layout& layout,
                    std::uint32_t node);
std::vector<std::uint8_t> DirectoryData(const ImageState& state, const Layout& layout,
                                        std::uint32_t node);

}  // namespace plat::imaging::detail
