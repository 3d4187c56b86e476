#include "platform/imaging/media_defaults.h"

namespace plat::imaging {
namespace {

struct MediaRow {
  int type;
  std::int32_t free_blocks;
  std::uint32_t ecc_blocks;
};

// Free blocks of a blank single-sided medium, from the nominal user data
// capacity of each format's standard:
//   CD-R, CD-RW 80 min   359,849  lead-out starts at 79:59:74 (MSF) = sector
//                                 359,999, minus the 150-sector offset of LBA 0
//   DVD-R, DVD-RW       2,298,496  ECMA-359 / ECMA-338 (4.7 GB)
//   DVD+R, DVD+RW       2,295,104  ECMA-349 / ECMA-337 (4.7 GB)
//   DVD-RAM             2,236,704  ECMA-330 (4.7 GB, one side)
//   DVD+R DL, DVD+RW DL 4,173,824  ECMA-364 (8.5 GB, two layers)
//   DVD-R DL            4,171,712  ECMA-382 (8.5 GB, two layers)
//   BD-R                12,219,392  25 GB single layer, unformatted (no spare area)
//   BD-RE               11,826,176  25 GB single layer with the default spare areas
// A recorder's own report (ChooseImageDefaults) takes precedence over these.
constexpr MediaRow kMedia[] = {
    {kMediaCdR, 359'849, 1},
    {kMediaCdRw, 359'849, 1},
    {kMediaDvdRam, 2'236'704, 16},
    {kMediaDvdPlusR, 2'295'104, 16},
    {kMediaDvdPlusRw, 2'295'104, 16},
    {kMediaDvdPlusRDualLayer, 4'173'824, 16},
    {kMediaDvdDashR, 2'298'496, 16},
    {kMediaDvdDashRw, 2'298'496, 16},
    {kMediaDvdDashRDualLayer, 4'171'712, 16},
    {kMediaDvdPlusRwDualLayer, 4'173'824, 16},
    {kMediaBdR, 12'219'392, 32},
    {kMediaBdRe, 11'826'176, 32},
};

const MediaRow* Find(int physical_type) {
  for (const MediaRow& row : kMedia)
    if (row.type == physical_type) return &row;
  return nullptr;
}

}  // namespace

bool DefaultsForMediaType(int physical_type, MediaDefaults* defaults) {
  const MediaRow* row = Find(physical_type);
  if (!row) return false;
  defaults->free_blocks = row->free_blocks;
  defaults->ecc_blocks = row->ecc_blocks;
  return true;
}

std::uint32_t EccBlocksForMediaType(int physical_type) {
  const MediaRow* row = Find(physical_type);
  return row ? row->ecc_blocks : 1;
}

}  // namespace plat::imaging
