// Where the time of the last open and the last save of a job file went,
// part by part: what a profile of opening and saving reports (the host's
// benchmark prints it beside its ratios). Each part holds seconds of wall
// time; a part that did not run holds 0.
#pragma once

#include <kernel/kernel_export.h>

#include <chrono>

namespace TivaneLib::JobFile {

struct OpenSaveTimes {
  // filstr::OpenFile as a whole.
  double open = 0;
  // The reader of the container: header, blocks and the object records
  // among them (openObjects is part of it).
  double openRead = 0;
  // The object records of the artwork: paths read, their paints, and their
  // inserts into the job's spatial tree.
  double openObjects = 0;
  // The separation usage worked out after the read.
  double openUsage = 0;
  // The artwork following its parameters after the read.
  double openParameters = 0;

  // dosaveas as a whole.
  double save = 0;
  // The writer of the container: header and every block (saveObjects and
  // saveXmp are part of it).
  double saveWrite = 0;
  // The object records of the artwork.
  double saveObjects = 0;
  // The job's metadata block (inks, fonts, placed files of the artwork).
  double saveXmp = 0;
  // Closing the written file: the rest of its bytes written, made durable
  // and moved onto the target.
  double saveDurable = 0;
};

// The parts of the last open and of the last save of this process.
KERNEL_API OpenSaveTimes& LastOpenSaveTimes();

// Adds the wall time of its scope to one part.
class OpenSavePart {
 public:
  explicit OpenSavePart(double& part) : mPart(part), mStart(std::chrono::steady_clock::now()) {}
  ~OpenSavePart() {
    mPart += std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count();
  }
  OpenSavePart(const OpenSavePart&) = delete;
  OpenSavePart& operator=(const OpenSavePart&) = delete;

 private:
  double& mPart;
  std::chrono::steady_clock::time_point mStart;
};

}  // namespace TivaneLib::JobFile
