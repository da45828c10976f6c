#include <kernel/screening/screen_dictionary.h>

#include <kernel/job/file_state.h>
#include <kernel/screening/screens.h>

#include <screeningdb/screen_dictionary_cache.h>

#include <cmath>
#include <strings.h>

namespace {

constexpr int kDictionarySlotCount = 64;
constexpr int kDictionaryScreenKeyStep = 256;

bool DictionaryFamilyIsFM(const std::string& family) { return strcasecmp(family.c_str(), "FM") == 0; }

}  // namespace

bool GetScreenDictionaryValues(UIScreensDB& database, const jobstr* /*job*/, int slot,
                               const ExtVordoScreening& screening,
                               ScreeningDictionary& dictionary) {
  if (slot == -2) slot = 0;
  if (slot < 0 || slot >= kDictionarySlotCount) return false;
  // The stored settings name their catalogue entries; they are selected in
  // the order in which each selection narrows the next list.
  ScreensDB::screensDBInitialise(false);
  OpaqueSDSpec* query = database.GetSpec();
  bool found = SDSetFamily(query, screening.family.c_str()) == 0;
  found = SDSetShape(query, screening.shape.c_str()) == 0 && found;
  database.setResolution(screening.resolution);

  dictionary.family = screening.family;
  dictionary.dotShape = screening.shape;
  dictionary.ruling = 0;
  if (!DictionaryFamilyIsFM(screening.family)) {
    const int index = database.findRuling(screening.ruling);
    double listed = 0.0;
    found = index >= 0 && SDGetRulingListItem(query, index, &listed) == 0 &&
            std::fabs(listed - screening.ruling) < 0.001 && found;
    dictionary.ruling = static_cast<int>(std::lround(screening.ruling));
  }
  dictionary.noise = 0;
  dictionary.fmSize = 0;
  dictionary.rosettes = "HoleCentered";
  dictionary.angle = screening.angles[slot];
  // The stored settings carry no cutbacks, plate cells, hybrids or
  // screening ranges: the values of a separation without them.
  dictionary.extraCutback.clear();
  dictionary.plateCellUsed = false;
  dictionary.plateCellType.clear();
  dictionary.plateCellSize = 0.0;
  dictionary.cellCenteredStartAt = -1.0;
  dictionary.cellCenteredMaxAt = -1.0;
  dictionary.cellCenteredFullAt = -1.0;
  dictionary.cellCenteredMaxCell = -1.0;
  dictionary.cellCenteredMaxSize = -1.0;
  dictionary.hybridUsed = false;
  dictionary.hybridType.clear();
  dictionary.endAdjust = "None";
  dictionary.dravelMeasuredOn = "DigitalFile";
  dictionary.minDotValue = -1.0;
  dictionary.minDotAt = -1.0;
  dictionary.actionBelowMin.clear();
  dictionary.maxDotValue = -1.0;
  dictionary.maxDotAt = -1.0;
  dictionary.actionAboveMax.clear();
  return found;
}

bool getScreenDictionaryValuesForPDF(const jobstr* job, int slot, int screen,
                                     ScreeningDictionary& dictionary, bool keepCache) {
  if (!job || slot < 0 || slot >= kDictionarySlotCount || screen < 0) return false;
  const scrtyp* record = scrpoi(job, static_cast<uint32_t>(screen));
  if (!record || record->kind != kScreenExtendedVordo) return false;
  ExtendedVordoScreenDictonaryCache& cache = ExtendedVordoScreenDictonaryCache::Instance();
  if (!keepCache) cache.InitializeCache();
  const std::string name = filnamsys(job);
  const int key = slot + kDictionaryScreenKeyStep * screen;
  if (cache.GetDictionary(name, key, dictionary)) return true;
  UIScreensDB database;
  if (!GetScreenDictionaryValues(database, job, slot, record->extended, dictionary)) return false;
  cache.AddDictionary(name, key, dictionary);
  return true;
}
