#pragma once
// Producing the discs of a run once every file is placed: WriteSlots goes
// over the slots that hold files in disc order, brings a medium for each
// (CreateImage) and produces it with BurnImage -- written to the medium,
// finalised and verified, or saved as an ISO image file. A failed disc
// leads to the abort / retry / ignore question (none when the run is
// unattended: the first failed disc ends it). A disc that is done --
// produced, or its failure ignored -- is marked written and its image
// released.
//
// After a disc is produced, the archive marks of its sources are cleared
// (when the run asks for it); the sources of an ignored disc go on the
// skipped list with kSkipIgnoredDisc and keep their marks, so that no file
// is silently missing from the backup, and the run is marked as having left
// a disc out.
//
// The run's outcome follows what became of its discs: a failure shown while
// a disc was produced is settled once that disc is written (after Retry) or
// left out (Ignore), and counts against the run only when the run ends at
// it. Cancel during a write stops that write alone (the question follows);
// a cancel of the run ends it at once, without a question.
//
// Worker thread only; the recorder's progress events arrive during Write.

#include "platform/base/error.h"

namespace discjob {

class BurnBackupContext;
class DiscJobHost;

// The skipped-list code of a file whose disc failed and was ignored:
// ERROR_WRITE_FAULT (29), "the system cannot write to the specified device".
inline constexpr plat::DWORD kSkipIgnoredDisc = 29;

// Reporting sites under kBurnDlgPlace.
enum DiscWriterSite : int {
  kSiteResultImage = 302,
  kSiteImageStream = 303,
  kSiteImageSave = 304,
  kSiteVerification = 311,
  kSiteWriteAccess = 313,
  kSiteWrite = 314,
  kSiteWriteRelease = 315,
  kSiteEject = 316,
};

plat::HRESULT WriteSlots(DiscJobHost& host, BurnBackupContext& context);
plat::HRESULT BurnImage(DiscJobHost& host, BurnBackupContext& context);

}  // namespace discjob
