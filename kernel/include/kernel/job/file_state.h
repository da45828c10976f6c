// The file state of a job and the host's entry points that open a job from a
// job file and save it to one.
//
// Open flags (`filstr::GetOpenFlag`): 1 opened from or saved to a file,
// 2 saved, 4 modified, 8 new (never saved), 0x10 read-only, 0x20 preferences
// changed, 0x40 changed since it was opened. A value of 0 means the record
// holds no file state; the marking operations leave such a record alone.
#pragma once

#include <kernel/kernel_export.h>
#include <sysio/filref.h>
#include <syslib/file_spec.h>

#include <algorithm>
#include <cstdint>
#include <string>

class jobstr;
struct ReadOptions;
struct ReadReport;
struct TivaneReadInfo;
struct SaveTivaneFileOptions;

namespace QorSys {
class fil;
}

inline constexpr uint32_t kOpenFlagFromFile = 0x1;
inline constexpr uint32_t kOpenFlagSaved = 0x2;
inline constexpr uint32_t kOpenFlagModified = 0x4;
inline constexpr uint32_t kOpenFlagNew = 0x8;
inline constexpr uint32_t kOpenFlagReadOnly = 0x10;
inline constexpr uint32_t kOpenFlagPreferences = 0x20;
inline constexpr uint32_t kOpenFlagChanged = 0x40;

// Looks at a job file before anything of it is read.
class KERNEL_API OpenTivaneFileCheckerInterface {
 public:
  virtual ~OpenTivaneFileCheckerInterface();
  // Called with the open file; a non-zero answer ends the open with it.
  virtual int Check(QorSys::fil* file, bool readOnly, uint8_t checkerOption) = 0;
  // Called after a successful read.
  virtual void Opened(jobstr* job) = 0;
};

// Takes the contone file that a save put beside the job file.
class KERNEL_API CompressorInterface {
 public:
  virtual ~CompressorInterface();
  virtual void Compress(const QorSys::FileSpec& jobFile) = 0;  // not called by the save
  virtual void ContoneFileSaved(const QorSys::FileSpec& contoneFile) = 0;
};

// The hook through which the host checks outlined texts; stored only.
class KERNEL_API TextOutlineCheckInterface {
 public:
  virtual ~TextOutlineCheckInterface();
};

// The file state of one job, made by the job with the job as owner.
class KERNEL_API filstr {
 public:
  explicit filstr(jobstr* owner);
  filstr(const filstr&) = default;
  filstr& operator=(const filstr&) = default;
  ~filstr() = default;

  jobstr* GetOwner() const { return job; }

  // Fills the job from the job file `fileSpec`; 0 or an error code.
  static int OpenFile(jobstr* job, const QorSys::FileSpec& fileSpec, const ReadOptions& options,
                      OpenTivaneFileCheckerInterface* checker);

  std::string GetBaseName() const { return mName.substr(0, BaseLength()); }
  const std::string& GetFileName() const { return mName; }
  const QorSys::filref& GetCTRef() const { return ctRef; }
  uint32_t GetOpenFlag() const { return openFlags; }
  const QorSys::filref& GetOriginalSpec() const { return originalRef; }
  bool IsReadOnly() const { return (openFlags & kOpenFlagReadOnly) != 0; }
  // Whether the job was changed since it was opened or saved.
  bool IsModified() const { return (openFlags & kOpenFlagModified) != 0; }

  // Sets 0x44 unless the flags are 0 or hold both already; true when set.
  bool SetDirty();
  void SetOpenFlag(int flags) { openFlags = static_cast<uint32_t>(flags); }
  // Marks changed preferences (0x20) unless the flags are 0.
  void filmodprf();
  // Makes the contone data changeable (see kernel/job/contone_link.h).
  bool filmodct();
  // The display name: `name`, or without one the file's name ("untitled"
  // for a job without file). Also sets the job-name parameter.
  void filnamset(const char* name, bool wholeName);

  uint32_t ctFlags = 0;
  QorSys::filref fileRef;
  QorSys::filref ctRef;
  uint16_t reserved = 0;
  uint8_t saveSessionsInfo = 0;
  jobstr* job = nullptr;
  uint32_t openFlags = kOpenFlagNew;
  int32_t baseNameLength = 0;
  // The job was opened from a damaged file and holds what could be read of
  // it: saving over that file asks the host first (`SetSaveOverDamagedQuestion`).
  bool openedDamaged = false;

 private:
  std::string mName;  // the display name, UTF-8

 public:
  QorSys::filref originalRef;

 private:
  size_t BaseLength() const {
    return baseNameLength < 0 ? 0
                              : std::min<size_t>(static_cast<size_t>(baseNameLength), mName.size());
  }
};

// A new record copies this (non-zero gives 1) into `saveSessionsInfo`.
KERNEL_API extern uint8_t savesessionsinfoFlagDefault;
// Passed to the writer as its preferences flag on every save.
KERNEL_API extern int filsavall;

// The read with its surrounding steps, on an already opened file.
KERNEL_API int artfilrea(jobstr* job, QorSys::fil* file, TivaneReadInfo& info,
                         const ReadOptions& options, ReadReport* report);
// Saves the job to `fileSpec` (mode 1 is the only mode that writes). 0 on
// success or when there is nothing to do, else an error code. A failed save
// leaves the previous file and the job as they were.
KERNEL_API int dosaveas(jobstr* job, int mode, const QorSys::FileSpec& fileSpec,
                        QorSys::FileSpec* ctSpecOut, const SaveTivaneFileOptions& options,
                        CompressorInterface* compressor);
// Asked before a job opened from a damaged file is saved over that file (a
// save under another name is not asked about): true lets the save go ahead.
// Without a question installed such a save is refused. Returns the question
// installed before.
using SaveOverDamagedQuestion = bool (*)(jobstr* job, const QorSys::FileSpec& file);
KERNEL_API SaveOverDamagedQuestion SetSaveOverDamagedQuestion(SaveOverDamagedQuestion question);
// The write with its surrounding steps; 0 or the file layer's code.
KERNEL_API int filwrite(jobstr* job, QorSys::fil* file, bool olderVersion,
                        const SaveTivaneFileOptions& options);

// Dirty marks. `filmod` with selector 0 also counts a new job version once
// per modification period when the job is the active one.
KERNEL_API void filmod(jobstr* job, int selector, bool force);
KERNEL_API void minorFileModification(jobstr* job, bool force);
KERNEL_API bool IsNewJob(const jobstr* job);

// Names and references.
KERNEL_API void filnamset(jobstr* job, const char* name, bool wholeName);
KERNEL_API const char* filnam(const jobstr* job);
KERNEL_API std::string filnamsys(const jobstr* job);
// The base name without trailing ".qor" and ".tn" extensions (any case).
KERNEL_API std::string filnamcle(const jobstr* job);
// At most 63 UTF-16 units of name and extension together, into a buffer of
// 256 bytes.
KERNEL_API void filnamcon2(char* buffer, const char* name, const char* extension);
KERNEL_API void filnamcon(const jobstr* job, const char* extension, char* buffer);
// `format` applied to `name` as by sprintf, the name shortened with U+2026
// when it is longer than 64 - length(format) UTF-16 units. `buffer` holds 256 bytes.
KERNEL_API void FormatFileName(const char* name, char* buffer, const char* format);
KERNEL_API QorSys::filref* filrefroo(jobstr* job);
KERNEL_API QorSys::filref* filrefori(jobstr* job);
KERNEL_API QorSys::FileSpec GetJobFileSpec(const jobstr* job);
// Binds the job to the file open in `file`; 0, or 1 after a reported error.
KERNEL_API int jobsetfilref(jobstr* job, QorSys::fil* file);

// The parameters handed to an import function.
struct KERNEL_API filimppartyp {
  jobstr* job = nullptr;
  uint8_t newJob = 0;
  uint8_t option = 0;
  std::string text;
  uint32_t extraModelFlags = 0;
};
using ImportFunction = int (*)(QorSys::fil* file, filimppartyp* parameters);
KERNEL_API extern uint32_t gExtraCADModelFlags;

// Reads a foreign file into the job (or a new job) through `import`.
KERNEL_API int filimp(jobstr* job, ImportFunction import, const QorSys::FileSpec& fileSpec,
                      bool intoNewJob, bool addToArchive, bool option, bool noExtraModelFlag);
KERNEL_API int importPacifiedPS(jobstr* job, ImportFunction import,
                                const QorSys::FileSpec& fileSpec, bool intoNewJob, const char* name,
                                bool addToArchive, const char* text);

KERNEL_API TextOutlineCheckInterface* GetTextOutlineCheckInterface();
KERNEL_API void SetTextOutlineCheckInterface(TextOutlineCheckInterface* check);
