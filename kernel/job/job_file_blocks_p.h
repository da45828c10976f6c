// The block catalogue of the job file: which blocks the writer emits, in
// which order and under which conditions, and what the reader does with each.
#pragma once

#include <kernel/job/job_file.h>

#include <appcore/object_file_id_map.h>

#include <functional>
#include <memory>

namespace TivaneLib::JobFile {

// What the reader keeps between blocks.
struct BlockReadState {
  std::unique_ptr<TivaneCore::ObjectFileIDMap> map;
  int separationMode = 0;
  int notedBoxType = 0;         // the box that block 19 names
  long dotGainPosition = -1;    // content of block 9 or 2
  bool lowResolution = false;   // block 15 seen
  long hostBlockPosition = -1;  // content of block 16, read after all others
  long hostBlockLength = 0;
  bool unmappedPictures = false;
  ReadReport report;  // what the object reader found
};

struct BlockWriteContext {
  jobstr* job;
  QorSys::fil* file;
  TivaneCore::ObjectFileIDMap* map;
  bool olderVersion;
  int version;  // the version written
  bool withPreferences;
  const SaveTivaneFileOptions& options;
  int notedBoxType;  // the border when the save began
};

// One block being read: the file is at its content; the reader goes on at
// `blockEnd` whatever a block reader consumed.
struct BlockReadContext {
  jobstr* job;
  QorSys::fil* file;
  TivaneReadInfo& info;
  const ReadOptions& options;
  BlockReadState& state;
  int tag;
  long length;
  long contentStart;
  long blockEnd;
  int version;  // the read version
};

// Writes the tag, reserves the length, lets `content` write and fills the
// length in.
void WriteFramed(QorSys::fil* file, int tag, const std::function<void()>& content);

// Reads the blocks after the header (files of version 5 and later), then
// does what follows the block loop. Returns the read's result; file errors
// pass as QorSys::FileError.
int ReadBlocks(jobstr* job, QorSys::fil* file, TivaneReadInfo& info, const ReadOptions& options,
               BlockReadState& state);

// Writes the blocks in their fixed order (without the closing tag 5).
void WriteBlocks(const BlockWriteContext& context);

}  // namespace TivaneLib::JobFile
