// The block catalogue of the job file and the contract between the
// container and the owners of block contents (the block hooks).
//
// ---- Block hooks: the framing contract ---------------------------------------
//
// Every block on file is: int32 tag, int32 length of the content (files of
// version 11 and later), then the content. The tag constants (`kTag...`) are
// in kernel/job/job_file_format_services.h, included below, so the owners' folders use the
// same names as the container.
//
// Writing. The container frames every block: it reserves room for the tag
// and the length, calls the owner's content hook
//
//     bool WriteXxxBlock(const BlockWriteContext& context);
//
// and, when the hook returns true, writes the tag and fills the length in
// (`WriteBlock` below). A content hook
//  - writes the block's content only, never a tag or a length of its own
//    block, starting at the file's position and leaving the file at the end
//    of what it wrote;
//  - returns whether the block is to be kept: true keeps it, also when the
//    content is empty (blocks that are always written, such as 0, 4 or 39,
//    return true with empty content); false means it wrote nothing and the
//    block is left out: the container takes the frame back and the next
//    block starts where this one would have started. A hook that returns
//    false should not write; what it wrote anyway is taken back with the
//    frame.
// Blocks whose owner writes the framing itself are the exception: 1 and 11
// (previews: `WritePreviewBlocks`), 3 (preferences: the preference layer
// writes its length), 15 and 6 (contone link: `WriteContoneLinkBlocks`), 17
// and 36 (job parameters: `WriteParameterBlocks`) and 18 (job version:
// `WriteJobVersionBlock`). Such a self-framing hook writes
// tag, length and content of each block it emits (`WriteBlock` with a
// content function does the framing for it) and returns whether it wrote
// any block.
//
// Reading. The container reads the tag and the length, checks that the
// block lies inside the file, and calls the owner's read hook
//
//     void ReadXxxBlock(BlockReadContext& context);
//
// with the file at the content and a read limit at the block end: reading
// past `context.blockEnd` is the end-of-file error, whatever the read call,
// so a hook needs no bound of its own (nor do the readers it calls). A hook
// may move inside its block; after it returns the container goes on at the
// block end whatever the hook consumed. A hook that finds the content
// damaged reports it through the file's error return point
// (`QorSys::RaiseFileError` with `QorSys::kFilErrDamagedJob`, which throws);
// it does not catch `QorSys::FileError`. An overrun or a damaged block ends
// the read with the damaged-job-file result; what earlier blocks read stays.
// A hook should apply what it read only once its content is complete, so a
// damaged block leaves the job as it was before the block.
//
// End of a pass. Owners that keep tables for the time of one read or write
// (paints, creators, screens) register end-of-pass hooks
// (`RegisterPassEndHook`); the container calls every registered hook of the
// pass when the pass ends, on every exit: success, a file error or an
// exception thrown by any hook. An end-of-pass hook that throws does not
// keep the others from running.
#pragma once

#include <kernel/job/job_file.h>
#include <kernel/job/job_file_format_services.h>

#include <appcore/font_replacement.h>
#include <appcore/object_file_id_map.h>
#include <xmptoolkit/xmp_records.h>

#include <functional>
#include <memory>

class HideInvisibleObjectsVisitor;

namespace TivaneLib::JobFile {

// What the reader keeps between blocks.
struct BlockReadState {
  std::unique_ptr<TivaneCore::ObjectFileIDMap> map;
  // How block 0 reads the file's separations: 0 replace (plain open), 1
  // merge (insert), 5 merge setting the angles of existing separations, 3
  // merge with ink coverage, 4 map onto the job's separations only.
  int separationMode = 0;
  int notedBoxType = 0;         // the box that block 19 names
  long dotGainPosition = -1;    // content of block 9 or 2
  long dotGainEnd = -1;         // and its end
  bool lowResolution = false;   // block 15 seen
  long hostBlockPosition = -1;  // content of block 16, read after all others
  long hostBlockLength = 0;
  bool unmappedPictures = false;
  ReadReport report;         // what the object reader found
  bool artworkRead = false;  // the object records (block 4) were read
  // The fonts the texts of the file miss, with their replacements.
  std::shared_ptr<FontReplacementList> fonts;
  // The inks and the external picture paths of the XMP packet (block 39).
  std::vector<XMPlInk> xmpInks;
  std::vector<std::string> xmpExternalPictures;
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
  // The objects hidden as invisible while the previews are written; shown
  // again after them (none: nothing was hidden).
  ::HideInvisibleObjectsVisitor* hidden = nullptr;
};

// One block being read: the file is at its content, limited to `blockEnd`.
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

// Bytes of a block's frame: tag and length.
inline constexpr long kFrameBytes = 8;

// Frames one block around `content`, which writes the content and returns
// whether the block is kept (see the contract above). Returns that answer;
// a left-out block leaves the file as it was.
bool WriteBlock(QorSys::fil* file, int tag, const std::function<bool()>& content);
// The same for a content hook of an owner.
bool WriteBlock(const BlockWriteContext& context, int tag, bool (*hook)(const BlockWriteContext&));
// Frames a block whose content is always kept (an empty one too).
void WriteFramed(QorSys::fil* file, int tag, const std::function<void()>& content);

// ---- End of a pass -------------------------------------------------------------

enum class FilePass { kRead, kWrite };

// Called with the job when a read or write pass ends.
using PassEndHook = void (*)(jobstr* job);

// Registers `hook` for the end of every pass of the kind, after those
// registered before it; registering a hook again changes nothing.
void RegisterPassEndHook(FilePass pass, PassEndHook hook);
void UnregisterPassEndHook(FilePass pass, PassEndHook hook);

// Calls the end-of-pass hooks of one pass when it ends, on every exit.
class PassEndScope {
 public:
  PassEndScope(FilePass pass, jobstr* job) : mPass(pass), mJob(job) {}
  ~PassEndScope();
  PassEndScope(const PassEndScope&) = delete;
  PassEndScope& operator=(const PassEndScope&) = delete;

 private:
  FilePass mPass;
  jobstr* mJob;
};

// ---- The catalogue -------------------------------------------------------------

// Reads the blocks after the header (files of version 5 and later), then
// does what follows the block loop. Returns the read's result; file errors
// pass as QorSys::FileError.
int ReadBlocks(jobstr* job, QorSys::fil* file, TivaneReadInfo& info, const ReadOptions& options,
               BlockReadState& state);

// Writes the blocks in their fixed order (without the closing tag 5).
void WriteBlocks(const BlockWriteContext& context);

}  // namespace TivaneLib::JobFile
