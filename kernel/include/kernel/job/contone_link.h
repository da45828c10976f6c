// The contone tile file of a job: the working copy that takes changes until
// the next save, the file's name and place beside the job file, and the
// record of a contone file that a read could not find.
//
// `filstr::ctFlags`: 1 the job has a contone file, 2 it was saved beside the
// job file, 4 a working copy (`filstr::ctRef`) is in use, 8 the contone file
// is off line, 0x10 it holds low-resolution tiles.
#pragma once

#include <kernel/kernel_export.h>
#include <sysio/filref.h>

#include <cstdint>
#include <string>

class jobstr;

namespace QorSys {
class fil;
}

inline constexpr uint32_t kContoneFlagHasFile = 0x1;
inline constexpr uint32_t kContoneFlagSaved = 0x2;
inline constexpr uint32_t kContoneFlagWorkingCopy = 0x4;
inline constexpr uint32_t kContoneFlagOffLine = 0x8;
inline constexpr uint32_t kContoneFlagLowResolution = 0x10;

// Shows the localised "CANNOT CREATE TEMPORARY CT FILE" (severity 4).
KERNEL_API void CreateCTError();
// The same, followed by the file (or "a temporary contone file in FOLDER")
// and the system's reason for the file layer's `code`: "CANNOT CREATE
// TEMPORARY CT FILE: a temporary contone file in /tmp/x: No such file or
// directory".
KERNEL_API void CreateCTError(const std::string& file, int code);
// "a temporary contone file in FOLDER", FOLDER the system's temporary
// folder, where contone working copies and scratch files are made.
KERNEL_API std::string TemporaryContoneFile();

// Makes the job's contone data changeable: the job works in a working copy
// from now until the next save. False when the contone file is off line or
// no working copy could be made (reported). True for a null job.
KERNEL_API bool filmodct(jobstr* job);
// Moves the job's contone data into a fresh working copy (next to the job
// file when it can).
KERNEL_API void ctfileoptimize(jobstr* job);

// Contone flags of a job (false for a null job): a contone file or a working
// copy; off line; low-resolution tiles (or a working copy).
KERNEL_API bool filhasct(const jobstr* job);
KERNEL_API bool filhasctoff(const jobstr* job);
KERNEL_API bool filhasctlowrestil(const jobstr* job);

// The job's contone file: its working copy when there is one and no `base`
// is given, else the name rule applied to the job's display name in the
// folder of `base` (or of the job file).
KERNEL_API void filgetct(const jobstr* job, QorSys::filref& out, const QorSys::filref* base);

// The contone file that belongs to the job file `jobFile`: the name rule
// applied to its name, in its folder (where a save puts it and readers look
// first); empty for an empty reference.
KERNEL_API QorSys::filref ContoneFileOf(const QorSys::filref& jobFile);

// The body of job-file block 6 (the contone map and the link to the contone
// file). `filreact` locates the contone file; 1 for a null job, else 0.
KERNEL_API void filwrict(const jobstr* job, QorSys::fil* file, int olderVersion, int version);
KERNEL_API int filreact(jobstr* job, QorSys::fil* file, bool insert, int lowResolution,
                        int interactive, long blockEnd);

// The contone file the last job-file read could not find, and the message
// that names it (the host shows it). `ctreaini` empties both; every read
// starts with it.
KERNEL_API bool CTIsMissing();
KERNEL_API QorSys::filref MissingCT();
KERNEL_API std::string MissingCTMessage();
KERNEL_API void ctreaini();
