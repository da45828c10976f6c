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

// What steers a read. A read is a plain open when none of
// mapSeparationsOnly, insertMode and insertWithInkCoverage is set.
struct KERNEL_API ReadOptions {
  uint8_t readHostBlock = 0;
  uint8_t layersByName = 0;
  uint8_t readPreferences = 0;
  uint8_t readBoxes = 0;
  uint8_t keepStationNumbers = 0;
  uint8_t readJobVersion = 0;
  uint8_t readCertifiedSession = 0;
  uint8_t readGridWarp = 0;
  uint8_t keepLayers = 0;
  uint8_t setAnglesOfExisting = 0;
  uint8_t checkerOption = 0;
  uint8_t mapSeparationsOnly = 0;
  uint8_t insertMode = 0;
  uint8_t stationNumberOption = 0;
  uint8_t applyLayerFlags = 0;
  uint8_t ignoreStoredUsage = 0;
  uint8_t readOnly = 0;
  uint8_t insertWithInkCoverage = 0;
  uint8_t parameterOption = 0;  // consulted by the parameter reader
  uint8_t resetCancelAll = 0;
  uint8_t keepMissingPictures = 0;  // the missing-picture list is kept across reads
  int32_t boxKind = 0;              // 0 to 4

  bool IsPlainOpen() const { return !mapSeparationsOnly && !insertMode && !insertWithInkCoverage; }
};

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

// What steers a write.
struct KERNEL_API SaveTivaneFileOptions {
  int32_t previewResolution = 0;  // no previews when 0 or less
  int32_t olderVersion = 0;
  std::string applicationName;  // its first six characters are the writer code
  std::vector<QorSys::FileSpec>* copiedLinks = nullptr;
  void* inkCallback = nullptr;
  uint8_t writePreview = 0;
  uint8_t writeSeparatedPreviews = 0;
  uint8_t previewKind = 0;
  uint8_t includeHidden = 0;
  uint8_t writeCertifiedSession = 0;
  uint8_t saveCopy = 0;
  uint8_t copyLinksToOutput = 0;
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
