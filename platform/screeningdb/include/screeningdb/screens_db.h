// The screening database: a catalogue of screen families, each with its dot
// shapes, and per shape the rulings and angles a device resolution allows.
//
// Selections narrow the lists: family, then shape, then resolution, then
// ruling; the list calls answer for the current selection. The catalogue
// itself is a stand-in that the host (or a test) installs with
// `SetScreeningDatabaseContent`; `screensDBInitialise` "loads" it. Without
// content, or with an empty family list, the database counts as absent.
#pragma once

#include <screeningdb/screeningdb_export.h>

#include <cstdint>
#include <string>
#include <vector>

// ---- The stand-in catalogue ----------------------------------------------------

struct ScreeningDBShape {
  std::string name;
  std::vector<double> rulings;  // lines per inch
  std::vector<double> angles;   // full angle list, degrees
  int standardAngleCount = 0;   // the first n of `angles` are the standard list
};

struct ScreeningDBFamily {
  std::string name;
  std::vector<ScreeningDBShape> shapes;
  std::vector<int> scales;  // FM sizes
};

struct ScreeningDBContent {
  std::vector<ScreeningDBFamily> families;
  // Hybrid types and plate-cell patterns; by convention entry 0 is "None".
  std::vector<std::string> hybrids;
  std::vector<std::string> plateCellPatterns;
  // Per plate-cell pattern (same order): the database's value list, and the
  // kernel's value table (`platecellvalues`): the texts offered for it.
  std::vector<std::vector<double>> plateCellValues;
  std::vector<std::vector<std::string>> plateCellValueTexts;
  // Strevin points of hybrid screening.
  std::vector<double> strevinPoints;
};

// Installs the catalogue a following `screensDBInitialise` loads, by file
// name ("Screens.db" is the default file). Replaces what was there.
SCREENINGDB_API void SetScreeningDatabaseContent(const std::string& fileName,
                                                 const ScreeningDBContent& content);
// Removes every installed catalogue and unloads the database.
SCREENINGDB_API void ResetScreeningDatabase();

// ---- The C interface -----------------------------------------------------------

struct OpaqueSDSpec;

// Names returned through the C interface fit this buffer, ending 0.
inline constexpr int kSDNameBytes = 256;

extern "C" {
SCREENINGDB_API OpaqueSDSpec* SDNewSpec();
SCREENINGDB_API void SDDisposeSpec(OpaqueSDSpec* query);
// Selections: 0 on success, 1 when the value is not in the current list.
SCREENINGDB_API int SDSetFamily(OpaqueSDSpec* query, const char* name);
SCREENINGDB_API int SDSetShape(OpaqueSDSpec* query, const char* name);
SCREENINGDB_API int SDSetResolution(OpaqueSDSpec* query, double dpi);
SCREENINGDB_API int SDSetRuling(OpaqueSDSpec* query, double lpi);
SCREENINGDB_API int SDSetScale(OpaqueSDSpec* query, int scale);
SCREENINGDB_API int SDSetHybrid(OpaqueSDSpec* query, const char* name);
SCREENINGDB_API int SDSetPlateCellPattern(OpaqueSDSpec* query, const char* name);
SCREENINGDB_API int SDSetPlateCellValue(OpaqueSDSpec* query, double value);
SCREENINGDB_API int SDSetStrevinPoint(OpaqueSDSpec* query, double value);
// Lists: counts and items of the current selection; an index outside the
// list gives 1 and leaves the output empty (0).
SCREENINGDB_API int SDGetFamilyListCount(OpaqueSDSpec* query, int* count);
SCREENINGDB_API int SDGetFamilyListItem(OpaqueSDSpec* query, int index, char* out);
SCREENINGDB_API int SDGetShapeListCount(OpaqueSDSpec* query, int* count);
SCREENINGDB_API int SDGetShapeListItem(OpaqueSDSpec* query, int index, char* out);
SCREENINGDB_API int SDGetRulingListCount(OpaqueSDSpec* query, int* count);
SCREENINGDB_API int SDGetRulingListItem(OpaqueSDSpec* query, int index, double* out);
SCREENINGDB_API int SDGetScaleListCount(OpaqueSDSpec* query, int* count);
SCREENINGDB_API int SDGetScaleListItem(OpaqueSDSpec* query, int index, int* out);
SCREENINGDB_API int SDGetAngleListCount(OpaqueSDSpec* query, int* count);
SCREENINGDB_API int SDGetHybridListCount(OpaqueSDSpec* query, int* count);
SCREENINGDB_API int SDGetHybridListItem(OpaqueSDSpec* query, int index, char* out);
SCREENINGDB_API int SDGetPlateCellPatternListCount(OpaqueSDSpec* query, int* count);
SCREENINGDB_API int SDGetPlateCellPatternListItem(OpaqueSDSpec* query, int index, char* out);
// The values of the selected plate-cell pattern.
SCREENINGDB_API int SDGetPlateCellValueListCount(OpaqueSDSpec* query, int* count);
SCREENINGDB_API int SDGetPlateCellValueListItem(OpaqueSDSpec* query, int index, double* out);
SCREENINGDB_API int SDGetStrevinPointListCount(OpaqueSDSpec* query, int* count);
SCREENINGDB_API int SDGetStrevinPointListItem(OpaqueSDSpec* query, int index, double* out);
SCREENINGDB_API int SDGetStandardAngleListCount(OpaqueSDSpec* query, int* count, int* unused);
// Unloads the database; it counts as absent until initialised again.
SCREENINGDB_API void SDTerminate();
}

// ---- Objects -------------------------------------------------------------------

class SCREENINGDB_API ScreensDB {
 public:
  ScreensDB();
  virtual ~ScreensDB();
  ScreensDB(const ScreensDB&) = delete;
  ScreensDB& operator=(const ScreensDB&) = delete;

  // Loads "Screens.db" once per process: 0 on success, else n where
  // `GetScreenError(n - 1)` is the reason. An empty family list terminates
  // the database (absent) and gives 2.
  static int screensDBInitialise(bool reload);
  static bool IsAvailable();

  OpaqueSDSpec* GetSpec() const { return mSpec; }
  void setResolution(double dpi);
  int getFamilyListCount() const;
  int getShapeListCount() const;
  int getScaleListCount() const;
  int getScaleListItem(int index) const;
  int getPlateCellPatternListCount() const;

 protected:
  OpaqueSDSpec* mSpec;
};

class SCREENINGDB_API TNScreensDB : public ScreensDB {
 public:
  // Loads another catalogue in place of the current one; 0 on success.
  static int screensDBReinitialise(const char* fileName);

  int findFamily(const std::string& name) const;  // index, -1 none
  int findShape(const std::string& name) const;   // index, -1 none
  // Index of the listed ruling to use for `lpi`: the nearest one (the first
  // of equally near ones); -1 when the list is empty.
  int findRuling(double lpi) const;
  // Degrees at `index` of the full list (all) or of the standard list; 0.0
  // outside the list.
  double GetAngleListItem(int index, bool all) const;
  // Items of the value list of the selected plate-cell pattern and of the
  // Strevin point list; 0.0 outside the list.
  double getPlateCellValueListItem(int index) const;
  double getStrevinPointListItem(int index) const;
};

// The kernel's plate-cell value table: the value texts offered for a
// plate-cell pattern (by pattern index); empty for a pattern without one.
SCREENINGDB_API std::vector<std::string> platecellvalues(int pattern);

// The text of a database error (`screensDBInitialise` gave n: error n - 1).
SCREENINGDB_API std::string GetScreenError(int error);

// All settings of an extended Vordo screen.
// Pending: the full settings (family, shape, ruling, per-separation angles
// and advanced parameters) come with the database bridge; this record keeps
// what screen records and their comparison rely on today.
class SCREENINGDB_API ExtVordoScreening {
 public:
  ExtVordoScreening() { initialize(); }
  void initialize();
  void deallocate();
  // True when equal; `map` null compares every separation, else only the
  // separations whose entry is not negative.
  bool Compare(const ExtVordoScreening& other, const int8_t* map) const;

  double resolution = 0.0;
  std::string family;
  std::string shape;
  double ruling = 0.0;
  double angles[64] = {};
};

// The screening database as the screening dialogs see it: the database with
// the selection of one extended screen.
// Pending: the dialog model (popups, names, selections and the per-slot
// plate-cell state) comes with the screening dialogs; the job ticket only
// needs an object to read screening dictionaries through.
class SCREENINGDB_API UIScreensDB : public TNScreensDB {
 public:
  UIScreensDB();
  ~UIScreensDB() override;
};

// The settings of one separation of an extended screen, as the screening
// dictionary gives them. Doubles of -1.0 mean "none".
struct SCREENINGDB_API ScreeningDictionary {
  // The screen as a whole.
  std::string family;
  std::string dotShape;
  std::string rosettes;
  int noise = 0;
  int ruling = 0;
  int fmSize = 0;
  // This separation.
  double angle = 0.0;
  std::string extraCutback;
  bool plateCellUsed = false;
  std::string plateCellType;
  double plateCellSize = 0.0;
  double cellCenteredStartAt = -1.0;
  double cellCenteredMaxAt = -1.0;
  double cellCenteredFullAt = -1.0;
  double cellCenteredMaxCell = -1.0;
  double cellCenteredMaxSize = -1.0;
  bool hybridUsed = false;
  std::string hybridType;
  std::string hybridMeasuredOn;
  bool strevinHybrid = false;
  double strevinPoint = -1.0;
  double fmMinDot = -1.0;
  double amStart = -1.0;
  double fmEnd = -1.0;
  double amMinDot = -1.0;
  double fmStepDown = -1.0;
  std::string endAdjust;
  std::string dravelMeasuredOn;
  double minDotValue = 0.0;
  double minDotAt = 0.0;
  std::string actionBelowMin;
  double maxDotValue = 0.0;
  double maxDotAt = 0.0;
  std::string actionAboveMax;
};

namespace TivaneLib {

// The output engine's mnemonic of a dot shape of a screen family. The
// engine names the catalogue's dot shapes as the catalogue does, so this is
// the dot-shape name; empty for no shape.
SCREENINGDB_API std::string MapDotShapeToRaveloMnemonic(const std::string& family,
                                                        const std::string& dotShape);

}  // namespace TivaneLib
