#pragma once
// Where the folder job puts things: the base folder of a run below the
// destination, the paths of one file in a mirror or in the new and the
// previous generation, and the names of the run's archive.
//
// Every path is made by joining its parts with exactly one "/".

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/filetime.h"

namespace folderjob {

// The task's folder for mirror and archive tasks: its Name. For generation
// tasks the Name followed by the run's generation path "YYYY/MM/DD/hhmmss".
std::string BaseFolder(const std::string& task_name, bool generations,
                       const plat::LocalTime& start);

// destination/base_folder/folder_name/path: the mirror path or the new
// generation's path of a file (path below the root, "" for the root itself).
std::string OutputPath(const std::string& destination, const std::string& base_folder,
                       const std::string& folder_name, const std::string& path);

// The same file in the generation named by last_generation: "" when there
// is no previous generation.
std::string PreviousPath(const std::string& destination, const std::string& task_name,
                         const std::string& last_generation, const std::string& folder_name,
                         const std::string& path);

// The name of a file's entry in a ZIP or QVA archive (and of a folder's):
// the root's folder name followed by the path below the root ("" or
// beginning with "/"), as the archive writers take it.
std::string ArchiveEntryName(const std::string& folder_name, const std::string& path);

// What a mirror or generation task with per-file encoding (the task's
// Encryption) appends to each file's output path: ".qve" for QVE files,
// ".gz" for GZIP files, nothing for plain copies.
std::string_view EncodedFileSuffix(std::int32_t encryption);

// "YYYY-MM-DD-hh-mm-ss.zip" (zip) or ".qva": the archive a run writes.
std::string ArchiveFileName(const plat::LocalTime& start, bool zip);

// The name a generation folder or an archive has while its run writes it
// ("....partial"). It takes its own name only once the run has succeeded,
// so whatever carries a generation's or an archive's name is complete, and
// what a killed run leaves behind says that it is not.
std::string UnfinishedName(const std::string& path);

// What a killed run of a task leaves in its folder, by name only (nothing
// else is ever taken for it): an archive's unfinished name or its temporary
// file ("YYYY-MM-DD-hh-mm-ss.zip.partial", "....qva.temp"), and a
// generation's unfinished last level ("hhmmss.partial" below "YYYY/MM/DD").
bool IsUnfinishedArchiveName(std::string_view name);
bool IsUnfinishedGenerationName(std::string_view name);
// What a killed mirror run leaves among the mirror's entries: a copy, a
// ".gz" file or a folder written beside its final name, or a QVE file's
// temporary file -- by the exact form of their names, which no backed-up
// file's copy ever has.
bool IsUnfinishedMirrorEntryName(std::string_view name);
// "YYYY", "MM" or "DD": a level above a generation.
bool IsGenerationLevelName(std::string_view name);

}  // namespace folderjob
