// Colour books and ink tables: text files of inks (name, screen angle,
// opaque flag, CMYK, RGB and Lab values) and, for colour books, named
// colours as percentages of the book's inks. A job holds at most one of
// each. Colour books of version V1.1 may be enciphered line by line; the
// host registers the handler that deciphers them.
//
// File layout (lines; a UTF-8 byte-order mark is skipped):
//   magic: "TIVANE COLOR BOOK FILE V1.0", "... V1.1" or "TIVANE INK TABLE FILE V1.0"
//   "NAME" tab name / "#COLORS" tab count / "HEIGHT" tab rows per column
//   optional "CMYK", "RGB", "LAB" lines (the value groups of each ink line)
//   V1.1: "EncryptionKey" tab "0" or the key text
//   a blank line
//   colour books: "SEPARATION" tab ink line, ..., a blank line, then colour
//   lines (name tab one percentage per separation); ink tables: ink lines.
// Ink line: name tab angle tab opaque, then the declared groups, one value
// per field (CMYK and percent 0..100, RGB 0..255, L 0..100, a and b -120..120).
#pragma once

#include <kernel/kernel_export.h>

#include <sysio/filref.h>
#include <syslib/file_spec.h>
#include <syslib/text.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class jobstr;

namespace QorSys {
class fil;
}
namespace TivaneCore {
class PixelBuffer;
}

namespace TivaneLib {

struct KERNEL_API InkEntry {
  QorSys::Uni16String name;
  float angle = 0.0F;
  int32_t opaque = 0;
  int32_t r = 0;
  int32_t g = 0;
  int32_t b = 0;
  uint8_t c = 0;
  uint8_t m = 0;
  uint8_t y = 0;
  uint8_t k = 0;
  float l = 0.0F;
  float labA = 0.0F;
  float labB = 0.0F;
};

// Book kinds given to the readers.
enum TivaneBook : int { kColorBookKind = 0, kInkTableKind = 1 };

// Result codes of the readers.
enum : int {
  kBookOk = 0,
  kBookCannotOpen = 1,
  kBookBadMagic = 3002,
  kBookBadName = 3003,
  kBookBadColors = 3005,
  kBookBadHeight = 3006,
  kBookNoColourSpace = 3007,
  kBookNotBlank = 3008,
  kBookNoSeparation = 3009,
  kBookShortGroup = 3010,
  kBookOutOfRange = 3011,
  kBookTrailingText = 3012,
  kBookBadAngle = 3013,
  kBookNoKey = 3014,
  kBookRefused = 3015,
  kBookBadLine = 3017,
};

}  // namespace TivaneLib

// Deciphers enciphered colour books; implemented by the host.
class KERNEL_API ReadEncryptedColorBookInterface {
 public:
  virtual ~ReadEncryptedColorBookInterface();
  virtual bool IsKeyAvailable(int32_t key) = 0;
  virtual void BeginBook(int32_t key) = 0;
  // Rewrites the NUL-terminated line (1000 bytes of room) with its plain text.
  virtual void DecodeLine(char* line) = 0;
  virtual void EndBook() = 0;
};

class KERNEL_API tabtyp {
 public:
  struct ColourRecord {
    QorSys::Uni16String name;
    std::vector<uint8_t> percentages;  // one per separation of the book
  };
  static constexpr int kLineRoom = 1000;

  tabtyp();
  tabtyp(const tabtyp&) = delete;
  tabtyp& operator=(const tabtyp&) = delete;
  virtual ~tabtyp();

  tabtyp* clone() const;
  // Reads a whole book from the open file; 0 or a result code.
  int LoadBook(QorSys::fil* file, int kind);

  const TivaneLib::InkEntry* GetInkEntry(uint32_t index) const;
  // The first ink whose name equals `name` ignoring case, both compared
  // after convertHexachromePrefix (so "Hexachrome\u00AE Orange" and
  // "Hexachrome Orange" find each other); null for an empty name or none.
  const TivaneLib::InkEntry* findSeparationInInkBook(const QorSys::Uni16String& name) const;
  const QorSys::filref& GetFilePath() const { return mFile; }
  uint32_t GetHeight() const { return mHeight; }
  int32_t GetLineNumber() const { return mLineNumber; }
  const std::string& GetName() const { return mName; }
  // The #COLORS value, also when fewer colours were read.
  uint32_t GetNumberOfEntries() const { return mEntries; }
  uint32_t GetNumberOfSeparations() const { return mSeparations; }
  int32_t GetEncryptionKey() const { return mKey; }
  int32_t GetColourSpaces() const { return mColourSpaces; }
  // The colours and inks actually read.
  const std::vector<ColourRecord>& GetColourRecords() const { return mColours; }
  const std::vector<TivaneLib::InkEntry>& GetInkEntries() const { return mInks; }
  int32_t GetCurrentColumn() const { return mColumn; }
  int32_t GetCurrentRow() const { return mRow; }
  // Records the grid position of entry `index` (HEIGHT 0 or less: column 0).
  void SetCurrentPosition(int index);

  // Used by the guide list, which reads its tables section by section.
  void ResetLineNumber() { mLineNumber = 0; }
  int GetHeader(QorSys::fil* file, int kind);
  int GetInks(QorSys::fil* file, int kind);
  void RecordFile(QorSys::fil* file);

 private:
  int GetColors(QorSys::fil* file);
  int ReadLine0(QorSys::fil* file, char* buffer, int size, bool keepUtf8);
  int ReadLine(QorSys::fil* file, char* buffer, int size);
  int ParseInkLine(const char* line, TivaneLib::InkEntry& ink) const;
  int ParseColourLine(const char* line, ColourRecord& colour) const;

  QorSys::filref mFile;
  std::string mName;
  uint32_t mEntries = 0;
  uint32_t mHeight = 0;
  int32_t mColourSpaces = 0;
  uint32_t mSeparations = 0;
  int32_t mKey = 0;
  int32_t mLineNumber = 0;
  std::vector<TivaneLib::InkEntry> mInks;
  std::vector<ColourRecord> mColours;
  uint32_t mCounters[3] = {0, 0, 0};
  int32_t mColumn = 0;
  int32_t mRow = 0;
  TivaneCore::PixelBuffer* mPreview = nullptr;
  bool mVersion11 = false;
  std::string mRawLine;  // the last line read, before conversion
};

KERNEL_API tabtyp* GetColorBook(jobstr* job);
KERNEL_API tabtyp* GetInkBook(jobstr* job);
// Load a colour book or ink table into the job: the code of the first
// failure, else 0. Once the file opens the new book replaces the job's, also
// when it fails part-way: the inks and colours read before the failure stay
// usable (GetColourRecords tells how many).
KERNEL_API int LoadColorBook(jobstr* job, const QorSys::FileSpec& location);
KERNEL_API int LoadInkBook(jobstr* job, const QorSys::FileSpec& location);
KERNEL_API void loadInkbookIntoJobAndMenvars(jobstr* job, const tabtyp* book);
KERNEL_API bool SetDefaultInkbook(const QorSys::FileSpec& location);
KERNEL_API bool loadDefaultInkbook(jobstr* job);
KERNEL_API bool IsInkBook(const QorSys::FileSpec& location);
KERNEL_API void SetReadEncryptedColorBookHandler(ReadEncryptedColorBookInterface* handler);

// ---- Lookups and colour application ----
KERNEL_API const TivaneLib::InkEntry* GuideFindSeparation(jobstr* job, const QorSys::Uni16String& name,
                                                          tabtyp* book);
// Find-next from `start` (-1 for the first ink); the found index or -1.
KERNEL_API int guideFindSeparation(jobstr* job, const QorSys::Uni16String& name, int start,
                                   tabtyp* book);
KERNEL_API int guideFindSeparation(jobstr* job, const QorSys::Uni16String& name, uint8_t* c,
                                   uint8_t* m, uint8_t* y, uint8_t* k, int* opaque, float* angle);
KERNEL_API int guideFindExactSeparation(jobstr* job, const QorSys::Uni16String& name, uint8_t* c,
                                        uint8_t* m, uint8_t* y, uint8_t* k, uint8_t* r, uint8_t* g,
                                        uint8_t* b, int* opaque, float* angle);
KERNEL_API int guideFindPartialSeparation(jobstr* job, const QorSys::Uni16String& name, uint8_t* c,
                                          uint8_t* m, uint8_t* y, uint8_t* k, uint8_t* r,
                                          uint8_t* g, uint8_t* b, int* opaque, float* angle);
KERNEL_API int guifincol(jobstr* job, tabtyp* book, const QorSys::Uni16String& name,
                         uint8_t values[64], bool fill);
KERNEL_API void GuideApplyColor(jobstr* job, tabtyp* book, int colour, uint8_t values[64], bool fill);
KERNEL_API int guicol(jobstr* job, int parameter, uint8_t values[64], bool fill);
// Finds an ink by name in the colour guides of the installation (the ink
// tables named by the resource "InkBookMapping", one "file<TAB>book" a line,
// found in the resource folder "ColorGuides", else "ColorGuidesPantonePlus"),
// asked in the order of the mapping lines. True with the guide's book name,
// its file name and the ink's opaque flag (each when asked) when one holds it.
KERNEL_API bool lookupInk(const std::string& name, std::string& book,
                          QorSys::Uni16String* fileName = nullptr, bool* opaque = nullptr);
