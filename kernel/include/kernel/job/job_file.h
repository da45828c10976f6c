// The job file: a big-endian stream of a fixed header and tagged blocks.
//
// Header: "QorW", 0x20, 0xA0, two version digits, the writer's units per
// inch, border height and width times 127, from version 5 the visible area.
// Each block: int32 tag, from version 11 an int32 length of the content,
// then the content; tag 5 ends the blocks. The reader always continues at a
// block's end, whatever the block's reader consumed, and each block's reader
// reads inside a read limit at the block's end (files before version 11,
// without lengths, are limited by the file's end).
//
// Reading and writing are not reentrant: one job file at a time, from one
// thread.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>
#include <string>
#include <vector>

class jobstr;

namespace QorDB {
class Object;
}
namespace QorSys {
class fil;
class FileSpec;
}  // namespace QorSys
namespace TivaneCore {
class ObjectFileIDMap;
}

// What steers a read. A default ReadOptions is the editor's own open of a
// job file into a new job: the layers with their hidden and locked states,
// the page boxes, the preferences, the job version and the grid warps are
// read as they were saved. filstr::OpenFile(job, file, ReadOptions{}, nullptr)
// opens a job whole.
//
// A read that leaves the file's layers out (keepLayers clear), or that
// inserts a file older than version 10 (which has no layers), puts the
// objects into the job's current list: the list on top of the job's list
// stack when it is a layer or a list inside one (an open group), else the
// job's current layer. When the job has neither, the read fails with
// kReadNoListForObjects and a message saying so, before anything of the job
// is changed. Readers that mean to read into a current list start from
// ReadOptions::AllClear() and set what they need.
//
// A read is a plain open when none of mapSeparationsOnly, insertMode and
// insertWithInkCoverage is set; the others read into a job that already
// holds artwork (paste, place, insert).
struct KERNEL_API ReadOptions {
  uint8_t readHostBlock = 0;  // block 16, the host's own, is read (after all others)
  uint8_t layersByName = 0;   // a layer record joins the job's layer of the same name
  // Block 3, the preferences (guides, ruler origin, colour management), is
  // read; files before version 18 reset the colour-management settings.
  uint8_t readPreferences = 1;
  uint8_t readBoxes = 1;           // block 19, the page boxes, is read
  uint8_t keepStationNumbers = 0;  // an inserting read keeps block 25 instead of removing it
  uint8_t readJobVersion = 1;      // block 18, the job version, is read
  uint8_t readCertifiedSession = 0;  // block 28 is read
  uint8_t readGridWarp = 1;          // blocks 30 and 38, the grid warps, are read
  // The file's layers become layers of the job. Clear, their records are
  // passed over and their objects go into the job's current list (see
  // above): what an editor's open needs set, or the job keeps no layer.
  uint8_t keepLayers = 1;
  uint8_t setAnglesOfExisting = 0;  // with insertMode: separations read in mode 5 instead of 1
  uint8_t checkerOption = 0;  // handed to the open checker and the contone-link reader
  // The file's separations are only mapped onto the job's; block 23 is not
  // read.
  uint8_t mapSeparationsOnly = 0;
  // The file is inserted into a job holding artwork: separations merged,
  // objects selected, blocks 23 and 46 not read, block 25 read.
  uint8_t insertMode = 0;
  uint8_t stationNumberOption = 0;  // handed to the station-number reader
  uint8_t applyLayerFlags = 1;      // the hidden and locked states of layer records are applied
  uint8_t ignoreStoredUsage = 0;    // handed to the separation reader
  uint8_t readOnly = 0;  // the job is opened read-only; no offer to map pictures
  uint8_t insertWithInkCoverage = 0;  // inserted, separations merged with their ink coverage
  uint8_t parameterOption = 0;  // consulted by the parameter reader
  uint8_t resetCancelAll = 0;   // the paint reader resets the file selector's cancel-all
  uint8_t keepMissingPictures = 0;  // the missing-picture list is kept across reads
  int32_t boxKind = 0;  // 0 to 4: the page box that positions an inserted file

  // Every field clear: no layers kept, no preferences, boxes, job version or
  // grid warps read. For readers that state each field they need.
  static ReadOptions AllClear() {
    ReadOptions options;
    options.readPreferences = 0;
    options.readBoxes = 0;
    options.readJobVersion = 0;
    options.readGridWarp = 0;
    options.keepLayers = 0;
    options.applyLayerFlags = 0;
    return options;
  }

  bool IsPlainOpen() const { return !mapSeparationsOnly && !insertMode && !insertWithInkCoverage; }
};

// The result of a read whose objects would go into the job's current list
// when the job has none (see ReadOptions); nothing of the job was changed.
inline constexpr int kReadNoListForObjects = -4;

// What the reader found.
struct KERNEL_API TivaneReadInfo {
  uint8_t hasPreview = 0;
  uint8_t hasSeparatedPreview = 0;
  uint8_t hasLowResolutionTiles = 0;
  uint8_t picturesMapped = 0;
  int32_t height = 0;  // database units
  int32_t width = 0;
  int32_t fileVersion = 0;
};

// What the reader's damage checks found: the kinds of damage that leave a
// read complete as far as the format goes but the job smaller than the file.
enum class ArtworkDamage : uint8_t {
  kNone = 0,
  kMissing,      // a file of version 11 or later without its artwork block
  kCutShort,     // the object list ended before its block did
  kUnknownKind,  // an object record of an unknown kind ended a list
};

struct KERNEL_API ReadReport {
  uint8_t compoundsToFix = 0;
  uint8_t miterLimitsRepaired = 0;
  uint8_t hiddenPrintingLayers = 0;
  ArtworkDamage damage = ArtworkDamage::kNone;  // the first damage found
  int32_t unknownKind = 0;                      // the record kind, for kUnknownKind
  int32_t objectsRead = 0;                      // objects read and kept, at every level
  int32_t objectsOutside = 0;                   // objects left out: outside the job square
  bool unmappedPictures = false;                // a picture still has to be mapped
};

// The words for a damage of the artwork ("the artwork block is missing").
KERNEL_API std::string DescribeArtworkDamage(const ReadReport& report);

// What steers a write. A default SaveTivaneFileOptions is the editor's own
// save: the whole job, hidden layers included, in the current version,
// without previews.
struct KERNEL_API SaveTivaneFileOptions {
  int32_t previewResolution = 0;  // pixels per inch of the previews; none when 0 or less
  // 0 the current version; with dosaveas 1, 2 and 3 ask for an older one
  // (18 or 19, 17 or 18, 17: the later one for a user whose first language
  // is Japanese). artwrite takes its version from its own arguments.
  int32_t olderVersion = 0;
  // The writing program's name: its first six characters are the writer code
  // of the writer information; any name but "ZODudu" is also written whole.
  std::string applicationName;
  std::vector<QorSys::FileSpec>* copiedLinks = nullptr;  // receives the links copied
  void* inkCallback = nullptr;  // handed to the XMP composer
  // The composite preview is written (with a preview resolution above 0, a
  // separation and visible artwork); with writeSeparatedPreviews also one
  // preview per separation.
  uint8_t writePreview = 0;
  uint8_t writeSeparatedPreviews = 0;
  uint8_t previewKind = 0;             // set: oversampled previews
  // Hidden layers are written (and the technical-ink checks of a save look
  // at hidden objects). Clear, a save leaves every hidden layer and all it
  // holds out of the file: only for copies meant to lack them.
  uint8_t includeHidden = 1;
  uint8_t writeCertifiedSession = 0;  // block 28 is written
  // dosaveas writes a copy: the job stays bound to its file, its flags and
  // name unchanged.
  uint8_t saveCopy = 0;
  uint8_t copyLinksToOutput = 0;  // linked files are copied beside the output
};

// A reader of one block kind, registered by tag. `Read` gets the file at the
// block content, limited to the block: reading past its end is the
// end-of-file error, which ends the read as a damaged file. The caller frames
// the block and goes on at its end.
class KERNEL_API TivaneReadBlockCallBack {
 public:
  virtual ~TivaneReadBlockCallBack();
  virtual void Read(QorSys::fil* file, jobstr* job, TivaneCore::ObjectFileIDMap* map,
                    int version) = 0;
  virtual bool Reserved();  // returns true; never called by the library
};

// A writer of one block kind, registered by tag. `Save` writes the content;
// the caller writes the tag and the length.
class KERNEL_API TivaneSaveBlockCallBack {
 public:
  virtual ~TivaneSaveBlockCallBack();
  virtual bool HasData(jobstr* job);  // true unless overridden
  virtual void Save(QorSys::fil* file, jobstr* job, TivaneCore::ObjectFileIDMap* map,
                    int version) = 0;
};

inline constexpr int kBlockRegistrySize = 100;

// Registries of block readers and writers, slots 0 to 99; other tags are
// ignored. The tables do not own what they hold; registering again replaces.
KERNEL_API void registerTivaneBlockReader(int tag, TivaneReadBlockCallBack* reader);
KERNEL_API void registerTivaneBlockSaver(int tag, TivaneSaveBlockCallBack* saver);

namespace TivaneLib {
KERNEL_API TivaneReadBlockCallBack* GetTivaneBlockReader(int tag);
KERNEL_API TivaneSaveBlockCallBack* GetTivaneBlockSaver(int tag);
}  // namespace TivaneLib

// Reads a whole job file, positioned at its start, into the job. 0 success;
// -2 not a job file or a version that is not read; 1 missing fonts;
// QorSys::kFilErrDamagedJob for a damaged file: cut short (also right after a
// block, without the end tag), a block length outside the file, a block whose
// content runs past its end or does not fit it, a negative size or no
// resolution in the header (what was read before the damage stays); else the
// file layer's error code. A size beyond the job square is cut to it with a
// warning.
KERNEL_API int ReadTivaneFile(jobstr* job, QorSys::fil* file, TivaneReadInfo& info,
                              const ReadOptions& options, ReadReport* report);

// Writes the whole job file at the file's position; 0 or the file layer's
// error code. `olderVersion` non-zero writes `targetVersion` (14 to 19);
// `withPreferences` non-zero writes blocks 3 and 18.
KERNEL_API int artwrite(jobstr* job, QorSys::fil* file, int olderVersion, int withPreferences,
                        int targetVersion, const SaveTivaneFileOptions& options);

// The version of the file being read.
KERNEL_API void SetReadVersion(int version);
KERNEL_API int getReadFileVersion();
// The version being written: 20 except during a save in an older format.
KERNEL_API int getWriteFileVersion();
KERNEL_API void SetWriteFileVersion(int version);

// Coordinates: written relative to the border corner and scaled to the
// file's resolution; read back scaled to job units plus the ruler origin.
KERNEL_API int reav(const jobstr* job, QorSys::fil* file);
KERNEL_API int reah(const jobstr* job, QorSys::fil* file);
KERNEL_API int readis(QorSys::fil* file);
KERNEL_API void wriv(const jobstr* job, QorSys::fil* file, int v);
KERNEL_API void wrih(const jobstr* job, QorSys::fil* file, int h);
KERNEL_API void wridis(QorSys::fil* file, int d);
// Reals as two int32: the rounded value, then the rest in units of 1e-9.
KERNEL_API double filreadou(QorSys::fil* file);
KERNEL_API void filwridou(QorSys::fil* file, double value);
KERNEL_API void filwri16(QorSys::fil* file, int value);

// The paths of an object relative to the border corner, and back.
KERNEL_API void WriteOnlyPaths(QorSys::fil* file, const QorDB::Object* object, const jobstr* job);
KERNEL_API QorDB::Object* ReadOnlyPaths(QorSys::fil* file, jobstr* job);

// The ruler origin to apply when the read is over (the guides preference
// reader sets it while block 3 is read).
KERNEL_API void filrulset(int v, int h);

// The resolution (units per inch) of the file being read.
KERNEL_API int GetReadFileResolution();
