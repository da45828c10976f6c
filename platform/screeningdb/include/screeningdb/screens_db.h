// The screening database: a catalogue of screen families, each with its dot
// shapes, and per shape the rulings and angles a device resolution allows;
// besides them the hybrid types, plate-cell patterns with their values and
// the Strevin points.
//
// Selections narrow the lists: family, then shape, then resolution, then
// ruling; the list calls answer for the current selection. The catalogue is
// an XML file of our own ("Screens.db", the older "Screen8.db"; see
// data/screens.dtd) read from the resources folder, or a catalogue a host
// put in place of a file with `SetScreeningDatabaseContent`. Without a
// catalogue, or with an empty family list, the database counts as absent.
#pragma once

#include <screeningdb/screeningdb_export.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// ---- The catalogue ---------------------------------------------------------------

struct ScreeningDBShape {
  ScreeningDBShape(std::string shapeName = {}, std::vector<double> shapeRulings = {},
                   std::vector<double> shapeAngles = {}, int standard = 0)
      : name(std::move(shapeName)),
        rulings(std::move(shapeRulings)),
        angles(std::move(shapeAngles)),
        standardAngleCount(standard) {}
  std::string name;
  std::vector<double> rulings;  // lines per inch, at any resolution
  std::vector<double> angles;   // full angle list, degrees
  int standardAngleCount = 0;   // the first n of `angles` are the standard list
  // Angle names in the order of `angles`; a missing name is the angle with
  // one decimal ("15.0").
  std::vector<std::string> angleNames;
  // Rulings of a given resolution (dots per inch) in place of `rulings`.
  std::vector<std::pair<double, std::vector<double>>> resolutionRulings;
  // What the shape is: a frequency-modulated dot, a Fenlow dot (FM size
  // applies), a concentric dot, a dot that allows dot-centred rosettes, one
  // that takes hybrid screening.
  bool fm = false;
  bool fenlow = false;
  bool concentric = false;
  bool dotCentred = false;
  bool hybrid = false;
  bool tolbrinMinus7_5 = false;
};

struct ScreeningDBFamily {
  ScreeningDBFamily(std::string familyName = {}, std::vector<ScreeningDBShape> familyShapes = {},
                    std::vector<int> familyScales = {})
      : name(std::move(familyName)),
        shapes(std::move(familyShapes)),
        scales(std::move(familyScales)) {}
  std::string name;
  std::vector<ScreeningDBShape> shapes;
  std::vector<int> scales;  // FM sizes
  bool fm = false;          // every shape of the family is an FM dot
  bool cqs = false;         // the family takes noise (CQS)
};

// One value of a plate-cell pattern: its text, its number of spots, and the
// value tables it belongs to.
struct ScreeningDBPlateCellValue {
  std::string text;
  int spots = 0;
  bool plain = true;        // `platecellvalues`
  bool uniform = true;      // `uplatecellvalues`
  bool land = true;         // `lplatecellvalues`
  bool uniformLand = true;  // `ulplatecellvalues`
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
  // Per plate-cell pattern: its values with spots and tables. When empty for
  // a pattern, `plateCellValueTexts` serve every table with no spots.
  std::vector<std::vector<ScreeningDBPlateCellValue>> plateCellEntries;
  // Strevin points of hybrid screening.
  std::vector<double> strevinPoints;
};

// Puts `content` in place of the database file `fileName` ("Screens.db",
// "Screen8.db"); a following load takes it instead of reading the file.
SCREENINGDB_API void SetScreeningDatabaseContent(const std::string& fileName,
                                                 const ScreeningDBContent& content);
// Forgets every catalogue put in place of a file and unloads the database.
SCREENINGDB_API void ResetScreeningDatabase();
// The folder the database files are read from; empty (the default) means the
// application's resources folder.
SCREENINGDB_API void SetScreeningDatabaseFolder(const std::string& folder);

// Reads a database file's text. False with `error` naming the reason (and
// the line) when the text is not a screening database; a size or count out
// of bounds is refused.
SCREENINGDB_API bool ParseScreeningDatabase(const char* text, size_t size,
                                            ScreeningDBContent& content, std::string& error);
// Reads the file at `path`; false with the reason naming the file.
SCREENINGDB_API bool ReadScreeningDatabaseFile(const std::string& path, ScreeningDBContent& content,
                                               std::string& error);
// The file's text of a catalogue (the form `ParseScreeningDatabase` reads).
SCREENINGDB_API std::string WriteScreeningDatabase(const ScreeningDBContent& content);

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

  // Loads "Screens.db" once per process (`reload` loads it again): 0 on
  // success, else n where `GetScreenError(n - 1)` is the reason: 1 no file,
  // 2 no screen families (the database is then terminated, absent), 3 a file
  // that is not a screening database.
  static int screensDBInitialise(bool reload);
  static bool IsAvailable();
  // The reason the last load failed (names the file); empty after success.
  static std::string LastLoadError();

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
  // Loads another catalogue in place of the current one; 0 on success. On
  // failure no database is loaded.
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

// The kernel's plate-cell value tables: the value texts offered for a
// plate-cell pattern (by pattern index); empty for a pattern without one.
// `u`: with uniform patterns; `l`: with preserve land.
SCREENINGDB_API std::vector<std::string> platecellvalues(int pattern);
SCREENINGDB_API std::vector<std::string> uplatecellvalues(int pattern);
SCREENINGDB_API std::vector<std::string> lplatecellvalues(int pattern);
SCREENINGDB_API std::vector<std::string> ulplatecellvalues(int pattern);
// The number of spots of plate-cell pattern `pattern` at value `value`; 0
// when the pattern or the value is not in the database.
SCREENINGDB_API int FindNumberOfSpots(int pattern, const std::string& value);

// The fixed tables of the screening range and of concentric screening.
SCREENINGDB_API extern const char* const gLowPercentStrings[48];
SCREENINGDB_API extern const char* const gLowSysValues[11];
SCREENINGDB_API extern const char* const gHighPercentStrings[61];
SCREENINGDB_API extern const char* const gHighSysValues[21];
SCREENINGDB_API extern const char* const concentricRingStrings[];
SCREENINGDB_API extern const int concentricRingCount;
SCREENINGDB_API extern const char* const concentricSpaceStrings[];
SCREENINGDB_API extern const int concentricSpaceCount;
SCREENINGDB_API extern const char* const concentricGradeStrings[];
SCREENINGDB_API extern const int concentricGradeCount;

// The text of a database error (`screensDBInitialise` gave n: error n - 1).
SCREENINGDB_API std::string GetScreenError(int error);

// ---- Extended screens --------------------------------------------------------------

// Entry 64 of each parameter table is the default for every separation
// whose own entry is off.
inline constexpr int kScreeningSlots = 65;
inline constexpr int kScreeningDefaultSlot = 64;

struct SCREENINGDB_API PlateCellEntry {
  int32_t on = 0;
  int32_t pattern = 0;
  int32_t size = 0;
  double startAt = 0.0;
  double maxAt = 0.0;
  double fullAt = 0.0;
  double maxCell = 0.0;
  double maxSize = 0.0;
  bool operator==(const PlateCellEntry& other) const;
  bool operator!=(const PlateCellEntry& other) const { return !(*this == other); }
};

struct SCREENINGDB_API HybridEntry {
  int32_t on = 0;
  double strevinPoint = 0.0;
  double fmMinDot = 0.0;
  double amStart = 0.0;
  double fmEnd = 0.0;
  double amMinDot = 0.0;
  double fmStepDown = 0.0;
  bool operator==(const HybridEntry& other) const;
  bool operator!=(const HybridEntry& other) const { return !(*this == other); }
};

struct SCREENINGDB_API DravelEntry {
  int32_t on = 0;
  int32_t minDotValue = 0;     // index into gLowPercentStrings
  int32_t minDotAt = 0;        // index into gLowSysValues
  int32_t actionBelowMin = 0;  // 1 hold, else drop
  int32_t maxDotValue = 0;     // index into gHighPercentStrings
  int32_t maxDotAt = 0;        // index into gHighSysValues
  int32_t actionAboveMax = 0;  // non-zero hold, 0 solid
  bool operator==(const DravelEntry& other) const;
  bool operator!=(const DravelEntry& other) const { return !(*this == other); }
};

struct SCREENINGDB_API PlateCellParameters {
  int32_t enabled = 0;
  int32_t uniformPatterns = 0;
  int32_t preserveLand = 0;
  int32_t cellCentred = 0;
  int32_t cellCentredAuto = 0;
  std::array<PlateCellEntry, kScreeningSlots> entries{};
};

struct SCREENINGDB_API HybridParameters {
  int32_t type = 0;        // index into the hybrid list
  int32_t measuredOn = 0;  // 0 digital file, 1 film, 2 plate, 3 press
  std::array<HybridEntry, kScreeningSlots> entries{};
};

struct SCREENINGDB_API DravelParameters {
  int32_t endAdjust = 3;   // 0 min, 1 max, 2 min and max, 3 output device default
  int32_t measuredOn = 0;  // 0 digital file, 1 film, 2 plate
  std::array<DravelEntry, kScreeningSlots> entries{};
};

// All settings of an extended Vordo screen: indices into the database lists
// (family, scale, shape, ruling, angles) and the advanced parameters.
class SCREENINGDB_API ExtVordoScreening {
 public:
  ExtVordoScreening();
  ExtVordoScreening(const ExtVordoScreening& other);
  ExtVordoScreening& operator=(const ExtVordoScreening& other);
  ~ExtVordoScreening();
  // Creates the parameter records with their defaults (all off).
  void initialize();
  // Frees the parameter records; `initialize` makes them again.
  void deallocate();
  // True when equal; `map` null compares every separation, else only the
  // separations whose entry is not negative.
  bool Compare(const ExtVordoScreening& other, const int8_t* map) const;

  int32_t deviceNumber = 0;
  double resolution = 0.0;
  int32_t family = 0;
  int32_t noise = 0;
  int32_t fmSize = 0;
  int32_t dotShape = 0;
  int32_t rosettes = 0;
  int32_t ruling = 0;
  int32_t rulingMetric = 0;
  int32_t rulingNominal = 0;
  int32_t angles[64] = {};
  int32_t cutbacks[64] = {};
  int32_t cutbackParameters[64] = {};
  int32_t concentricRing = 0;
  int32_t concentricSpace = 0;
  int32_t concentricGrade = 0;
  PlateCellParameters* plateCell = nullptr;
  HybridParameters* hybrid = nullptr;
  DravelParameters* dravel = nullptr;
};

// The screening database as the screening dialog sees it: the database with
// the selection and the settings of one extended screen, its pick lists and
// the per-slot plate-cell, hybrid and range state (slot 64: the default).
class SCREENINGDB_API UIScreensDB : public TNScreensDB {
 public:
  UIScreensDB();
  ~UIScreensDB() override;

  // Pick lists of the current selection.
  void BuildFamilyPopup();
  void BuildShapePopup();
  void BuildRulingPopup();
  void BuildAnglePopup();
  void BuildScalePopup(double resolution);
  void BuildHybridPopup();
  void BuildPlateCellPatternPopup();
  const std::vector<std::string>& GetFamilyNames() const { return mFamilyNames; }
  const std::vector<std::string>& GetDotShapeNames() const { return mShapeNames; }
  const std::vector<std::string>& GetRulingNames() const { return mRulingNames; }
  const std::vector<std::string>& GetAngleNames() const { return mAngleNames; }
  const std::vector<std::string>& GetScaleNames() const { return mScaleNames; }
  const std::vector<std::string>& GetHybridNames() const { return mHybridNames; }
  const std::vector<std::string>& GetCellNames() const { return mCellNames; }
  // Names at an index of the family and shape lists of the database (the
  // family list whole, the shapes of the selected family); empty outside.
  std::string GetFamilyNameAt(int index) const;
  std::string GetDotShapeNameAt(int index) const;
  // The ruling in lines per inch at `index` of the ruling list; false
  // outside the list.
  bool GetRulingAt(int index, int& lpi) const;
  // Lines per inch of the current ruling (0 without one).
  double GetCurrentLpi() const;
  // Brings the current ruling index into the ruling list.
  void CheckRulingBounds();

  // The current settings.
  void SetFamily(int family);
  int GetFamily() const { return mFamily; }
  void SetDotShape(int shape);
  int GetDotShape() const { return mShape; }
  void SetRuling(int ruling);
  int GetRuling() const { return mRuling; }
  void SetFMSize(int size);
  int GetFMSize() const { return mFMSize; }
  void SetCQSNoise(int noise) { mNoise = noise; }
  int GetCQSNoise() const { return mNoise; }
  void SetDotCenteredRosettes(int rosettes) { mRosettes = rosettes; }
  int GetDotCenteredRosettes() const { return mRosettes; }
  void SetRulingNominal(bool nominal) { mRulingNominal = nominal; }
  void SetRulingMetric(bool metric);
  bool GetRulingMetric() const { return mRulingMetric; }
  void SetHybridType(int type) { mHybridType = type; }
  int GetHybridType() const { return mHybridType; }
  void SetHybridOverride(int slot, bool on);
  bool GetHybridOverride(int slot) const;
  void SetEndAdjust(int endAdjust) { mEndAdjust = endAdjust; }
  int GetEndAdjust() const { return mEndAdjust; }
  void SetDravelWhere(int where) { mDravelWhere = where; }
  int GetDravelWhere() const { return mDravelWhere; }
  // The range entry of a slot 0 to 64 (other slots: a scratch entry).
  DravelEntry& GetDravelOverrides(int slot);
  void SetConcentricRing(int ring) { mConcentricRing = ring; }
  int GetConcentricRing() const { return mConcentricRing; }
  void SetConcentricSpace(int space) { mConcentricSpace = space; }
  int GetConcentricSpace() const { return mConcentricSpace; }
  void SetConcentricGrade(int grade) { mConcentricGrade = grade; }
  int GetConcentricGrade() const { return mConcentricGrade; }

  // What the current family and shape are.
  bool FMDot() const;
  bool CQSFamily() const;
  bool FenlowDot() const;
  bool ConcentricDot() const;
  bool AllowDotCentred() const;
  bool HybridAllowed() const;
  bool RulingNominal() const { return mRulingNominal; }
  bool TolbrinMinus7_5FamilyDot() const;

  // Plate-cell and concentric state (slot 64: the default cell).
  int32_t plateCellEnabled = 0;
  int32_t uniformPatterns = 0;
  int32_t preserveLand = 0;
  int32_t cellCentred = 0;
  int32_t cellCentredAuto = 0;
  int32_t concentricActive = 0;
  std::array<int32_t, kScreeningSlots> cellSizeCount{};
  std::array<std::vector<std::string>, kScreeningSlots> cellSizeNames;
  std::array<int32_t, kScreeningSlots> cellEnabled{};
  std::array<int32_t, kScreeningSlots> cellPattern{};
  std::array<int32_t, kScreeningSlots> cellSize{};
  std::array<double, kScreeningSlots> cellCenteredStartAt{};
  std::array<double, kScreeningSlots> cellCenteredMaxAt{};
  std::array<double, kScreeningSlots> cellCenteredFullAt{};
  std::array<double, kScreeningSlots> cellCenteredMaxCell{};
  std::array<double, kScreeningSlots> cellCenteredMaxSize{};

 private:
  const ScreeningDBShape* CurrentShape() const;
  const ScreeningDBFamily* CurrentFamily() const;

  std::vector<std::string> mFamilyNames;
  std::vector<std::string> mShapeNames;
  std::vector<std::string> mRulingNames;
  std::vector<double> mRulings;
  std::vector<std::string> mAngleNames;
  std::vector<std::string> mScaleNames;
  std::vector<std::string> mHybridNames;
  std::vector<std::string> mCellNames;
  int mFamily = 0;
  int mShape = 0;
  int mRuling = 0;
  int mFMSize = 0;
  int mNoise = 0;
  int mRosettes = 0;
  bool mRulingNominal = false;
  bool mRulingMetric = false;
  int mHybridType = 0;
  std::array<bool, kScreeningSlots> mHybridOverride{};
  int mEndAdjust = 3;
  int mDravelWhere = 0;
  std::array<DravelEntry, kScreeningSlots + 1> mDravel{};
  int mConcentricRing = 0;
  int mConcentricSpace = 0;
  int mConcentricGrade = 0;
};

// The settings of one separation of an extended screen, as the screening
// dictionary gives them, for output. Doubles of -1.0 mean "none".
struct SCREENINGDB_API ScreeningDictionary {
  int32_t kind = 2003;
  double resolution = 0.0;
  std::string family;
  std::string dotShape;
  int32_t ruling = 0;
  int32_t noise = 0;
  int32_t fmSize = 0;
  std::string rosettes;
  double angle = 0.0;
  std::string cutback;
  std::string plateCellType;
  double plateCellSize = -1.0;
  double cellCenteredStartAt = -1.0;
  double cellCenteredMaxAt = -1.0;
  double cellCenteredFullAt = -1.0;
  double cellCenteredMaxCell = -1.0;
  double cellCenteredMaxSize = -1.0;
  std::string hybridType;
  std::string hybridMeasuredOn;
  double strevinPoint = -1.0;
  double fmMinDot = -1.0;
  double amStart = -1.0;
  double fmEnd = -1.0;
  double amMinDot = -1.0;
  double fmStepDown = -1.0;
  std::string endAdjust;
  std::string measuredOn;
  double minDotValue = -1.0;
  double minDotAt = -1.0;
  std::string actionBelowMin;
  double maxDotValue = -1.0;
  double maxDotAt = -1.0;
  std::string actionAboveMax;
  double concentricRing = 1.2;
  double concentricSpace = 1.0;
  int32_t concentricGrade = 0;
};

namespace TivaneLib {

// The output engine's mnemonic of a dot shape of a screen family. The
// engine names the catalogue's dot shapes as the catalogue does, so this is
// the dot-shape name; empty for no shape.
SCREENINGDB_API std::string MapDotShapeToRaveloMnemonic(const std::string& family,
                                                        const std::string& dotShape);

}  // namespace TivaneLib
