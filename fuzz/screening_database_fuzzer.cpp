// Fuzz target of the screening database file ("Screens.db", "Screen8.db"):
// any bytes must come back as a catalogue or a clear reason; a catalogue
// that was read is loaded and every list of the dialog model is walked, as
// the screening dialog does after a start.

#include <screeningdb/screens_db.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScreeningDBContent content;
  std::string error;
  if (!ParseScreeningDatabase(reinterpret_cast<const char*>(data), size, content, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  SetScreeningDatabaseContent("Screens.db", content);
  if (ScreensDB::screensDBInitialise(true) != 0) return 0;
  UIScreensDB db;
  db.BuildFamilyPopup();
  db.BuildHybridPopup();
  db.BuildPlateCellPatternPopup();
  const int families = db.getFamilyListCount();
  for (int f = 0; f < families && f < 64; ++f) {
    db.SetFamily(f);
    db.BuildShapePopup();
    db.BuildScalePopup(2400.0);
    for (int s = 0; s < db.getShapeListCount() && s < 64; ++s) {
      db.SetDotShape(s);
      db.BuildRulingPopup();
      db.BuildAnglePopup();
      db.CheckRulingBounds();
      static_cast<void>(db.GetCurrentLpi());
      static_cast<void>(db.FMDot() || db.HybridAllowed() || db.ConcentricDot());
    }
  }
  for (int p = 0; p < static_cast<int>(db.GetCellNames().size()) && p < 64; ++p) {
    for (const std::string& value : platecellvalues(p))
      static_cast<void>(FindNumberOfSpots(p, value));
    static_cast<void>(ulplatecellvalues(p));
  }
  ResetScreeningDatabase();
  return 0;
}
