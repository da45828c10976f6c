// The colour library: ink books and the colour values of their inks.
//
// The library runs on a root folder. Its ink books are XML files in the
// folder "books" under the root, one book a file:
//
//   <inkbook name="pms1000c" title="PANTONE Solid Coated" pantone="1"
//            protected="1" type="0" pages="1" columns="4" rows="7">
//     <ink name="185 C" ps="PANTONE 185 C" gui="PANTONE 185 C" short="185 C"
//          page="0" column="0" row="0" L="48.2" a="73.1" b="41.3" opacity="1"/>
//   </inkbook>
//
// `name` is the library name of the book and of the ink; `ps` the PostScript
// name a separation carries (the library name when absent), `gui` the name
// shown to users (the PostScript name when absent), `short` the short name
// (the library name when absent). Lab values are D50; `opacity` runs from 0
// (transparent) to 1. A book without a valid name, a file that is not such a
// document, and inks without a name are left out; a later book of the same
// name (ignoring case) is left out too.
//
// Colour spaces by name: "lab" (the ink's Lab), "rgb" (sRGB 0..1), a name
// ending in ".icc" (that profile file under the root: RGB and gray 0..1,
// CMYK as the paper's share 1 - coverage, 0..1) and the names of profiles
// made with TCMS_TagListMakeProc. Colours are converted by the colour links
// of the general library (Little CMS).
//
// Rendering intents: 0 perceptual, 2 saturation, every other value relative
// colorimetric.
//
// Not thread-safe: one thread calls the library.
#pragma once

#include <cmslib/cmslib_export.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TCMSLibrary;
class TInk;

using TInkPtr = std::shared_ptr<TInk>;

namespace TCMS {

// The kind of a book.
enum InkBookType { kInkBookStandard = 0, kInkBookUser = 1, kInkBookLive = 2 };
// Lists the books of every type (TIDB_ListSavedBooks).
inline constexpr int kEveryInkBookType = -1;

// The colour-difference formulas, in the order of the difference-function
// list.
enum DifferenceFunction { kDeltaE76 = 0, kDeltaE94 = 1, kDeltaE2000 = 2, kDeltaECMC = 3, kDeltaEBFD = 4 };

// The names of an ink.
class CMSLIB_API InkInfo {
 public:
  InkInfo(std::string book, std::string ink) : mBook(std::move(book)), mInk(std::move(ink)) {}
  const char* GetBookNamePtr() const { return mBook.c_str(); }
  const char* GetInkNamePtr() const { return mInk.c_str(); }

 private:
  std::string mBook;
  std::string mInk;
};

// An ICC profile read from bytes.
struct TagList;
// A colour space made from a profile, known to the library by its name
// while it lives.
struct Proc;

}  // namespace TCMS

// ---- The library ------------------------------------------------------------------

// Error codes.
inline constexpr int kTCMSNoError = 0;
inline constexpr int kTCMSRootNotFound = 1;

// Starts (or restarts) the library on a root folder and reads its books.
// kTCMSRootNotFound, and the library stopped, when the folder does not exist.
CMSLIB_API int TCMS_InitCMSRootDirSpec(const std::string& root);
// Stops the library.
CMSLIB_API void TCMS_End();
// 1 while the library runs, else 0.
CMSLIB_API int TCMS_NeedTCMSEnd();
// The running library; null when stopped.
CMSLIB_API std::shared_ptr<TCMSLibrary> TCMS_GetLib();
// The default illuminant (50: D50).
CMSLIB_API int TCMS_GetDefaultIlluminant();
// The names of the colour-difference formulas (kind 0), by DifferenceFunction.
CMSLIB_API const char* const* TCMS_GetDifferenceFunctionList(int kind);
CMSLIB_API int TCMS_GetDifferenceFunctionListSize(int kind);

// A profile from its bytes; null when they are not a profile.
CMSLIB_API TCMS::TagList* TCMS_TagListFromBinaryStream(const void* data, size_t size);
CMSLIB_API void TCMS_TagListKill(TCMS::TagList* tags);
// A colour space of the running library from a profile; null when stopped,
// for a null tag list or for a profile that is not GRAY, RGB or CMYK. The
// name stays known until the last copy of the proc goes.
CMSLIB_API std::shared_ptr<TCMS::Proc> TCMS_TagListMakeProc(const TCMS::TagList* tags, int flags);
CMSLIB_API const char* TCMS_ProcGetName(const std::shared_ptr<TCMS::Proc>& proc);

// ---- Books -------------------------------------------------------------------------
// Every call answers its not-found value (null, false, 0 or -1) for a null
// library. Name buffers hold 256 bytes; longer names are cut.

inline constexpr size_t kTCMSNameSize = 256;

// The book names, sorted, one a call: `index` starts at 0 and is advanced;
// null after the last. Books of another type than `bookType` are skipped
// (TCMS::kEveryInkBookType lists all).
CMSLIB_API const char* TIDB_ListSavedBooks(const std::shared_ptr<TCMSLibrary>& lib, int& index,
                                           int bookType);
CMSLIB_API bool TIDB_BookExists(const std::shared_ptr<TCMSLibrary>& lib, const char* book);
// Through the running library.
CMSLIB_API bool TIDB_BookIsPantoneBook(const char* book);
CMSLIB_API bool TIDB_BookIsWriteProt(const std::shared_ptr<TCMSLibrary>& lib, const char* book);
CMSLIB_API TCMS::InkBookType TIDB_GetTypeOfBook(const std::shared_ptr<TCMSLibrary>& lib,
                                                const char* book);
// The title of a book (its name when it has none); -1 for no book.
CMSLIB_API int TIDB_ZRNameToGUINameOfBook(const std::shared_ptr<TCMSLibrary>& lib, const char* book,
                                          char* out, size_t size);
CMSLIB_API int TIDB_GetNrOfPagesInBook(const std::shared_ptr<TCMSLibrary>& lib, const char* book);
CMSLIB_API int TIDB_GetNrOfColumnsInBook(const std::shared_ptr<TCMSLibrary>& lib, const char* book);
CMSLIB_API int TIDB_GetNrOfRowsInBook(const std::shared_ptr<TCMSLibrary>& lib, const char* book);
// The inks of a book in book order, one a call (`index` advanced); null
// after the last.
CMSLIB_API TInkPtr TIDB_ListInkFull(const std::shared_ptr<TCMSLibrary>& lib, const char* book,
                                    int& index);
// The ink of a book by its library name (ignoring ASCII case).
CMSLIB_API TInkPtr TIDB_GetInk(const std::shared_ptr<TCMSLibrary>& lib, const char* book,
                               const char* ink);
CMSLIB_API TInkPtr TIDB_GetInkAtPos(const std::shared_ptr<TCMSLibrary>& lib, const char* book,
                                    int page, int column, int row);
// 0 and the ink's page, column and row; -1 (outputs untouched) when the book
// does not hold the ink.
CMSLIB_API int TIDB_GetPositionOfInk(const std::shared_ptr<TCMSLibrary>& lib, const char* book,
                                     const char* ink, int* page, int* column, int* row);
// The PostScript name of an ink of a book (running library) into `out`; 0, or
// -1 with `out` untouched.
CMSLIB_API int TIDB_QJNameToPSNameOfInk(const char* book, const char* ink, char* out);
// The first book (in list order) holding an ink with that PostScript name
// (ignoring ASCII case), and the ink's library name; 0, or -1 with both
// buffers untouched.
CMSLIB_API int TIDB_PSNameToQJNameOfInk(const std::shared_ptr<TCMSLibrary>& lib, const char* psName,
                                        char* book, char* ink);
// The library name of the ink of a book shown as `guiName`; 0, or -1.
CMSLIB_API int TIDB_GUINameToZRNameOfInk(const std::shared_ptr<TCMSLibrary>& lib, const char* book,
                                         const char* guiName, char* ink);
// Looks for an ink by library name: in the preferred book first (when given
// and not excluded), then in every book in list order but the excluded ones.
// The book it is found in goes to `foundBook`.
CMSLIB_API TInkPtr TIDB_SearchForInk(const std::shared_ptr<TCMSLibrary>& lib, const char* ink,
                                     const std::string& preferredBook,
                                     const char* const* excluded, int excludedCount,
                                     char* foundBook);
// An ink of no book with a colour: space "lab" takes the first three values
// as L, a, b. Null, with a message, for another space.
CMSLIB_API TInkPtr TIDB_GetColorInk(const std::shared_ptr<TCMSLibrary>& lib, const char* space,
                                    double v0, double v1, double v2, double v3, const char* name,
                                    const char** message);

// ---- Inks ---------------------------------------------------------------------------

CMSLIB_API void TInk_GetName(const TInkPtr& ink, std::string& book, std::string& name);
// Null for a null ink.
CMSLIB_API const char* TInk_GetShortName(const TInkPtr& ink);
// 0..1; 0 for a null ink.
CMSLIB_API double TInk_GetOpacity(const TInkPtr& ink);
// sRGB 0..1; 0 on success.
CMSLIB_API int TInk_GetRGBValue(const TInkPtr& ink, double rgb[3], int intent);
// The ink's colour in a named space (see above) into `values` (room for 4),
// with the channel count into `count` when given; 0 on success. The
// illuminant, gamut mapping, resolution, CMYK policy, limit, channel mask and
// options are taken but change nothing here.
CMSLIB_API int TInk_GetValue(const TInkPtr& ink, const char* space, double* values, int* count,
                             int intent, int illuminant, int gamutMapping, int resolution,
                             int cmykPolicy, double limit, const std::vector<bool>& channels,
                             int options);
// The values the ink is defined by (Lab) and their space ("lab", into a buffer
// of at least 4 bytes); nonzero on success.
CMSLIB_API int TInk_GetSrcValue(const TInkPtr& ink, double* values, char* space);
// The `count` inks of a book nearest to the ink by a formula, nearest first
// (book order between equals), with their distances.
CMSLIB_API std::vector<std::pair<TInkPtr, double>> TInk_FindClosestMatch(
    const TInkPtr& ink, const char* book, int count, TCMS::DifferenceFunction function);
CMSLIB_API TCMS::InkInfo TInk_GetInkInfo(const TInkPtr& ink);
