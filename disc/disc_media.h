#pragma once
// Bringing a usable medium into the drive for each disc, and erasing one.
//
// CreateImage makes the context's recorder list, recorder and data writer for
// the recorder id, then runs the media loop until the medium in the drive
// can take the disc: blank, erased, accepted as it is (only a medium the
// drive writes in place: DVD+RW, BD-RE, a "stdio:" file...), or -- in image
// mode -- merely present (it only gives the capacity of the images). Every
// question goes through the host; the loop ends only with a usable medium
// or the user's Cancel. For the first disc of a run it makes the template
// image and the layout (first slot included) from that medium. Then it
// logs the medium's figures and asks for the fastest write speed.
//
// EraseDisc erases the medium in the drive, quick or full as the context
// says, with progress through an EraseProgressDisplay; a failed erase
// ejects it.
//
// Worker thread only.

#include "platform/base/error.h"

namespace discjob {

class BurnBackupContext;
class DiscJobHost;

// Reporting sites under kBurnDlgPlace.
enum DiscMediaSite : int {
  kSiteCreateRecorder = 202,
  kSitePutRecorder = 205,
  kSiteMediaStatus = 206,
  kSitePhysicalType = 207,
  kSiteTemplateImage = 208,
  kSiteMediaFigures = 209,
  kSiteFirstSlot = 210,
  kSiteExclusiveAccess = 222,
  kSiteErase = 223,
  kSiteReleaseAccess = 224,
};

plat::HRESULT CreateImage(DiscJobHost& host, BurnBackupContext& context);
plat::HRESULT EraseDisc(DiscJobHost& host, BurnBackupContext& context);

}  // namespace discjob
