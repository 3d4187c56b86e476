#pragma once
// Result codes, medium state bits, write actions and media type names of the
// recorders (facility 0xAA), with the texts a failure report shows for them.
//
// The codes the disc job tests for keep the values it was written against;
// the ones from 0xC0AAF001 on are this layer's own, for failures the job
// only reports (a read-back that differs, a medium too small for the image).

#include <cstdint>
#include <string>

#include "platform/base/error.h"

namespace plat::disc {

// The request was cancelled (CancelWrite).
inline constexpr HRESULT DISC_E_CANCELLED = static_cast<HRESULT>(0xC0AA0002);
// No medium in the drive.
inline constexpr HRESULT DISC_E_NO_MEDIUM = static_cast<HRESULT>(0xC0AA0202);
// The medium is becoming ready; ask again shortly.
inline constexpr HRESULT DISC_E_BECOMING_READY = static_cast<HRESULT>(0xC0AA0205);
// The drive is busy, or another program holds it.
inline constexpr HRESULT DISC_E_BUSY = static_cast<HRESULT>(0xC0AA0207);
// The recorder cannot write media (refused by DataWriter::SetRecorder).
inline constexpr HRESULT DISC_E_RECORDER_CANNOT_WRITE = static_cast<HRESULT>(0xC0AA0407);
// The medium cannot be erased.
inline constexpr HRESULT DISC_E_CANNOT_ERASE = static_cast<HRESULT>(0xC0AA0909);

// A writer or eraser was used without a recorder.
inline constexpr HRESULT DISC_E_NO_RECORDER = static_cast<HRESULT>(0xC0AAF001);
// The medium is neither blank nor overwritable.
inline constexpr HRESULT DISC_E_MEDIUM_NOT_BLANK = static_cast<HRESULT>(0xC0AAF002);
// The blank medium has fewer free sectors than the image needs; checked
// before anything is written.
inline constexpr HRESULT DISC_E_MEDIUM_TOO_SMALL = static_cast<HRESULT>(0xC0AAF003);
// The drive reported a failure while writing.
inline constexpr HRESULT DISC_E_WRITE_FAILED = static_cast<HRESULT>(0xC0AAF004);
// The blocks read back differ from the image.
inline constexpr HRESULT DISC_E_VERIFY_MISMATCH = static_cast<HRESULT>(0xC0AAF005);
// The written blocks could not be read back.
inline constexpr HRESULT DISC_E_VERIFY_READ_FAILED = static_cast<HRESULT>(0xC0AAF006);
// The drive reported a failure while erasing or formatting.
inline constexpr HRESULT DISC_E_ERASE_FAILED = static_cast<HRESULT>(0xC0AAF007);
// No recorder has that unique id.
inline constexpr HRESULT DISC_E_UNKNOWN_RECORDER = static_cast<HRESULT>(0xC0AAF008);
// An image-only drive was asked to write a medium: it only gives a capacity.
inline constexpr HRESULT DISC_E_IMAGE_ONLY_DRIVE = static_cast<HRESULT>(0xC0AAF009);
// The image stream is empty or its size is not whole sectors.
inline constexpr HRESULT DISC_E_BAD_IMAGE_STREAM = static_cast<HRESULT>(0xC0AAF00A);
// A virtual medium file or media queue line is malformed.
inline constexpr HRESULT DISC_E_BAD_VIRTUAL_MEDIUM = static_cast<HRESULT>(0xC0AAF00B);

// Medium state bits (CurrentMediaStatus). The disc job tests Blank, and
// OverwriteOnly (written in place) for whether a written medium can take a
// disc as it is.
inline constexpr std::uint32_t kMediaStateOverwriteOnly = 0x1;
inline constexpr std::uint32_t kMediaStateBlank = 0x2;
inline constexpr std::uint32_t kMediaStateAppendable = 0x4;
inline constexpr std::uint32_t kMediaStateNonEmptySession = 0x1000;
inline constexpr std::uint32_t kMediaStateWriteProtected = 0x2000;
inline constexpr std::uint32_t kMediaStateFinalized = 0x4000;
inline constexpr std::uint32_t kMediaStateUnsupported = 0x8000;

// What a write is doing, as progress events report it.
inline constexpr int kWriteActionValidatingMedia = 0;
inline constexpr int kWriteActionFormattingMedia = 1;
inline constexpr int kWriteActionInitializingHardware = 2;
inline constexpr int kWriteActionCalibratingPower = 3;
inline constexpr int kWriteActionWritingData = 4;
inline constexpr int kWriteActionFinalization = 5;
inline constexpr int kWriteActionCompleted = 6;
inline constexpr int kWriteActionVerifying = 7;

// Verification levels: none, quick (file-system descriptors and a spread
// sample of blocks), full (every block).
inline constexpr int kVerificationNone = 0;
inline constexpr int kVerificationQuick = 1;
inline constexpr int kVerificationFull = 2;

inline constexpr std::uint32_t kSectorBytes = 2048;

// "CD-R", "DVD+R DL", ... for a physical media type; "Unknown" otherwise.
const char* MediaTypeName(int physical_type);
// The physical type of a name as MediaTypeName gives it; 0 when unknown.
int MediaTypeFromName(const std::string& name);
// Whether media of the type can be erased (or formatted) and written again.
bool IsRewritableMediaType(int physical_type);
// Whether media of the type are always written in place, over what they
// hold, without being erased first (DVD-RAM, DVD+RW, BD-RE). A DVD-RW is
// so only when formatted for restricted overwrite: its drive tells.
bool IsOverwritableMediaType(int physical_type);

// The text a failure report shows for a code of facility 0xAA; the
// platform's text for any other code.
std::string DiscResultMessage(std::uint32_t code);

// The back end's own text for the last failure on this thread (libburn's
// message, a virtual medium's reason), empty when it gave none. Read it
// right after the failing call; the next disc call replaces it.
std::string LastBackEndMessage();
void SetLastBackEndMessage(std::string text);

}  // namespace plat::disc
