#pragma once
// Runs a disc task (type 0, media; type 3, ISO images) headless: the disc
// job with the console window, SIGINT and SIGTERM as its Cancel button
// (RunCancellation, installed by main), and one summary line on standard
// output at the end. The drive is the command line's drive=; a drive-list
// warning goes to standard error. An image file is saved in the command
// line's image_dir without a question; without one, the name is asked on
// the terminal, and with no terminal the image is refused.
// "/p" (open and wait) shows the run's options on the terminal and starts
// only when the user confirms.

#include "app/job_registry.h"

namespace app {

JobResult RunDiscJob(tasks::BackupTask& task, const tasks::CCommandLine& options);

}  // namespace app
