// Screens in files: screen references and screen records, the screen section
// that the separation block of the job file carries, the job's dot-gain list
// of block 9, and the screening file ('AScr').
//
// A screen reference is a u16: 0xFFFE no screen, 0xFFFF a screen record
// follows, any other value the file index of a record written earlier in the
// same file. A record is written once per file; file indices, the next file
// index and the added "Default" record live in the job's screen table for
// the time of one write, the file-to-job numbers and the shifted flag for the
// time of one read.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>

class jobstr;
namespace QorSys {
class fil;
class FileSpec;
}  // namespace QorSys

// ---- Writing -----------------------------------------------------------------------

// Begins the screen section and writes it: in the job-file form a u16 length,
// the "Default" record when screen 0 is extended, and `firstScreen`; in the
// tagged form (`newerForm`) the screens by kind and the device part.
// `targetVersion` set means the file is written for `version` (14 to 19).
KERNEL_API void scrwriini(jobstr* job, QorSys::fil* file, bool targetVersion, int version,
                          bool newerForm, uint32_t firstScreen);
// Writes one screen reference: a record the first time, its file index after.
// With `skipWrittenDefault` screen 0 is left out once it was written.
KERNEL_API void scrwri(jobstr* job, QorSys::fil* file, uint32_t screen, bool skipWrittenDefault,
                       bool targetVersion, int version);
// Ends writing: removes the "Default" screen the section added.
KERNEL_API void scrwriexi(jobstr* job);

// Holds back the screens of the paint references written while it lives
// (they are written as none).
class KERNEL_API ScopedScreenSuppression {
 public:
  explicit ScopedScreenSuppression(jobstr* job);
  ~ScopedScreenSuppression();
  ScopedScreenSuppression(const ScopedScreenSuppression&) = delete;
  ScopedScreenSuppression& operator=(const ScopedScreenSuppression&) = delete;

 private:
  jobstr* mJob;
};

// ---- Reading -----------------------------------------------------------------------

// Reads the screen section at the file's position, which ends no later than
// `blockEnd` (negative: the read limit in force). 1 when a section was read,
// 0 when the file has none (the default screen then comes from the
// separation header). The tagged form stores the angles of file position i
// in the job's i-th slot in display order, unless `keepFileMap`: the
// separation reader that has just placed the file's separations keeps its
// file-to-job map, so that each screen angle reaches the ink it was saved
// for.
KERNEL_API int scrreaini(jobstr* job, QorSys::fil* file, int version, long blockEnd,
                         bool newerForm, bool keepFileMap = false);
// Reads one screen reference and answers the job's screen number.
KERNEL_API uint16_t scrrea(jobstr* job, QorSys::fil* file);
// The first screen of the file in hand; 0xFFFE when there is none.
KERNEL_API uint16_t GetDefaultScreenFromFile(const jobstr* job);

// ---- Block 9 -----------------------------------------------------------------------

// Writes screen 0's curves as a dot-gain list (only the end mark without
// screen 0).
KERNEL_API void scrdotwri(jobstr* job, QorSys::fil* file);
// Reads a dot-gain list into screen 0's curves.
KERNEL_API void scrdotrea(jobstr* job, QorSys::fil* file);

// ---- The screening file ---------------------------------------------------------------

inline constexpr uint32_t kScreeningFileMagic = 0x41536372;  // 'AScr'

namespace TivaneLib {
// Writes the screens and separations of the job; 0 or the file layer's error.
KERNEL_API int SaveAllScreens(jobstr* job, const QorSys::FileSpec& file);
}  // namespace TivaneLib
// Loads a screening file into the job: 0 on success, 1 when the file is no
// screening file or the job is null, else the error of opening.
KERNEL_API int loadScreenings(jobstr* job, const QorSys::FileSpec& file);
