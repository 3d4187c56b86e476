#pragma once
// BurnBackupContext: the state of one disc run -- the run options read from
// the job window, the recorder objects of the disc being prepared or
// written, the template image and the disc slots (the layout), the counters
// the windows show, and what is needed to clear archive marks and to list
// the files of ignored discs at the end.
//
// Threads: owned by the job's worker. While the worker waits for the GZIP
// pipeline to become idle, the pipeline's thread places files (and so uses
// the layout and the counters); never both at once. `cancel` (base) is set
// by the window's thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disc/disc_layout.h"
#include "disc/placed_sources.h"
#include "engine/job/backup_context.h"
#include "platform/disc/recorders.h"
#include "platform/imaging/fs_image.h"

namespace discjob {

class BurnBackupContext : public BackupContext {
 public:
  BurnBackupContext();
  ~BurnBackupContext() override;

  // Clears the disc objects, the layout, the counters and the byte sums,
  // then initialises the common run state.
  bool InitializeRun() override;
  // Releases every recorder object still held and every slot image, clears the recorder id, then
  // releases the common run state.
  bool ReleaseRun(bool success) override;

  // Releases the recorder list, recorder and data writer of one disc.
  void ReleaseDiscObjects();

  // Run options (the window's lists and boxes).
  std::string recorder_id;
  bool full_erase = false;
  int verification_level = 1;     // 0 none, 1 quick, 2 full
  std::int32_t udf_revision = 0;  // 0 = automatic
  bool staging = true;
  bool create_image = false;      // ISO files instead of media
  // The command line turned confirmation off: no question is asked where
  // the job can decide alone (erase at once, the first failed disc ends the run).
  bool unattended = false;
  // The command line's image folder ("" when none: ask per image).
  std::string image_folder;

  // The recorder objects of the disc being prepared or written; created by
  // CreateImage, released after each disc.
  std::unique_ptr<plat::disc::RecorderList> recorder_list;
  std::unique_ptr<plat::disc::Recorder> recorder;
  std::unique_ptr<plat::disc::DataWriter> data_writer;

  // Made from the medium of the first disc; every slot image copies it.
  std::unique_ptr<plat::imaging::UdfImage> template_image;
  int first_media_type = 0;
  std::string media_type_name;
  // The disc slots; exists from the first disc's CreateImage on.
  std::unique_ptr<DiscLayout> layout;
  // The slot being filled or written (index into layout->Slots()).
  std::size_t current_slot = 0;

  int disc_count = 0;   // discs shown as the total while writing
  int disc_number = 0;  // the disc being written, from 1
  std::int64_t file_counter = 0;
  std::int64_t bytes_read = 0;     // source sizes of the placed files
  std::int64_t bytes_written = 0;  // sizes of the placed streams
  // The sources on discs that were produced (written, or saved as images)
  // and their sizes: what the run backed up, whatever became of the discs
  // after them.
  std::int64_t files_on_discs = 0;
  std::int64_t bytes_on_discs = 0;

  // Which source went on which slot: a source's archive mark is cleared
  // only once its disc has been written (or saved as an image), and the
  // sources of an ignored disc go on the skipped list.
  PlacedSources placed_sources;

  // A failure of this run has been reported that nothing settled since: a
  // disc's failures are settled by what became of that disc (disc_writer.h).
  // Both flags are kept after the release for the run's outcome.
  bool fatal_reported = false;
  // A disc whose failure the user answered with Ignore: its files are on no
  // disc, and listed as skipped.
  bool disc_left_out = false;

 private:
  // Everything above but the run options, released and cleared.
  void ReleaseDiscState();
};

}  // namespace discjob
