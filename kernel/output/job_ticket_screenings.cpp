// The screening elements of a job ticket: one element per screen of a job,
// by the kind of screen.
#include <kernel/output/job_ticket.h>

#include <kernel/screening/dot_shapes.h>
#include <kernel/screening/screen_dictionary.h>
#include <kernel/separation/separation_list.h>

#include <xmllib/element.h>

#include <strings.h>

namespace {

// The mark is handed on unchanged and compared exactly, so a stored angle of -360 also counts as
// missing.
constexpr double kMissingAngle = -360.0;
// Marks a number that a screening dictionary does not set; such values are left out of the ticket.
constexpr double kNone = -1.0;

// The separation's name as "Separations" gives it: UTF-8, whole (its
// platform form is Windows-1252 and cut to its fixed room).
std::string SlotName(const jobstr* job, int32_t slot) { return GetSeparationName(job, slot); }

// The angle of `slot` for the screen's kind; -360 for none.
double AngleOf(const scrtyp& screen, int32_t slot, const TNScreensDB* database) {
  // Slots run from 0 to 63. Others, such as -1 or 64, get the missing mark before any table is
  // indexed.
  if (slot < 0 || slot >= 64) return kMissingAngle;
  switch (screen.kind) {
    case kScreenQX:
      // These angles are in a container with its own length, so they need a second bound: with
      // four angles, slot 5 has none. The cast is sound because negative slots are gone by now.
      return static_cast<size_t>(slot) < screen.qx.angles.size() ? screen.qx.angles[slot]
                                                                 : kMissingAngle;
    case kScreenVordo:
      // This kind stores a position in the angle list and not the angle itself, so without the
      // database there is nothing to look it up in.
      if (database)
        return database->GetAngleListItem(screen.angleIndex[slot], screen.fullAngleList);
      return kMissingAngle;
    default:
      return screen.ps.angles[slot];
  }
}

// The angles are in the screen itself, so no database is passed. "Angles" is added without a test
// for empty slots because createScreeningElement does not call this function without any.
std::unique_ptr<Xml::Element> MakeRaveloScreening(const jobstr* job, const scrtyp& screen,
                                                  const std::vector<int32_t>& slots) {
  auto element = std::make_unique<Xml::Element>("RaveloScreening");
  // A name "Round" with the qualifier "A" becomes "Round (A)".
  element->addElement("DotShape",
                      screen.qx.dotShapeName + " (" + screen.qx.dotShapeQualifier + ")");
  element->addElement("Ruling", screen.qx.ruling);
  element->AddChild(createAnglesElement(job, screen, slots, nullptr));
  return element;
}

// The screen stores list positions, which are turned into names and numbers through one query.
// Each value found is set in the query before the next list is read, so the lookups must keep
// their order, and it is also the order the DTD demands.
std::unique_ptr<Xml::Element> MakeVordoScreening(const jobstr* job, const scrtyp& screen,
                                                 const std::vector<int32_t>& slots) {
  TNScreensDB database;
  OpaqueSDSpec* query = database.GetSpec();
  auto element = std::make_unique<Xml::Element>("VordoScreening");
  // The buffer is shared by all lookups, so its text counts only right after a call that returned
  // 0.
  char item[kSDNameBytes] = {};
  // "Noise" depends on the family: if the family is not found, both elements are left out.
  if (SDGetFamilyListItem(query, screen.familyIndex, item) == 0) {
    element->addElement("Family", std::string(item));
    element->addElement("Noise", static_cast<int>(screen.noise));
    SDSetFamily(query, item);
  }
  if (SDGetShapeListItem(query, screen.dotShapeIndex, item) == 0) {
    element->addElement("DotShape", std::string(item));
    SDSetShape(query, item);
  }
  // The resolution goes into the query before the ruling list is read. If it is refused, only the
  // ruling is dropped and the later values are still looked up.
  const bool resolutionSet = SDSetResolution(query, screen.GetResolution()) == 0;
  // The ruling is taken as a whole number of lines per inch.
  double listed = 0.0;
  SDGetRulingListItem(query, screen.rulingIndex, &listed);
  // The cast cuts off the fraction, so 133.9 becomes 133. The element and the query get the same
  // whole number.
  const int ruling = static_cast<int>(listed);
  if (resolutionSet) {
    element->addElement("Ruling", ruling);
    SDSetRuling(query, ruling);
  }
  // With a pattern index of 0 or less the list is not asked at all, and the ticket has no "Value".
  if (screen.plateCellPatternIndex > 0 &&
      SDGetPlateCellPatternListItem(query, screen.plateCellPatternIndex, item) == 0) {
    SDSetPlateCellPattern(query, item);
    // The stored value index is not used directly: it is first combined with the pattern index to
    // give the position in the value list.
    const double value = database.getPlateCellValueListItem(
        findPlateCellValueIndex(screen.plateCellPatternIndex, screen.plateCellValueIndex));
    element->addElement("Value", value);
    SDSetPlateCellValue(query, value);
  }
  if (SDGetHybridListItem(query, screen.hybridIndex, item) == 0) {
    // An empty name is written as "None", while the query gets the empty name itself.
    element->addElement("Hybrid", item[0] != '\0' ? std::string(item) : std::string("None"));
    SDSetHybrid(query, item);
  }
  const double strevinPoint = database.getStrevinPointListItem(screen.strevinPointIndex);
  element->addElement("StrevinPoint", strevinPoint);
  SDSetStrevinPoint(query, strevinPoint);
  // A scale the list does not have stays at its preset of 1 (the database
  // clears the output of a failed lookup).
  int scale = 1;
  if (SDGetScaleListItem(query, screen.scaleIndex, &scale) != 0) scale = 1;
  element->addElement("Scale", scale);
  SDSetScale(query, scale);
  // The database is passed along because AngleOf needs its angle list for this kind.
  if (!slots.empty()) element->AddChild(createAnglesElement(job, screen, slots, &database));
  element->AddChild(createCalibrationsElement(screen));
  return element;
}

std::unique_ptr<Xml::Element> MakePSScreening(const jobstr* job, const scrtyp& screen,
                                              const std::vector<int32_t>& slots) {
  auto element = std::make_unique<Xml::Element>("PSScreening");
  element->addElement("DotShape", ScreenGetDotName(screen.ps.dotCode));
  element->addElement("Frequency", static_cast<double>(screen.ps.ruling));
  if (!slots.empty()) element->AddChild(createAnglesElement(job, screen, slots, nullptr));
  return element;
}

// The elements of one separation of an extended screen, each into its
// collection element.
void AddSeparationParameters(const std::string& separation, const ScreeningDictionary& d,
                             Xml::Element* angles, Xml::Element* cutbacks, Xml::Element* platecell,
                             Xml::Element* hybrid, Xml::Element* dravel) {
  // addElement returns the new child, so the attribute lands on the "Angle" and not on the
  // collection around it.
  angles->addElement("Angle", d.angle)->SetAttribute("Separation", separation);
  cutbacks->addElement("ExtraCutback", d.cutback)->SetAttribute("Separation", separation);
  // A separation without a plate cell type gets no entry. "Platecell" can thus be shorter than
  // "Angles", and entries must be matched by their "Separation" attribute, not by position.
  if (!d.plateCellType.empty()) {
    Xml::Element* entry = platecell->addElement("PlateEntry");
    entry->SetAttribute("Separation", separation);
    entry->addElement("PlateCellType", d.plateCellType);
    entry->addElement("PlateCellSize", d.plateCellSize);
    // The start value decides for all five: if it is -1, the other four are left out whatever they
    // hold.
    if (d.cellCenteredStartAt != kNone) {
      entry->addElement("CellCenteredStartAt", d.cellCenteredStartAt);
      entry->addElement("CellCenteredMaxAt", d.cellCenteredMaxAt);
      entry->addElement("CellCenteredFullAt", d.cellCenteredFullAt);
      entry->addElement("CellCenteredMaxCell", d.cellCenteredMaxCell);
      entry->addElement("CellCenteredMaxSize", d.cellCenteredMaxSize);
    }
  }
  if (!d.hybridType.empty()) {
    Xml::Element* entry = hybrid->addElement("HybridEntry");
    entry->SetAttribute("Separation", separation);
    entry->addElement("HybridType", d.hybridType);
    entry->addElement("MeasuredOn", d.hybridMeasuredOn);
    if (d.hybridType == "Strevin") {
      entry->addElement("Strevinpoint", d.strevinPoint);
      entry->addElement("FMMinDot", d.fmMinDot);
    } else {
      // Here "FMMinDot" and the AM group are tested separately. With fmMinDot 3 and amStart -1
      // only "FMMinDot" is written.
      if (d.fmMinDot != kNone) entry->addElement("FMMinDot", d.fmMinDot);
      if (d.amStart != kNone) {
        entry->addElement("AMStart", d.amStart);
        entry->addElement("FMEnd", d.fmEnd);
        entry->addElement("AMMinDot", d.amMinDot);
        entry->addElement("FMStepDown", d.fmStepDown);
      }
    }
  }
  // Unlike the plate cell and hybrid entries, this one is written for every separation that comes
  // here.
  Xml::Element* entry = dravel->addElement("DravelEntry");
  entry->SetAttribute("Separation", separation);
  entry->addElement("EndAdjust", d.endAdjust);
  entry->addElement("MeasuredOn", d.measuredOn);
  // "MinAndMax" writes both groups, "Min" or "Max" one of them. Any other text leaves the entry
  // with "EndAdjust" and "MeasuredOn" alone.
  const bool both = d.endAdjust == "MinAndMax";
  if (both || d.endAdjust == "Min") {
    entry->addElement("MinDotValue", d.minDotValue);
    entry->addElement("MinDotAt", d.minDotAt);
    entry->addElement("ActionBelowMin", d.actionBelowMin);
  }
  if (both || d.endAdjust == "Max") {
    entry->addElement("MaxDotValue", d.maxDotValue);
    entry->addElement("MaxDotAt", d.maxDotAt);
    entry->addElement("ActionAboveMax", d.actionAboveMax);
  }
}

}  // namespace

// Gives one "Angle" per slot, in the order of `slots`. The database matters only for screens of
// the kind kScreenVordo and may be null for the others.
std::unique_ptr<Xml::Element> createAnglesElement(const jobstr* job, const scrtyp& screen,
                                                  const std::vector<int32_t>& slots,
                                                  const TNScreensDB* database) {
  auto angles = std::make_unique<Xml::Element>("Angles");
  for (int32_t slot : slots) {
    const double angle = AngleOf(screen, slot, database);
    // A slot without an angle still gets its element, with the separation's name but no text, so
    // that -360 never appears in the ticket as an angle.
    Xml::Element* element =
        angle == kMissingAngle ? angles->addElement("Angle") : angles->addElement("Angle", angle);
    element->SetAttribute("Separation", SlotName(job, slot));
  }
  return angles;
}

std::unique_ptr<Xml::Element> createCalibrationsElement(const scrtyp& screen) {
  auto calibrations = std::make_unique<Xml::Element>("Calibrations");
  // The position in this table is also the index into screen.calibration, and the names stand in
  // the order the DTD prescribes. Neither may be changed alone.
  static const char* const kNames[3] = {"MainCalibration", "CTCalibration", "HybridCalibration"};
  for (int i = 0; i < 3; ++i) {
    const scrtyp::CalibrationFile& calibration = screen.calibration[i];
    // The name stays UTF-8, as every text of the document.
    if (!calibration.path.empty() && calibration.used != 0) {
      calibrations->addElement(kNames[i], calibration.path);
    }
  }
  return calibrations;
}

// The general values come from the first slot and stand for the whole screen; the other slots add
// only their own entries. On false the target is unchanged, so the caller can drop it.
bool addScreeningParameters(const jobstr* job, const ScreenDictionaryLookup& lookup,
                            const std::vector<int32_t>& slots, Xml::Element* target) {
  ScreeningDictionary first;
  // The test for empty slots has to come first, as front() of an empty vector is undefined.
  if (slots.empty() || !target || !lookup(slots.front(), first)) return false;
  // One separation adds to several collections, but the DTD wants them one after the other and
  // behind the general values. They are therefore filled side by side and attached at the end.
  auto angles = std::make_unique<Xml::Element>("Angles");
  auto cutbacks = std::make_unique<Xml::Element>("ExtraCutbacks");
  auto platecell = std::make_unique<Xml::Element>("Platecell");
  auto hybrid = std::make_unique<Xml::Element>("HyBrid");
  auto dravel = std::make_unique<Xml::Element>("Dravel");
  target->addElement("Family", first.family);
  target->addElement("Noise", first.noise);
  target->addElement("DotShape", first.dotShape);
  target->addElement("Rosettes", first.rosettes);
  // The comparison ignores case, so "FM" and "fm" both leave out the ruling.
  if (strcasecmp(first.rosettes.c_str(), "fm") != 0) target->addElement("Ruling", first.ruling);
  target->addElement("FMSize", first.fmSize);
  for (int32_t slot : slots) {
    // A new dictionary for each slot keeps values of the previous separation from carrying over.
    ScreeningDictionary dictionary;
    // A slot whose lookup fails is left out of all five collections, and the rest go on.
    if (!lookup(slot, dictionary)) continue;
    AddSeparationParameters(SlotName(job, slot), dictionary, angles.get(), cutbacks.get(),
                            platecell.get(), hybrid.get(), dravel.get());
  }
  // The collections are added even when they are empty, in the order of the DTD. The pointers are
  // null after the moves.
  target->AddChild(std::move(angles));
  target->AddChild(std::move(cutbacks));
  target->AddChild(std::move(platecell));
  target->AddChild(std::move(hybrid));
  target->AddChild(std::move(dravel));
  return true;
}

bool addScreeningParameters(const jobstr* job, const ExtVordoScreening& screening,
                            const std::vector<int32_t>& slots, Xml::Element* target) {
  // One database serves the lookups of all slots. The lambda holds it by reference, which works
  // because the lookup is used only during this call.
  UIScreensDB database;
  return addScreeningParameters(
      job,
      [&](int slot, ScreeningDictionary& dictionary) {
        return GetScreenDictionaryValues(database, job, slot, screening, dictionary);
      },
      slots, target);
}

void createScreeningElement(const jobstr* job, Xml::Element* jobScreenings,
                            const std::vector<std::unique_ptr<scrtyp>>& screens,
                            const std::vector<int32_t>& slots) {
  if (!jobScreenings) return;
  for (const auto& screen : screens) {
    if (!screen) continue;
    std::unique_ptr<Xml::Element> element;
    switch (screen->kind) {
      case kScreenQX:
        if (slots.empty()) return;  // this and every later screen are left out
        element = MakeRaveloScreening(job, *screen, slots);
        break;
      case kScreenExtendedVordo:
        if (slots.empty()) return;
        element = std::make_unique<Xml::Element>("ExtendedVordoScreening");
        // The element is not attached yet, so `continue` simply discards it and the next screen is
        // handled.
        if (!addScreeningParameters(job, screen->extended, slots, element.get())) continue;
        break;
      case kScreenVordo:
        element = MakeVordoScreening(job, *screen, slots);
        break;
      default:
        element = MakePSScreening(job, *screen, slots);
        break;
    }
    // The name must be set before the move, which leaves `element` null.
    element->SetAttribute("Name", screen->name);
    jobScreenings->AddChild(std::move(element));
  }
}
