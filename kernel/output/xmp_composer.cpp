/*
 * Describes a job as an XMP packet: its inks and screens, boxes, fonts, layers, placed files, CAD
 * file and barcodes. BuildXMPData runs the Step methods of XMPComposerImpl, which fill the XMPlib
 * object and the ink maps; RetrieveXMPData then merges the packets of placed files, settles the
 * ink list and writes the packet. GetXMPData runs the two in that order. Settings must be made
 * before building, because the steps read them as they run. The functions at the end turn codes
 * and ink names into text and create screens from a packet.
 */
#include <kernel/creator/cad_data_services.h>
#include <kernel/output/xmp_composer.h>

#include <boost/filesystem/operations.hpp>

#include <kernel/contone/map_access.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/used_pictures.h>
#include <kernel/job/contone_link.h>
#include <kernel/job/file_state.h>
#include <kernel/job/softmask_visitors.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/output/job_version.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_image_link.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/picture/pdf_pictures.h>
#include <kernel/picture/placed_job_files.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>
#include <kernel/picture/separation_remapping.h>
#include <kernel/screening/dot_shapes.h>
#include <kernel/screening/screen_visitors.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/color_books.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/ink_book_controller.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_parameters.h>
#include <kernel/separation/separation_usage.h>

#include <appcore/localization.h>
#include <appcore/text_font_visitor.h>
#include <genlib/message.h>
#include <objectdb/creator.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/units.h>
#include <objectdb/visitor.h>
#include <screeningdb/screen_dictionary_cache.h>
#include <syslib/file_spec_url.h>
#include <syslib/numbers.h>
#include <syslib/text.h>
#include <xmllib/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>

namespace TivaneLib {

namespace {

// Keys below 64 come from separations of the job; inks that belong to none of them are keyed from
// 64 on, so the two cannot clash.
constexpr int kXmpFirstFreeKey = 64;
constexpr double kXmpDefaultRuling = 120.0;
// Marks a missing angle. Angles at or below it are replaced by the ink's default when the ink map
// is built.
constexpr float kXmpUndefinedAngle = -360.0F;
const char* const kXmpProcessNames[4] = {"cyan", "magenta", "yellow", "black"};

XMPComposer::BarcodeCallback gXmpBarcodeCallback = nullptr;

std::string XmpLower(std::string text) {
  // The cast to unsigned char is needed: tolower is undefined for the negative values that bytes
  // above 127 have where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string XmpUpper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool XmpEqualNoCase(const std::string& a, const std::string& b) { return XmpLower(a) == XmpLower(b); }

// The location made absolute against the current folder and normalised
// ("a/./b/../c" is "a/c"); an empty location stays empty, and one the system
// cannot make absolute stays as given.
QorSys::FileSpec XmpFullLocation(const QorSys::FileSpec& location) {
  if (!location.IsValid()) return location;
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(location.GetPath(), error);
  if (error) return location;
  return QorSys::FileSpec(full.lexically_normal());
}

void XmpShowInfo(const char* key, const QorGen::MessagePlaceholders& placeholders = {}) {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key, ""), 2, 1, placeholders);
}

// A length in job units in millimetres, to 0.01 mm.
double XmpMillimetres(int length) {
  // Rounds to whole hundredths of a millimetre first: 360 units at 720 an inch give 360 * 2540 /
  // 720 = 1270, so 12.7 mm. The lower limit of 1 prevents a division by zero.
  const int ppi = std::max(1, QorDB::getppi());
  return QorSys::iround(static_cast<double>(length) * 2540.0 / ppi) / 100.0;
}

// Names are compared without case. Black and the spot colours share the last answer, 45 degrees.
double XmpDefaultAngle(const std::string& name) {
  const std::string lower = XmpLower(name);
  if (lower == "cyan") return 15.0;
  if (lower == "magenta") return 75.0;
  if (lower == "yellow") return 0.0;
  return 45.0;
}

// Calls `visit` for every object of a list, depth first.
template <class Visit>
bool XmpAnyObject(const QorDB::List* list, const Visit& visit) {
  for (QorDB::Object* object = list ? list->getHeader() : nullptr; object;
       object = object->getNext()) {
    // The walk ends at the first object for which visit answers true, and a list is tested itself
    // before its contents. A null list answers false.
    if (visit(object)) return true;
    // By the object's kind: a cast checked per object costs more than the
    // test of a large job's objects itself.
    if (const QorDB::List* inner = object->asList()) {
      if (XmpAnyObject(inner, visit)) return true;
    }
  }
  return false;
}

// Stands for a separation the paint does not touch, as distinct from 0, which is painted with no
// ink.
constexpr uint16_t kXmpUnpainted = 0xFF00;

// Whether a paint the artwork can name passes `test`; true while temporary
// paints, which are not looked at, are active.
template <class Test>
bool XmpAnyPaint(const jobstr* job, const Test& test) {
  bool any = false;
  // A walk that could not be done answers true, so callers using this as a shortcut do the full
  // work rather than skip it. Once a paint has passed, the test is no longer called for the
  // remaining ones.
  if (!ForEachPaintRecord(job, [&](const paityp& paint) { any = any || test(paint); })) return true;
  return any;
}

// Relies on the order of the BlendMode enumeration: a mode inserted between Difference and
// Luminosity counts as well.
bool XmpNonSeparable(BlendMode mode) { return mode >= Difference && mode <= Luminosity; }

// The objects of soft masks: a mask painted in anything but black (some
// black, nothing else) cannot be separated by the native RIP.
class ChildVisitorCheckWendrikIncompatibilities : public SoftmaskObjectsVisitor {
 public:
  explicit ChildVisitorCheckWendrikIncompatibilities(jobstr* job)
      : SoftmaskObjectsVisitor(job, 0x20000, 0, 0x8820000, 0) {}
  // Records why an object rules out native separation and stops the walk at the first one found. A
  // non-separable blend mode sets both flags, an unsuitable colour sets mIncompatible alone.
  // BuildXMPData reads the flags after the walk.
  void ObjectOperations(QorDB::Object* object) override {
    const paityp* paint = paipoi(mJob, object->getPaint());
    if (!paint) return;
    if (XmpNonSeparable(paint->blendmode)) {
      mNonSeparable = true;
      mIncompatible = true;
    } else if (!PaintCompatible(*paint)) {
      mIncompatible = true;
    }
    if (mIncompatible) StopWalk();
  }
  bool mNonSeparable = false;
  bool mIncompatible = false;

 private:
  // Reduces a paint to one value per separation and tests that. For blends the larger value of the
  // colours is taken, so an ink present in a single end or step is enough to be noticed. Paint
  // kinds not listed here count as compatible.
  bool PaintCompatible(const paityp& paint) const {
    std::array<uint16_t, 64> values{};
    switch (paint.fla) {
      case kPaintFlat:
        return ColourCompatible(Colour(paint.col, values));
      case kPaintLinear:
      case kPaintCircular: {
        std::array<uint16_t, 64> second{};
        Colour(paint.col, values);
        Colour(paint.ref, second);
        // If one end has cyan 0 and the other cyan 40, the result is 40, and the blend is found to
        // need cyan.
        for (size_t i = 0; i < values.size(); ++i) values[i] = Larger(values[i], second[i]);
        return ColourCompatible(values);
      }
      case kPaintGradation: {
        const degtyp* gradation = paidegpoi(mJob, &paint);
        if (!gradation) return true;
        // Starts from unpainted, which Larger treats as no value, so the first step's values are
        // taken over as they are.
        values.fill(kXmpUnpainted);
        std::array<uint16_t, 64> step{};
        // Limits a stored count to the steps col can hold, so that a wrong number in the record
        // does not read past the array.
        const int count = std::clamp<int>(gradation->cnt, 0, kGradationMaxSteps);
        for (int i = 0; i < count; ++i) {
          Colour(gradation->col[i], step);
          for (size_t s = 0; s < values.size(); ++s) values[s] = Larger(values[s], step[s]);
        }
        return ColourCompatible(values);
      }
      case kPaintMapped:
        // A grey-scale map (black only) separates like black.
        return mapIsGrayScale(mJob, static_cast<int>(paint.ref));
      default:
        return true;
    }
  }
  // The larger of two values, unpainted counting as none.
  static uint16_t Larger(uint16_t a, uint16_t b) {
    // The marker has to be sorted out before the comparison: as a number, 0xFF00 would beat real
    // ink values and hide them.
    if (a == kXmpUnpainted) return b;
    if (b == kXmpUnpainted) return a;
    return std::max(a, b);
  }
  const std::array<uint16_t, 64>& Colour(uint16_t colour, std::array<uint16_t, 64>& values) const {
    const uint16_t* separations = colsep16(mJob, colour);
    // A colour without separation values is filled in as wholly unpainted, so the array is
    // completely written in either case.
    for (size_t i = 0; i < values.size(); ++i) values[i] = separations ? separations[i] : kXmpUnpainted;
    return values;
  }
  // True when black has ink and the other separations in use have none. Black 30 with the rest 0
  // passes; adding cyan 5 fails, and so does a colour with black 0, since 0 and unpainted both
  // count as empty.
  bool ColourCompatible(const std::array<uint16_t, 64>& values) const {
    const int black = sepgetcmyk(mJob, 3);
    for (int position = 0; position < 64; ++position) {
      const int slot = sepsoruse(mJob, position, false);
      if (slot < 0 || slot >= 64) continue;
      const uint16_t value = values[static_cast<size_t>(slot)];
      const bool empty = value == 0 || value == kXmpUnpainted;
      if (slot == black ? empty : !empty) return false;
    }
    return true;
  }
};

// The objects of the job: a non-separable blend mode.
class VisitorCheckWendrikIncompatibilities : public SoftmaskVisitor {
 public:
  VisitorCheckWendrikIncompatibilities(jobstr* job, ChildVisitorCheckWendrikIncompatibilities* child)
      : SoftmaskVisitor(job, 0x20000, 0, child, 0x8820000, 0) {}
  // Outside soft masks the blend mode alone is looked at; the colours are left to the child
  // visitor, which handles the masks' contents.
  void ObjectOperations(QorDB::Object* object) override {
    const paityp* paint = paipoi(mJob, object->getPaint());
    if (paint && XmpNonSeparable(paint->blendmode)) {
      mNonSeparable = true;
      StopWalk();
    }
  }
  bool mNonSeparable = false;
};

}  // namespace

// The composer's whole state: the settings, the XMPlib object being filled, and the ink maps. The
// job, the vectors behind trovanOutput and copiedLinks, and the composer are borrowed pointers
// that must outlive their use here. The inks exist twice: `inks` is the working map with its sort
// keys, and the list inside `xmp` is what the packet shows; FinalList carries the first over into
// the second.
struct XMPComposerImpl {
  jobstr* job = nullptr;
  std::unique_ptr<XMPlib> xmp = std::make_unique<XMPlib>();
  std::string packet;
  // Handed to GetXMLPacket as the packet's padding.
  uint32_t padding = 1024;
  QorSys::FileSpec output;
  bool listPlacedFiles = false;
  bool listContoneFile = false;
  // The contone file named; empty: the one beside the job's own file.
  QorSys::filref contoneFile;
  bool separated = false;
  XMPComposer::InkCallback inkCallback = nullptr;
  // Keyed by the separation's sort position. A separation used with several screens is entered
  // once per screen under the same key, so the map has to accept repeated keys.
  XMPComposer::InkMap inks;
  XMPComposer::InkMap maskingInks;
  // The horizontal factor comes first, then the vertical one; StepDimensions reads them in that
  // order.
  double distortion[2] = {1.0, 1.0};
  bool processPlacedTNs = false;
  bool clipTrimBoxToMediaBox = false;
  bool allProcessSeparations = false;
  bool copyLinks = false;
  bool standardProcessInks = false;
  // Set by SetPDFOutSettings. It switches on what applies to PDF output alone: the box callback,
  // the link test for pictures, the warning about opaque inks, the separation mapping and the
  // screen registration entry.
  bool pdfOutSettingsGiven = false;
  bool oneUp = false;
  bool applySeparationMapping = false;
  bool nonPrintingLayers = true;
  bool linkOption1 = false;
  bool linkOption2 = false;
  bool screenRegistration = false;
  XMPComposer::BoxCallback boxCallback;
  std::vector<QorSys::FileSpec>* trovanOutput = nullptr;
  std::vector<QorSys::FileSpec>* copiedLinks = nullptr;
  std::vector<XMPlExtRef> extRefs;
  // Collected while files are copied; ReportFailedCopies shows the names and empties the list, so
  // a file is not reported again by a later step.
  std::vector<QorSys::FileSpec> failedCopies;
  bool nonSeparableBlendMode = false;
  bool forceAbsoluteCad = false;

  // The names, book and ink type of the record of separation `slot`.
  void NameRecord(int slot, XMPlInk& ink) const {
    // Tries the sources in order: the installed callback, then the loaded ink books, then the ink
    // tables. The callback is final when it answers 0; on another answer the fields are filled in
    // below.
    std::string book = sepGetInkBook(job, slot);
    if (inkCallback) {
      // Gives the ink tables a chance to name a book before the callback is asked, as the job
      // itself has none.
      if (book.empty() || book == "none") lookupInk(GetSeparationName(job, slot), book);
      const std::string name = sepGetYelkInkBookCompatibleInkName(job, slot);
      if (inkCallback(name.c_str(), book.c_str(), ink) == 0) return;
    }
    ink.name = standardProcessInks ? sepnamcmykpoiUTF8(job, slot) : GetSeparationName(job, slot);
    convertCVSuffix(ink.name);
    ink.inkName = ink.name;
    YelkInkBookController& books = YelkInkBookController::Instance();
    // With artque at 2 the ink books are passed over even when loaded, and the tables decide, as
    // in NameRecordWithoutSeparation.
    if (books.InkBooksLoaded() && artque != 2) {
      // Standard process inks are settled before the book is looked at, so a book assigned to such
      // a separation has no influence.
      if (standardProcessInks && sepiscmyk(job, slot) >= 0) {
        ink.inkBook = ink.inkType = "process";
        ink.name = ink.inkName = XmpLower(ink.name);
      } else if (!sepHasInkBook(job, slot)) {
        ink.inkBook = "none";
        ink.inkType = "designer";
      } else {
        ink.inkBook = sepGetInkBook(job, slot);
        ink.inkType = books.GetInkTypeForInkBook(ink.inkBook);
        ink.inkName = books.GetQJInkName(ink.name, ink.inkBook);
        if (ink.inkBook.find("pms1000") != std::string::npos || ink.inkBook == "designer") {
          ink.name = ink.inkName;
        } else if (ink.inkBook == "process") {
          ink.name = XmpLower(ink.name);
          ink.inkName = XmpLower(ink.inkName);
        }
      }
      return;
    }
    TablesRecord(slot, book, ink);
  }

  // The names, book and ink type of a record named `name` that stands for
  // no separation of the job.
  void NameRecordWithoutSeparation(const std::string& name, XMPlInk& ink) const {
    ink.name = name;
    convertCVSuffix(ink.name);
    ink.inkName = ink.name;
    if (YelkInkBookController::Instance().InkBooksLoaded() && artque != 2) {
      ink.inkBook = "none";
      ink.inkType = "designer";
      return;
    }
    TablesRecord(-1, std::string(), ink);
  }

  // Inks that the job's separation mapping of placed PDF files prints on
  // another separation are named as that separation.
  void ApplySeparationMapping() {
    // Runs for PDF output with mapping requested and a remapper that is active for this job;
    // otherwise the inks stay as they are. The keys of the map are kept, only the records change.
    if (!job || !pdfOutSettingsGiven || !applySeparationMapping || !job->pdfRemapper ||
        !job->pdfRemapper->IsRemapping(job)) {
      return;
    }
    const SepMapTable& table = job->pdfRemapper->GetSepMapTable();
    for (auto& [key, ink] : inks) {
      const std::string name = ConvertedName(ink);
      const int index = table.getTableIndex(name);
      const SepData* entry = index >= 0 ? table.getSepData(index) : nullptr;
      if (!entry) continue;
      // The first target that is a separation of the job.
      const SepData* target = nullptr;
      for (const int t : entry->Targets()) {
        const SepData* candidate = t >= 0 && t < kSepMapSlots ? table.getSepData(t) : nullptr;
        if (candidate && candidate->isTivane()) {
          target = candidate;
          break;
        }
      }
      // An ink mapped to itself keeps its record, and so does one without a suitable target.
      if (!target || target->getName() == name) continue;
      const int slot = FindSeparation(job, target->getName());
      if (slot >= 0 && slot < 64) {
        // Without a callback, this replaces names, book and type alone; the colour, angle, ruling
        // and coverage already in the record stay.
        NameRecord(slot, ink);
      } else {
        NameRecordWithoutSeparation(target->getName(), ink);
      }
    }
  }

  // The record from the ink tables (books not loaded); `slot` -1: no job
  // separation.
  void TablesRecord(int slot, std::string book, XMPlInk& ink) const {
    // Set in advance for the four process names, which return from the loop; the other paths
    // overwrite it.
    ink.inkBook = "process";
    if (slot < 0) book = "unregistered";
    for (const char* process : kXmpProcessNames) {
      if (XmpEqualNoCase(ink.name, process)) {
        ink.inkType = "process";
        ink.name = ink.inkName = XmpLower(ink.name);
        return;
      }
    }
    const bool hasBook = slot >= 0 && sepHasInkBook(job, slot);
    bool tableOpaque = false;
    // The job's own book comes first. Without one, the name is looked up in the tables, and an ink
    // they do not know becomes a designer ink.
    if (!hasBook && !lookupInk(ink.name, book, nullptr, &tableOpaque)) {
      ink.inkType = "designer";
      ink.inkBook = book.empty() ? "none" : book;
      return;
    }
    // A table entry found by name is trusted only if its opacity agrees with the job's separation.
    // An ink opaque in the table but transparent in the job is a different ink, and is recorded as
    // a designer ink without a book.
    if (slot < 0 || hasBook || separationIsOpaque(job, slot) == tableOpaque) {
      ink.inkType = YelkInkBookController::Instance().GetInkTypeForInkBook(book);
      ink.inkBook = book;
      if (ink.inkType == "pantone") {
        convertHexachromePrefix(ink.name);
        convertHexachromePrefix(ink.inkName);
        // Cuts the 8-character prefix and then the last word: "185 C" left after the prefix
        // becomes "185", and "Reflex Blue C" becomes "Reflex Blue".
        if (XmpUpper(ink.inkName).rfind("PANTONE ", 0) == 0) {
          ink.inkName.erase(0, 8);
          const size_t blank = ink.inkName.rfind(' ');
          if (blank != std::string::npos) ink.inkName.erase(blank);
          if (book.find("pms1000") != std::string::npos) ink.name = ink.inkName;
        }
      }
    } else {
      ink.inkType = "designer";
      ink.inkBook = "none";
    }
  }

  // Colour, use, printing method and coverage of separation `slot`.
  void CompleteRecord(int slot, XMPlInk& ink) const {
    // Fixed screen colours for cyan, magenta, yellow and black, in the order of the numbers
    // sepiscmyk answers. They replace the job's own colours when standard process inks are asked
    // for.
    static constexpr std::array<std::array<int, 3>, 4> kProcessRgb{
        {{0, 143, 219}, {194, 0, 89}, {245, 227, 0}, {0, 0, 0}}};
    const int process = sepiscmyk(job, slot);
    int r = 0;
    int g = 0;
    int b = 0;
    if (standardProcessInks && process >= 0 && process < 4) {
      r = kProcessRgb[process][0];
      g = kProcessRgb[process][1];
      b = kProcessRgb[process][2];
    } else {
      sepGetScreenRgb(job, slot, r, g, b);
    }
    // Scales 0 to 255 to the 0 to 1 the record holds: 143 becomes about 0.561.
    ink.red = r / 255.0;
    ink.green = g / 255.0;
    ink.blue = b / 255.0;
    const bool technical = separationIsTechnical(job, slot);
    // The uses exclude one another in this order: opaque, technical, varnish, normal. A technical
    // separation that is also opaque is therefore listed as opaque.
    if (separationIsOpaque(job, slot)) {
      ink.use = "opaque";
    } else {
      if (pdfOutSettingsGiven) {
        // A copy, because the lookups take the book as a variable and the record's own book must
        // not change through a mere check.
        std::string book = ink.inkBook;
        bool tableOpaque = false;
        const bool opaqueInk =
            YelkInkBookController::Instance().GetInkType(ink.name, book) ==
                YelkInkBookController::kOpaqueInk ||
            (lookupInk(ink.name, book, nullptr, &tableOpaque) && tableOpaque);
        if (opaqueInk) {
          XmpShowInfo("XMP/OPAQUE INK EXPORTED AS TRANSPARENT INK",
                      {{"SEPARATIONNAME", QorSys::UTF8ToUni16String(ink.name)}});
        }
      }
      ink.use = technical ? "technical" : separationIsVarnish(job, slot) ? "varnish" : "normal";
    }
    ink.printingMethod = GetSeparationPrintingMethod(job, slot);
    if (ink.printingMethod.empty()) ink.printingMethod = "unknown";
    Coverage(slot, ink, technical);
  }

  void Coverage(int slot, XMPlInk& ink, bool technical) const {
    // Cleared first, so that a record filled earlier does not keep old coverage when one of the
    // returns below is taken.
    ink.coverageValid = false;
    ink.coverage = 0.0;
    ink.coverageArea = 0.0;
    const double percentage = getInkCoveragePercentage(job, slot);
    if (percentage < 0.0 || technical) return;
    // Coverage measured on a different box would give a wrong percentage for the trim box, so it
    // is left out with a message.
    if (!matchInkCoverageBox(job, slot, 4)) {
      XmpShowInfo("XMP/INKCOVERAGE NOT CALCULATED ON TRIMBOX");
      return;
    }
    const double ppi = std::max(1, QorDB::getppi());
    ink.coverageValid = true;
    ink.coverage = percentage;
    // Converts square job units to square millimetres, to 0.1: at 720 units an inch, 518400 square
    // units are one square inch, 645.16, stored as 645.2.
    ink.coverageArea =
        std::round(sepGetInkCover(job, slot) * 25.4 * 25.4 / ppi / ppi * 10.0) / 10.0;
  }

  XMPlInk MakeRecord(int slot) const {
    XMPlInk ink;
    // The naming has to come first, since CompleteRecord looks the ink up by the name and book set
    // here.
    NameRecord(slot, ink);
    CompleteRecord(slot, ink);
    return ink;
  }

  // The records of the job's separations, one per screen entry of `screens`
  // (separation slot -> angle, ruling, dot shape, screen). `perScreen` tells
  // per screen which separations only soft masks use.
  void BuildInkMap(XMPComposer::InkMap& map, const UsedScreeningList& screens,
                   const std::map<int, std::vector<int>>& perScreen, bool usedOnly,
                   bool defaults) const {
    for (int position = 0; position < 64; ++position) {
      const int slot = sepsoruse(job, position, true);
      if (slot < 0) continue;
      // Bit 2 of the usage means that soft masks alone use the separation; such an ink gets the
      // use "omask" below.
      const int used = sepisused(job, slot, true);
      if (usedOnly && !used) continue;
      // Made once per separation and copied for its screens, which differ in angle, ruling, dot
      // shape and possibly use.
      const XMPlInk record = MakeRecord(slot);
      const double defaultAngle = XmpDefaultAngle(ConvertedName(record));
      const int key = sepsorscr(job, slot);
      const auto [first, last] = screens.equal_range(slot);
      bool firstCopy = true;
      for (auto entry = first; entry != last; ++entry) {
        const auto& [angle, ruling, dotShape, screen] = entry->second;
        XMPlInk ink = record;
        const auto masks = perScreen.find(screen);
        if (masks != perScreen.end() && static_cast<size_t>(slot) < masks->second.size() &&
            (masks->second[static_cast<size_t>(slot)] & 2) != 0) {
          ink.use = "omask";
        }
        // An undefined angle falls back to the default for the name: -360 becomes 15 for cyan and
        // 45 for a spot colour.
        ink.angle = angle <= kXmpUndefinedAngle ? defaultAngle : angle;
        // Rounded to three decimals: 133.33333 becomes 133.333. Equal rulings then compare equal
        // when duplicates are dropped.
        ink.ruling = std::round(ruling * 1000.0) / 1000.0;
        ink.dotShape = dotShape;
        // Only the first record of a separation carries its coverage.
        if (!firstCopy) {
          ink.coverageValid = false;
          ink.coverage = 0.0;
          ink.coverageArea = 0.0;
        }
        firstCopy = false;
        map.emplace(key, ink);
      }
      // firstCopy is still true when no screen entry was found. The separation then gets one
      // record with default values, provided the caller wants defaults and sepsoruse also knows
      // the position without its last flag.
      if (!firstCopy || !defaults || sepsoruse(job, position, false) < 0) continue;
      XMPlInk ink = record;
      if (used & 2) ink.use = "omask";
      ink.angle = defaultAngle;
      ink.ruling = kXmpDefaultRuling;
      ink.dotShape.clear();
      map.emplace(key, ink);
    }
  }

  static std::string ConvertedName(const XMPlInk& ink) {
    std::string name;
    ConvertXMPInkNameToTivaneSeparationName(ink, name);
    return name;
  }

  // The inks by the screens the artwork uses them with, and the inks of the
  // masking objects.
  bool StepInks() {
    ExtendedVordoScreenDictonaryCache::Instance().InitializeCache();
    QorDB::SpatialTree* tree = jobGetSpahan(job);
    GetUsedScreeningsVisitor screens(job);
    screens.SetMarkZeroAsUsed(oneUp);
    screens.SetVisitSoftmasks(true);
    QorDB::AcceptVisitor(screens, tree);
    // The usage per screen tells the inks only which separations soft masks
    // alone use (2): only the objects of soft masks and placed pictures mark
    // one so. Without either the walk is spared.
    std::map<int, std::vector<int>> zeroTable;
    std::map<int, std::vector<int>> table;
    if (JobHasPictureFiles(job) ||
        XmpAnyPaint(job, [](const paityp& paint) { return paint.maskref < kNoPattern; })) {
      const int hidden = static_cast<int>(QorDB::kPropDeleted);
      // One walk gives the usage with and without 0 % values as ink.
      CalculateUsedSeparationsPerScreening usage(job, hidden, 0);
      usage.SetAlsoMarkZeroAsUsed(true);
      QorDB::AcceptVisitor(usage, tree);
      zeroTable = usage.GetUsedSeparationsPerScreeningWithZeros();
      table = usage.GetUsedSeparationsPerScreening();
    }

    XMPComposer::InkMap masking;
    // Separations in use with a recorded screen are enough here: no defaults are made up for
    // masking objects.
    BuildInkMap(masking, screens.GetUsedScreeningsOfMaskingObjects(), zeroTable, true, false);
    Merge(maskingInks, masking, nullptr);
    if (screens.NoInksToAdd()) return true;
    const UsedScreeningList used = screens.GetUsedScreenings();
    XMPComposer::InkMap built;
    BuildInkMap(built, used, table, true, screens.ForceToDefaultIfUndefined());
    // If nothing is used, for instance in an empty job, the separations are listed regardless of
    // use, so that the packet still names the job's inks.
    if (built.empty()) BuildInkMap(built, used, table, false, true);
    // Replaces the map, so inks merged with MergeInks before BuildXMPData are lost here; merge
    // them between BuildXMPData and RetrieveXMPData. The masking inks, in contrast, are added to.
    inks = std::move(built);
    return true;
  }

  bool StepProcessSupplement() {
    // A non-separable blend mode mixes the process colours, so the ones missing from the ink list
    // are added. With allProcessSeparations set there is nothing to do here.
    if (!nonSeparableBlendMode || allProcessSeparations) return true;
    bool found[4] = {false, false, false, false};
    for (const auto& [key, ink] : inks) {
      // Compares the converted separation name without case, so that an ink listed as "cyan" or
      // "Cyan" is recognised and not added twice.
      const std::string name = ConvertedName(ink);
      for (int i = 0; i < 4; ++i) found[i] = found[i] || XmpEqualNoCase(name, kXmpProcessNames[i]);
    }
    static constexpr const char* kDisplayNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    static constexpr double kColours[4][3] = {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {0, 0, 0}};
    for (int i = 0; i < 4; ++i) {
      if (found[i]) continue;
      XMPlInk ink;
      ink.name = ink.inkName = kXmpProcessNames[i];
      ink.red = kColours[i][0];
      ink.green = kColours[i][1];
      ink.blue = kColours[i][2];
      ink.inkType = ink.inkBook = "process";
      ink.use = "normal";
      ink.printingMethod = "unknown";
      ink.ruling = 45.0;
      ink.angle = XmpDefaultAngle(kXmpProcessNames[i]);
      // The added inks share one key above the job's separations and thus sort behind them.
      inks.emplace(kXmpFirstFreeKey, ink);
      XmpShowInfo("XMP/__CMYKNAME__ ADDED BECAUSE OF NONSEPARABLE BLENDMODE",
                  {{"CMYKNAME", QorSys::UTF8ToUni16String(kDisplayNames[i])}});
    }
    return true;
  }

  void Boxes(QorSys::tn_rectangle<int>& trim, QorSys::tn_rectangle<int>& media) const {
    // A missing box becomes an empty rectangle at 0, 0, so later arithmetic has defined values.
    // The callback may then replace both boxes, for PDF output alone.
    if (!getbox(job, getdefaultboxtype(job, 4), trim)) trim = {};
    if (!getbox(job, getdefaultboxtype(job, 0), media)) media = {};
    if (pdfOutSettingsGiven && boxCallback) {
      trim = boxCallback(job, trim);
      media = boxCallback(job, media);
    }
  }

  bool StepDimensions() {
    QorSys::tn_rectangle<int> trim;
    QorSys::tn_rectangle<int> media;
    Boxes(trim, media);
    const bool inside = trim.left >= media.left && trim.top >= media.top &&
                        trim.right <= media.right && trim.bottom <= media.bottom;
    // Cuts the trim box back to the media box: a trim.left of -50 with media.left 0 becomes 0.
    // Without the setting the box keeps its size, and the overhang shows up as margins of 0.
    if (clipTrimBoxToMediaBox && !inside) {
      trim.left = std::max(trim.left, media.left);
      trim.top = std::max(trim.top, media.top);
      trim.right = std::min(trim.right, media.right);
      trim.bottom = std::min(trim.bottom, media.bottom);
    }
    XMPlDimDat dimensions;
    dimensions.unit = "mm";
    dimensions.height = XmpMillimetres(trim.Height());
    dimensions.width = XmpMillimetres(trim.Width());
    const double top = XmpMillimetres(trim.top - media.top);
    const double left = XmpMillimetres(trim.left - media.left);
    // Derived from the rounded values rather than measured, so that margins and trim size add up
    // to the media size: 300 mm of media less 280 of trim and 12 at the top leave 8.
    const double bottom = XmpMillimetres(media.Height()) - dimensions.height - top;
    const double right = XmpMillimetres(media.Width()) - dimensions.width - left;
    dimensions.topMargin = std::max(0.0, top);
    dimensions.leftMargin = std::max(0.0, left);
    dimensions.bottomMargin = std::max(0.0, bottom);
    dimensions.rightMargin = std::max(0.0, right);
    dimensions.distortionVertical = distortion[1];
    dimensions.distortionHorizontal = distortion[0];
    return xmp->SetDimDat(dimensions);
  }

  bool StepImposition() {
    QorSys::tn_rectangle<int> trim;
    QorSys::tn_rectangle<int> media;
    Boxes(trim, media);
    XMPlImposition imposition;
    // Describes one surface from the trim size, the media box's offset from the trim corner, and
    // the media size. With trim.left at 720 and media.left at 0 the offset is negative, one inch
    // at 720 units an inch.
    imposition.surfaces.push_back({0.0, 0.0, XmpMillimetres(trim.Width()),
                                   XmpMillimetres(trim.Height()),
                                   XmpMillimetres(media.left - trim.left),
                                   XmpMillimetres(media.top - trim.top),
                                   XmpMillimetres(media.Width()), XmpMillimetres(media.Height())});
    std::vector<XMPlInk> list;
    // Plates are taken from the list inside xmp, not from the ink map. The step therefore runs
    // again after FinalList, when that list has its final contents.
    xmp->GetInks(list);
    for (const XMPlInk& ink : list) imposition.plates.push_back({ink.name, ink.inkBook});
    return xmp->SetImposition(imposition);
  }

  bool StepTrapped() {
    // One object with the overprint property is enough for the job to count as trapped, and the
    // search stops there.
    const bool trapped = XmpAnyObject(jobGetSpahan(job), [](const QorDB::Object* object) {
      return object->hasProperties(QorDB::kPropOverprint, true);
    });
    return xmp->SetIsTrapped(trapped);
  }

  bool StepLayers() {
    std::vector<XMPlLay> layers;
    // Goes through the top level of the artwork alone; layers are not looked for inside groups.
    for (QorDB::Object* object = jobGetSpahan(job) ? jobGetSpahan(job)->getHeader() : nullptr; object;
         object = object->getNext()) {
      const auto* layer = dynamic_cast<const QorDB::Layer*>(object);
      if (!layer) continue;
      const bool nonPrinting = layer->hasProperties(QorDB::kPropNonPrinting, true);
      if (nonPrinting && !nonPrintingLayers) continue;
      layers.push_back({layer->getName(), !nonPrinting, layer->hasProperties(QorDB::kPropLocked, true)});
    }
    return xmp->SetLayers(layers);
  }

  bool StepCad() {
    const CADData* cad = job->GetCADData();
    if (!cad) return true;
    const boost::filesystem::path& path = cad->GetPath();
    boost::system::error_code error;
    // No CAD data, no path or a folder as path is no error: the packet simply gets no CAD entry.
    // The error variable keeps is_directory from throwing.
    if (path.empty() || boost::filesystem::is_directory(path, error)) return true;
    const double ppi = std::max(1, QorDB::getppi());
    QorSys::tn_rectangle<int> trim;
    QorSys::tn_rectangle<int> media;
    Boxes(trim, media);
    XMPlCadReg registration;
    const QorSys::FileSpec file(std::filesystem::path(path.string()));
    // A failed copy is reported at once, but the registration is still written.
    if (copyLinks && !HandOver(file)) ReportFailedCopies();
    // A name the host's resolver resolves is written as an absolute path.
    if (const TivaneLib::ShapesLinkResolveFunction& resolve =
            TivaneLib::GetShapesLinkResolveFunction()) {
      QorSys::FileSpec resolved;
      // The answer matters here, not the location found: the reference below is still made from
      // the original path, but as an absolute one.
      if (resolve(QorSys::UTF8ToUni16String(path.string()), resolved, false)) {
        forceAbsoluteCad = true;
      }
    }
    QorSys::filref cadFile;
    cadFile.convertFromFileSpec(file);
    QorSys::Uni16String unused;
    composer->MakePicturePath(cadFile, unused, false, &registration.url, forceAbsoluteCad);
    registration.mediaType = GetCadMediaType(path.string());
    registration.angle = cad->GetAngle();
    // The origin is given relative to the trim box, in millimetres: 720 units to its right at 720
    // an inch give 25.4.
    registration.originX = (cad->GetXOrigin() - trim.left) * 25.4 / ppi;
    registration.originY = (cad->GetYOrigin() - trim.top) * 25.4 / ppi;
    const XMPlExtRef reference{registration.url, registration.mediaType, 0, "cad", 1};
    extRefs.push_back(reference);
    bool ok = xmp->SetCadReg(registration);
    // ok stands last so that the file list is written even when the registration failed.
    return xmp->SetCadFiles({reference}) && ok;
  }

  bool StepPlacedFiles() {
    // The picture files of the artwork and of the soft masks' contents.
    std::vector<XMPComposer::PictureUse> uses;
    UsedPicturesSoftmaskObjectsVisitor masks(job, 0x20000, 0, 0x8820000, 0);
    UsedPicturesVisitor artwork(job, 0x20000, 0, &masks, 0x8820000, 0);
    QorDB::SpatialTree* tree = jobGetSpahan(job);
    if (tree && JobHasPictureFiles(job)) QorDB::AcceptVisitor(artwork, tree);
    for (const UsedPictureEntry& entry : masks.GetUsedPictures()) {
      if (!entry.file || entry.file->isEmpty()) continue;
      const paityp* paint = paipoi(job, entry.paint);
      if (!paint) continue;
      // A map held in the job's contone file is not a picture file.
      if (paint->fla == kPaintMapped && mapisint(job, paint->ref)) continue;
      // For PDF output only pictures written as links to their files count.
      if (pdfOutSettingsGiven &&
          !paintYelkImageLinkPossible(job, entry.object, linkOption1, linkOption2)) {
        continue;
      }
      uses.push_back({*entry.file, static_cast<int>(GetPictureType(*entry.file))});
    }
    for (XMPlExtRef& reference : composer->ListPictureUses(uses)) extRefs.push_back(reference);
    if (listContoneFile && filhasct(job)) {
      // The contone file that stays beside the job file, never the working
      // copy a job works in between saves.
      QorSys::filref contone = contoneFile;
      // Looks in three places, most specific first: the file set with SetContoneFile, the one
      // belonging to the job file, and finally whatever filgetct reports.
      if (contone.isEmpty() && job->fileState) contone = ContoneFileOf(job->fileState->fileRef);
      if (contone.isEmpty()) filgetct(job, contone, nullptr);
      if (!contone.isEmpty()) {
        XMPlExtRef reference;
        QorSys::Uni16String path;
        // Never copied, but named as the other links are.
        composer->MakePicturePath(contone, path, false, &reference.url, false);
        reference.mediaType = "application/Tivane ct";
        reference.count = 1;
        extRefs.push_back(reference);
      }
    }
    return true;
  }

  // One record per font that draws a character of a text, in the walker's
  // order. The list is the composer's own, so two composers may build at
  // the same time.
  bool StepFonts() {
    std::vector<XMPlFont> fonts;
    if (job->fontCache) {
      TivaneCore::TextFontVisitor used(0x20000, 0, 0x20000, 0, true, true);
      used.ProcessUsedFonts(jobGetSpahan(job), job->fontCache,
                            [&](const std::string& name, int) {
                              fonts.push_back(XMPlFont{name, "Type 1", false, "embedded"});
                            });
    }
    return xmp->SetFonts(fonts);
  }

  bool StepBarcodes() {
    if (!gXmpBarcodeCallback) return true;
    std::vector<QorDB::Object*> objects;
    std::vector<std::pair<QorDB::Object*, QorDB::Object*>> pairs;
    // An answer of 0 means that the job has no barcodes; the entry is then left untouched. No
    // installed callback has the same effect.
    if (gXmpBarcodeCallback(job, objects, pairs) == 0) return true;
    std::vector<QorDB::Object*> listed = objects;
    // Of a pair, the first object alone gets a record.
    for (const auto& pair : pairs) listed.push_back(pair.first);
    std::vector<XMPlBarcode> barcodes;
    for (QorDB::Object* object : listed) {
      QorDB::ObjectCreator* creator = object ? QorDB::getValidObjectCreator(object) : nullptr;
      const std::vector<BarcodeParameter> parameters =
          gGetBarcodeParametersFunction ? gGetBarcodeParametersFunction(creator)
                                        : std::vector<BarcodeParameter>();
      barcodes.push_back(MakeBarcodeRecord(parameters, creator));
    }
    return xmp->SetBarcodes(barcodes);
  }

  // Hands a linked file over: to the delivery list when there is one, else
  // copied into the output's folder. False when the copy failed.
  bool HandOver(const QorSys::FileSpec& file) {
    if (trovanOutput) {
      trovanOutput->push_back(file);
      return true;
    }
    const QorSys::FileSpec folder = output.GetParent();
    std::error_code error;
    // Asks the file system instead of comparing names, so a file already in the output folder is
    // not copied onto itself. If the question fails, the answer is false and the copy is tried.
    const bool same = std::filesystem::equivalent(file.GetPath().parent_path(), folder.GetPath(), error);
    if (!same) {
      if (!QorSys::FileSpecFunctions::CopyFile(file, folder, 0)) {
        std::cerr << "Error copying file " << file.GetPathAsUtf8() << " to "
                  << folder.ToFile(file.GetNameAsUtf8()).GetPathAsUtf8() << " ["
                  << QorSys::FileSpecFunctions::GetLastError() << "]" << std::endl;
        failedCopies.push_back(file);
        return false;
      }
    }
    // Records the location in the output folder, also for a file that was already there.
    if (copiedLinks) copiedLinks->push_back(folder.ToFile(file.GetNameAsUtf8()));
    return true;
  }

  void ReportFailedCopies() {
    if (failedCopies.empty()) return;
    XmpShowInfo("XMP/ COULD NOT COPY RESOURCES");
    for (const QorSys::FileSpec& file : failedCopies) {
      QorGen::ShowInfoMessage(QorSys::UTF8ToUni16String(file.GetPathAsUtf8()), 2, 1);
    }
    failedCopies.clear();
  }

  void FinalList() {
    // Lists each ink once, in key order. An ink with the use "omask" is dropped when the same ink
    // is listed with another use, and a normal one arriving later removes its "omask" twin: cyan
    // as "normal" and as "omask" ends up as the one normal record. Records that differ in angle or
    // ruling remain separate.
    std::vector<XMPlInk> list;
    std::vector<std::string> uses;
    for (const auto& [key, ink] : inks) {
      if (std::find(list.begin(), list.end(), ink) != list.end()) continue;
      XMPlInk masked = ink;
      masked.use = "omask";
      if (ink.use != "omask") {
        const auto old = std::find(list.begin(), list.end(), masked);
        if (old != list.end()) list.erase(old);
        list.push_back(ink);
      } else {
        bool seen = false;
        // Tries the uses met so far in place of "omask"; a hit means that the ink is already in
        // the list as ordinary ink.
        for (const std::string& use : uses) {
          XMPlInk variant = ink;
          variant.use = use;
          seen = seen || std::find(list.begin(), list.end(), variant) != list.end();
        }
        if (!seen) list.push_back(ink);
      }
      if (std::find(uses.begin(), uses.end(), ink.use) == uses.end()) uses.push_back(ink.use);
    }
    // A separation name need not be UTF-8: its stray bytes become U+FFFD, as
    // the job information writes them, where the packet would drop the
    // whole name.
    for (XMPlInk& ink : list) {
      ink.name = Xml::ValidUtf8(ink.name);
      ink.inkName = Xml::ValidUtf8(ink.inkName);
    }
    xmp->SetInks(list, true);
  }

  void PageRanges() {
    // One page per ink in the order of the final list, numbered from 1: three inks give 1, 2, 3.
    // It must therefore run after FinalList.
    std::vector<XMPlInk> list;
    xmp->GetInks(list);
    XMPlPagRange range;
    for (size_t i = 0; i < list.size(); ++i) range.pages.push_back(static_cast<int>(i) + 1);
    xmp->SetPagRanges({range});
  }

  XMPComposer* composer = nullptr;  // the composer being built, for MakePicturePath

  void Merge(XMPComposer::InkMap& into, const XMPComposer::InkMap& from, const int* remap) {
    for (const auto& [key, ink] : from) {
      bool known = false;
      // Looks at the records, not the keys, and includes those just added, so duplicates within
      // `from` are dropped as well.
      for (const auto& [k, have] : into) known = known || have == ink;
      if (known) continue;
      // remap translates another job's numbers 0 to 63 into separations of this job: key 3 with
      // remap[3] = 7 is entered under sepsorscr(job, 7). Keys outside that range are kept.
      const int k = remap && key >= 0 && key < 64 ? remap[key] : key;
      into.emplace(k >= 0 && k < 64 ? sepsorscr(job, k) : k, ink);
    }
  }
};

namespace {

// The packet of a placed PDF the system wrote itself (its header marks it
// as normalised); other PDF files bring none.
std::shared_ptr<const std::string> XmpPlacedPdfPacket(const jobstr* job, int picture) {
  if (!QorPDF::pdfIsNormalized(job, picture)) return nullptr;
  return QorPDF::pdfGetXMPData(job, picture);
}

// The packet kept for a placed job file.
std::shared_ptr<const std::string> XmpPlacedJobPacket(const jobstr* job, int picture) {
  return artGetXMPData(job, picture - kJobPictureBase);
}

// Merges the packets of the placed PDF and job files of the job's paths and
// compound objects into the composer's packet, each file once.
class MergeXMPFromPlacedObjectsVisitor : public TNObjectVisitor {
 public:
  MergeXMPFromPlacedObjectsVisitor(XMPComposerImpl& impl, XMPComposer& composer)
      : TNObjectVisitor(0x20000, 0, 0x20000, 0), mImpl(impl), mComposer(composer) {}

  bool VisitCompound(QorDB::Sequence* compound) override {
    Merge(compound);
    return true;
  }
  bool VisitPath(QorDB::Path* path) override {
    Merge(path);
    return false;
  }

 private:
  void Merge(QorDB::Object* object) {
    jobstr* job = mImpl.job;
    const paityp* paint = paipoi(job, object->getPaint());
    if (!paint || paint->fla != kPaintPlaced) return;
    const int picture = paint->ref;
    // Objects often share one picture. Its number is noted once a packet was found, so later
    // objects do not merge the same packet again.
    if (mVisited.count(picture) != 0) return;
    std::shared_ptr<const std::string> packet;
    bool keepInkList = false;
    // Placed PDF files are looked at in every case, placed job files when SetProcessPlacedTNs
    // asked for them.
    if (picispdf(picture)) {
      packet = XmpPlacedPdfPacket(job, picture);
    } else if (mImpl.processPlacedTNs && picisart(picture)) {
      packet = XmpPlacedJobPacket(job, picture);
      // A placed job painted with a screen keeps the job's own ink list.
      keepInkList = paint->scr != kNoScreen;
    }
    if (!packet) return;
    mVisited.insert(picture);
    const QorSys::filref* file = picfilref(job, picture);
    const QorSys::FileSpec placed = file ? file->convertToFileSpec() : QorSys::FileSpec();
    // A packet that does not parse is not merged; the walk goes on.
    mComposer.MergePlacedPacket(*packet, placed, keepInkList);
  }

  XMPComposerImpl& mImpl;
  XMPComposer& mComposer;
  std::set<int> mVisited;
};

}  // namespace

XMPComposer::XMPComposer(jobstr* job, const QorSys::FileSpec& output, bool listPlacedFiles,
                         bool listContoneFile, bool clipTrimBoxToMediaBox)
    : mImpl(std::make_shared<XMPComposerImpl>()) {
  mImpl->job = job;
  // Paths are formed as seen from the output's full path, whatever folder the
  // caller named it from: "out.xmp" typed in a folder and the same file named
  // from the root must give the same references.
  mImpl->output = XmpFullLocation(output);
  mImpl->listPlacedFiles = listPlacedFiles;
  mImpl->listContoneFile = listContoneFile;
  mImpl->clipTrimBoxToMediaBox = clipTrimBoxToMediaBox;
}

XMPComposer::~XMPComposer() = default;
// Copies share one XMPComposerImpl through the shared pointer: a setting made or packet built
// through one copy is seen by the others.
XMPComposer::XMPComposer(const XMPComposer& other) = default;
XMPComposer& XMPComposer::operator=(const XMPComposer& other) = default;

void XMPComposer::SetSeparated(bool separated) { mImpl->separated = separated; }
void XMPComposer::SetDistortion(double first, double second) {
  mImpl->distortion[0] = first;
  mImpl->distortion[1] = second;
}
void XMPComposer::SetProcessPlacedTNs(bool process) { mImpl->processPlacedTNs = process; }
void XMPComposer::SetPDFOutSettings(bool allProcessSeparations, bool copyLinks,
                                    BoxCallback boxCallback, bool screenRegistration,
                                    bool standardProcessInks, bool applySeparationMapping,
                                    bool nonPrintingLayers, bool linkOption1, bool linkOption2) {
  XMPComposerImpl& impl = *mImpl;
  impl.allProcessSeparations = allProcessSeparations;
  impl.copyLinks = copyLinks;
  impl.boxCallback = std::move(boxCallback);
  impl.screenRegistration = screenRegistration;
  impl.standardProcessInks = standardProcessInks;
  impl.applySeparationMapping = applySeparationMapping;
  impl.nonPrintingLayers = nonPrintingLayers;
  impl.linkOption1 = linkOption1;
  impl.linkOption2 = linkOption2;
  impl.pdfOutSettingsGiven = true;
  // Drops the list given to SetCopyLinksToOutput, so a caller who wants both has to call that
  // method after this one.
  impl.copiedLinks = nullptr;
}
void XMPComposer::SetContoneFile(const QorSys::filref& file) { mImpl->contoneFile = file; }
void XMPComposer::SetCopyLinksToOutput(bool copy, std::vector<QorSys::FileSpec>* copied) {
  mImpl->copyLinks = copy;
  mImpl->copiedLinks = copied;
}
void XMPComposer::SetTrovanOutput(std::vector<QorSys::FileSpec>* output) {
  mImpl->trovanOutput = output;
}
void XMPComposer::SetOneup(bool oneUp) { mImpl->oneUp = oneUp; }
void XMPComposer::InstallInkCallback(void* callback) {
  // The pointer arrives untyped and is called as an InkCallback; a function of another signature
  // would be undefined behaviour.
  mImpl->inkCallback = reinterpret_cast<InkCallback>(callback);
}
XMPComposer::InkCallback XMPComposer::GetInkCallback() const { return mImpl->inkCallback; }
void XMPComposer::setGetBarcodesInJobCallBack(BarcodeCallback callback) {
  // One callback for the whole program: it affects composers that already exist.
  gXmpBarcodeCallback = callback;
}
XMPlib* XMPComposer::GetXMPLib() const { return mImpl->xmp.get(); }
const XMPComposer::InkMap& XMPComposer::GetInks() const { return mImpl->inks; }
const XMPComposer::InkMap& XMPComposer::GetInksOfMaskingObjects() const {
  return mImpl->maskingInks;
}
void XMPComposer::MergeInks(const InkMap& inks, const int* remap) {
  mImpl->Merge(mImpl->inks, inks, remap);
}
void XMPComposer::MergeInksOfMaskingObjects(const InkMap& inks, const int* remap) {
  mImpl->Merge(mImpl->maskingInks, inks, remap);
}
std::string XMPComposer::GetXMPInkName(jobstr* job, int slot) const {
  // Works on a temporary state, so a job other than the composer's can be asked about and the
  // composer's inks stay as they are. NameRecord reads just the three settings copied here.
  XMPComposerImpl impl;
  impl.job = job;
  impl.inkCallback = mImpl->inkCallback;
  impl.standardProcessInks = mImpl->standardProcessInks;
  XMPlInk ink;
  impl.NameRecord(slot, ink);
  return ink.name;
}
std::string XMPComposer::MatchXMPInkName(jobstr* job, int slot) const {
  XMPComposerImpl impl;
  impl.job = job;
  impl.inkCallback = mImpl->inkCallback;
  impl.standardProcessInks = mImpl->standardProcessInks;
  XMPlInk ink;
  impl.NameRecord(slot, ink);
  // Goes one step further than GetXMPInkName and answers the separation name the record converts
  // to.
  return XMPComposerImpl::ConvertedName(ink);
}

bool XMPComposer::BuildXMPData() {
  XMPComposerImpl& impl = *mImpl;
  XMPlib& xmp = *impl.xmp;
  jobstr* job = impl.job;
  if (!job) return false;
  // Set on each run, because the steps call back through this pointer and copies of the composer
  // share the state it is kept in.
  impl.composer = this;
  ChildVisitorCheckWendrikIncompatibilities masks(job);
  VisitorCheckWendrikIncompatibilities objects(job, &masks);
  // Without a paint of a non-separable blend mode or with a soft mask the
  // walk finds nothing.
  if (XmpAnyPaint(job, [](const paityp& paint) {
        return XmpNonSeparable(paint.blendmode) || paint.maskref < kNoPattern;
      })) {
    QorDB::AcceptVisitor(objects, jobGetSpahan(job));
  }
  impl.nonSeparableBlendMode = objects.mNonSeparable || masks.mNonSeparable;
  // The fixed version number is written only when neither a non-separable blend mode nor an
  // unsuitable soft mask was found.
  const bool undetermined = impl.nonSeparableBlendMode || masks.mIncompatible;
  // From here on the call stands left of && ok, so each step runs even after an earlier one
  // failed, and ok stays false once it is false.
  bool ok = xmp.SetPDFNativeWendrikVersion(undetermined ? "undetermined" : "700");
  ok = xmp.SetPDFNativeVersion(201) && ok;
  ok = xmp.SetDocumentData({"", "now", "now", "now", GetTivaneCreator(), "Tivane Normalized PDF"}) && ok;
  // One page per separation for separated output, otherwise a single page.
  const int pages =
      impl.separated ? static_cast<int>(sepGetCount(job, false, impl.allProcessSeparations)) : 1;
  ok = xmp.SetNrPages(pages) && ok;
  ok = impl.StepDimensions() && ok;
  if (impl.pdfOutSettingsGiven) ok = xmp.SetScreenReg(impl.screenRegistration) && ok;
  ok = impl.StepTrapped() && ok;
  ok = impl.StepInks() && ok;
  ok = impl.StepProcessSupplement() && ok;
  impl.StepImposition();
  impl.extRefs.clear();
  if (impl.listPlacedFiles) ok = impl.StepPlacedFiles() && ok;
  ok = impl.StepFonts() && ok;
  ok = impl.StepCad() && ok;
  // Written after StepCad, which adds its own reference to the list; setting it right after
  // StepPlacedFiles would lose the CAD file.
  if (!impl.extRefs.empty()) ok = xmp.SetExtRefs(impl.extRefs) && ok;
  ok = impl.StepLayers() && ok;
  ok = impl.StepBarcodes() && ok;
  return ok;
}

const std::string* XMPComposer::RetrieveXMPData() {
  XMPComposerImpl& impl = *mImpl;
  // Masking inks whose name the inks hold with another record.
  InkMap conflicts;
  // An ink of the masking objects is added when the artwork has an ink of the same name that
  // differs in some field. An identical one would be a duplicate, and a name unknown to `inks` is
  // left out.
  for (const auto& [key, masked] : impl.maskingInks) {
    for (const auto& [k, ink] : impl.inks) {
      if (ink.name == masked.name && !(ink == masked)) {
        conflicts.emplace(key, masked);
        break;
      }
    }
  }
  MergeInks(conflicts, nullptr);
  // Only placed PDF and job files bring packets.
  if (impl.job && JobHasPlacedPdfOrJobFiles(impl.job)) {
    MergeXMPFromPlacedObjectsVisitor placed(impl, *this);
    QorDB::AcceptVisitor(placed, jobGetSpahan(impl.job));
  }
  if (impl.job) {
    // Several records may stand for one separation, for instance one per screen. The first gets
    // the coverage, so that adding up the list does not count it twice.
    bool first[64] = {};
    for (auto& [key, ink] : impl.inks) {
      const int slot = FindSeparation(impl.job, XMPComposerImpl::ConvertedName(ink));
      if (slot < 0 || slot >= 64) continue;
      // Completed on a copy, since CompleteRecord would also overwrite the use, and "omask" would
      // be lost. Just the colour and the printing method are taken back.
      XMPlInk fresh = ink;
      impl.CompleteRecord(slot, fresh);
      ink.red = fresh.red;
      ink.green = fresh.green;
      ink.blue = fresh.blue;
      ink.printingMethod = fresh.printingMethod;
      if (!first[slot]) {
        first[slot] = true;
        impl.Coverage(slot, ink, separationIsTechnical(impl.job, slot));
      }
    }
  }
  // Comes after the refresh above, which finds the separations by the names that the mapping
  // changes, and before FinalList, which drops inks the mapping has made equal.
  impl.ApplySeparationMapping();
  impl.FinalList();
  impl.PageRanges();
  impl.StepImposition();
  impl.packet = impl.xmp->GetXMLPacket(false, impl.padding);
  // The string belongs to the composer's state; the next call overwrites it, so callers that need
  // it longer must copy it.
  return impl.packet.empty() ? nullptr : &impl.packet;
}

bool XMPComposer::MakePicturePath(const QorSys::filref& picture, QorSys::Uni16String& path,
                                  bool ignoreSharedFolders, std::string* url, bool absolute) {
  XMPComposerImpl& impl = *mImpl;
  // Without an output location there is nothing to be relative to; path and url are left
  // untouched.
  if (!impl.output.IsValid()) return false;
  const QorSys::FileSpec file = picture.convertToFileSpec();
  // Linked files end up beside the output, so the bare name is the whole reference.
  if (impl.copyLinks) {
    const std::string name = picture.getNameAsUtf8();
    path = QorSys::UTF8ToUni16String(name);
    if (url) *url = "file:" + QorSys::URLEncodePath(name);
    return true;
  }
  bool relativeAllowed = !absolute;
  if (!ignoreSharedFolders) {
    const QorSys::FileSpec pictureRoot = QorSys::GetRootSharedFolder(file);
    const QorSys::FileSpec outputRoot = QorSys::GetRootSharedFolder(impl.output);
    // Files on different shared folders have no dependable relative path between them, so an
    // absolute one is written. Roots that differ in case alone count as the same.
    if (pictureRoot.IsValid() && outputRoot.IsValid() &&
        XmpUpper(pictureRoot.GetPathAsUtf8()) != XmpUpper(outputRoot.GetPathAsUtf8())) {
      relativeAllowed = false;
    }
  }
  std::string computer;
  std::string text;  // the path as UTF-8
  std::string relativeUrl;
  bool relative = false;
  if (relativeAllowed) {
    // Both sides are raised to upper case so that a difference in letter case does not spoil the
    // common part of the paths. The result is upper case too, and is corrected below.
    const QorSys::FileSpecURL upperPicture =
        QorSys::FileSpecURL::FromFileSpec(QorSys::FileSpec::FromUtf8(XmpUpper(picture.getFullPathAsUtf8())));
    const QorSys::FileSpecURL upperOutput =
        QorSys::FileSpecURL::FromFileSpec(QorSys::FileSpec::FromUtf8(XmpUpper(impl.output.GetPathAsUtf8())));
    std::string rel;
    if (upperPicture.MakeRelativeTo(upperOutput, rel) && !rel.empty()) {
      if (rel.front() != '.') rel = "./" + rel;
      // The picture's own letter case, restored from the end.
      const std::string own = QorSys::FileSpecURL::FromFileSpec(file).GetFullPath();
      // Compares both paths from the end and copies the original letters: "./ART/PIC.TIF" against
      // "/Jobs/Art/Pic.tif" becomes "./Art/Pic.tif". It stops at the first character that does not
      // correspond, here the dot against the s of Jobs.
      size_t i = rel.size();
      size_t j = own.size();
      while (i > 0 && j > 0) {
        const char r = rel[i - 1];
        const char o = own[j - 1];
        if (r != o && r != static_cast<char>(std::toupper(static_cast<unsigned char>(o)))) break;
        rel[i - 1] = o;
        --i;
        --j;
      }
      text = QorSys::URLDecode(rel);
      relativeUrl = rel.rfind("./", 0) == 0 ? rel.substr(2) : rel;
      relative = true;
    }
  }
  if (!relative) {
    const std::string full = std::filesystem::absolute(file.GetPath()).lexically_normal().generic_string();
    std::string universal;
    // A path without a universal name is local to this machine, so the computer's name is added to
    // make it usable elsewhere.
    if (!QorSys::GetUniversalName(full, universal)) computer = QorSys::GetComputerName();
    QorSys::FileSpecURL working = QorSys::FileSpecSupport::CreateURLFromRemoteFile(file);
    if (working.IsValid()) {
      working.SetProtocol("file");
      if (!computer.empty()) working.SetNode(computer);
      text = QorSys::URLDecode(working.GetFullPath());
      if (text.rfind("file:", 0) == 0) text.erase(0, 5);
    } else {
      text = universal.empty() ? full : universal;
    }
  }
  path = QorSys::UTF8ToUni16String(text);
  if (url) {
    std::string urlText;
    // A text starting with two slashes names a computer, so its URL is built from the file
    // location again; encoding the text would not set the node.
    if (text.rfind("//", 0) == 0) {
      QorSys::FileSpecURL made = QorSys::FileSpecSupport::CreateURLFromRemoteFile(file);
      if (made.IsValid()) {
        made.SetProtocol("file");
        if (!computer.empty()) made.SetNode(computer);
      }
      urlText = made.GetFullPath();
    } else {
      urlText = relativeUrl.empty() ? QorSys::URLEncodePath(text) : relativeUrl;
    }
    if (urlText.rfind("file:", 0) != 0) {
      // relativeUrl was stored without its leading "./", which is put back here: "Art/Pic.tif"
      // becomes "file:./Art/Pic.tif". A path starting with "../" needs no addition.
      if (text.rfind("./", 0) == 0 && text.find("//") == std::string::npos) urlText = "./" + urlText;
      urlText = "file:" + urlText;
    }
    if (!computer.empty()) {
      const size_t dollar = urlText.find("%24");
      // The first encoded dollar sign is written plainly again when the URL names the computer.
      if (dollar != std::string::npos) urlText.replace(dollar, 3, "$");
    }
    *url = urlText;
  }
  return true;
}

std::vector<XMPlExtRef> XMPComposer::ListPictureUses(const std::vector<PictureUse>& uses) {
  XMPComposerImpl& impl = *mImpl;
  struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
      return QorSys::utf8CompareNoCase(a, b) < 0;
    }
  };
  // Groups the uses by full path without regard to case: "A.TIF" and "a.tif" give one reference
  // with count 2, with file and type taken from the first use. The map also sorts the references
  // by path. It points into `uses`, which outlives it.
  std::map<std::string, std::pair<const PictureUse*, int>, NoCase> table;
  for (const PictureUse& use : uses) {
    auto [entry, added] = table.try_emplace(use.file.getFullPathAsUtf8(), &use, 0);
    ++entry->second.second;
  }
  std::vector<XMPlExtRef> references;
  for (const auto& [name, counted] : table) {
    const PictureUse& use = *counted.first;
    // Done per group, so a picture used many times is handed over once.
    if (impl.copyLinks) impl.HandOver(use.file.convertToFileSpec());
    XMPlExtRef reference;
    QorSys::Uni16String path;
    MakePicturePath(use.file, path, false, &reference.url, false);
    reference.mediaType = GetPictureMediaType(use.type);
    reference.count = counted.second;
    references.push_back(std::move(reference));
  }
  impl.ReportFailedCopies();
  return references;
}

bool XMPComposer::MergePlacedPacket(const std::string& packet, const QorSys::FileSpec& placedFile,
                                    bool keepInkList) {
  XMPComposerImpl& impl = *mImpl;
  XMPlib placed;
  // A packet that does not parse returns before anything in the composer has changed.
  if (!placed.SetXML(packet)) return false;
  std::string version;
  // Kept for the end: a placed file marked "undetermined" makes the whole packet undetermined,
  // whatever the merge does with the entry.
  placed.GetPDFNativeWendrikVersion(version);
  std::vector<XMPlExtRef> references;
  if (placed.GetExtRefs(references) && !references.empty()) {
    // Relative references in the placed packet are meant from the placed file's folder, not from
    // this output, so they are resolved there and then written anew for the output.
    const QorSys::FileSpec folder = placedFile.GetParent();
    for (XMPlExtRef& reference : references) {
      QorSys::FileSpec file;
      const bool resolved =
          QorSys::FileSpecURL::FromText(reference.url).ConvertToFileSpec(file, &folder) &&
          file.IsValid() && file.DoesExist();
      if (impl.copyLinks) {
        if (!resolved) {
          impl.failedCopies.push_back(file.IsValid() ? file : QorSys::FileSpec::FromUtf8(reference.url));
          // The file cannot be copied, so its reference keeps the old text and the name goes into
          // the report.
          continue;
        }
        impl.HandOver(file);
        reference.url = "file:" + QorSys::URLEncodePath(file.GetNameAsUtf8());
      } else if (resolved) {
        QorSys::filref ref;
        ref.convertFromFileSpec(file);
        QorSys::Uni16String path;
        std::string url;
        if (MakePicturePath(ref, path, false, &url, false)) reference.url = url;
      }
    }
    placed.SetExtRefs(references);
    if (impl.copyLinks) impl.ReportFailedCopies();
  }
  // The job's own list is saved before the merge and put back after it, so the rest of the packet
  // is taken over while the inks stay.
  std::vector<XMPlInk> kept;
  if (keepInkList) impl.xmp->GetInks(kept);
  impl.xmp->MergeXML(placed.GetXMLPacket(true, 0), true);
  if (keepInkList) impl.xmp->SetInks(kept, true);
  // The inks taken over into the ink map.
  std::vector<XMPlInk> listed;
  impl.xmp->GetInks(listed);
  // First key for inks without a separation: at least 64 and above the largest one present. A last
  // key of 9 gives 64, a last key of 66 gives 67.
  int next = impl.inks.empty() ? kXmpFirstFreeKey
                               : std::max(kXmpFirstFreeKey, impl.inks.rbegin()->first + 1);
  for (XMPlInk ink : listed) {
    bool known = false;
    for (const auto& [key, have] : impl.inks) known = known || have == ink;
    if (known) continue;
    if (ink.inkBook == "process") {
      ink.name = XmpLower(ink.name);
      ink.inkName = XmpLower(ink.inkName);
    }
    // An ink whose converted name is a separation of this job is sorted with it; others get the
    // next free key.
    const int slot = impl.job ? FindSeparation(impl.job, XMPComposerImpl::ConvertedName(ink)) : -1;
    impl.inks.emplace(slot >= 0 ? sepsorscr(impl.job, slot) : next++, ink);
  }
  if (version == "undetermined") impl.xmp->SetPDFNativeWendrikVersion("undetermined");
  return true;
}

const std::string* XMPComposer::GetXMPData() {
  // The result is not examined: a failed step leaves its entry out, but the packet is still
  // produced.
  BuildXMPData();
  return RetrieveXMPData();
}

BarcodeParametersFunction gGetBarcodeParametersFunction;
BarcodeCodeFunction gGetBarcodeCodeFunction;

XMPlBarcode MakeBarcodeRecord(const std::vector<BarcodeParameter>& parameters,
                              QorDB::ObjectCreator* creator) {
  XMPlBarcode record;
  record.length = 0.0;
  record.lengthFlag = true;
  for (const BarcodeParameter& parameter : parameters) {
    // The value is a fixed-size field that need not end in a NUL, so the search for the end is
    // limited to its size.
    const std::string text(parameter.value.data(),
                           strnlen(parameter.value.data(), parameter.value.size()));
    int32_t number = 0;
    // Reads the same bytes as a number in the machine's byte order; memcpy avoids an unaligned
    // access. The key decides which of the two readings is used.
    std::memcpy(&number, parameter.value.data(), sizeof number);
    switch (parameter.key) {
      case 1:
        record.kind = text;
        break;
      case 2:
        if (gGetBarcodeCodeFunction && creator) {
          bool flag = false;
          record.code = gGetBarcodeCodeFunction(*creator, flag);
        } else {
          record.code = QorSys::platformCStringToUtf8(text);
        }
        break;
      case 3:
        // Stored in thousandths: 800 means a magnification of 0.8.
        record.magnification = number / 1000.0;
        record.magnificationFlag = true;
        break;
      case 4:
        record.length = XmpMillimetres(number);
        record.lengthFlag = true;
        break;
      case 37:
        record.width = XmpMillimetres(number);
        // A width replaces the magnification as the stated size. Keys 3 and 37 set the flag in
        // opposite ways, so the later parameter in the list decides.
        record.magnificationFlag = false;
        break;
      case 41:
        record.symbolSize = GetQRCodeSymbolSizeString(number);
        break;
      case 45:
        record.symbolSize = GetDatamatrixSymbolTypeString(number);
        break;
      default:
        break;
    }
  }
  return record;
}

std::string GetDatamatrixSymbolTypeString(int value) {
  // Indexed by the stored code: 0 to 23 are the square sizes, 24 to 29 the rectangular ones, so 24
  // gives "8 by 18". A code outside the table answers the first entry.
  static constexpr const char* kSizes[30] = {
      "10 by 10",   "12 by 12",   "14 by 14",   "16 by 16",   "18 by 18",  "20 by 20",
      "22 by 22",   "24 by 24",   "26 by 26",   "32 by 32",   "36 by 36",  "40 by 40",
      "44 by 44",   "48 by 48",   "52 by 52",   "64 by 64",   "72 by 72",  "80 by 80",
      "88 by 88",   "96 by 96",   "104 by 104", "120 by 120", "132 by 132", "144 by 144",
      "8 by 18",    "8 by 32",    "12 by 26",   "12 by 36",   "16 by 36",  "16 by 48"};
  return value >= 0 && value < 30 ? kSizes[value] : kSizes[0];
}

std::string GetQRCodeSymbolSizeString(int value) {
  const int version = value & 0xFF;
  // A QR code of version v has 17 + 4v modules a side: version 1 gives 21, version 40 gives 177.
  // The low byte holds the version, and a value outside 1 to 40 gives "0_by_0".
  const int side = version == 0 || version > 40 ? 0 : 17 + 4 * version;
  return std::to_string(side) + "_by_" + std::to_string(side);
}

bool RetrieveScreensFromXMP(jobstr* job, const std::string& packet) {
  XMPlib xmp;
  std::vector<XMPlInk> inks;
  if (!job || !xmp.SetXML(packet) || !xmp.GetInks(inks)) return false;
  // Inks with the same ruling and dot shape form one screen. Cyan at 15 and magenta at 75 degrees,
  // both at 150 with the same shape, lead to a single scrnew call with two angles set.
  std::map<std::pair<double, std::string>, std::vector<std::pair<double, std::string>>> groups;
  for (const XMPlInk& ink : inks) {
    // A ruling that is no number names no screen (and could not be ordered).
    if (!std::isfinite(static_cast<float>(ink.ruling))) continue;
    std::string name;
    ConvertXMPInkNameToTivaneSeparationName(ink, name);
    const double angle = std::isfinite(static_cast<float>(ink.angle)) ? ink.angle : kXmpUndefinedAngle;
    groups[{ink.ruling, ink.dotShape}].emplace_back(angle, name);
  }
  for (const auto& [screen, members] : groups) {
    std::array<float, 64> angles;
    angles.fill(kXmpUndefinedAngle);
    for (const auto& [angle, name] : members) {
      const int slot = FindSeparation(job, name);
      // Names the job does not have are skipped; separations not named in the group keep the
      // undefined angle.
      if (slot >= 0 && slot < 64) angles[static_cast<size_t>(slot)] = static_cast<float>(angle);
    }
    const float ruling = static_cast<float>(screen.first);
    std::string display;
    // A shape that is missing or unknown to the job falls back to round, so the screen is still
    // created with its ruling and angles.
    const int code = screen.second.empty() ? -1 : getYelkDotShapeNameFromKey(job, screen.second, &display);
    if (code >= 0 && !display.empty()) {
      scrnew(job, display.c_str(), code, ruling, angles.data(), nullptr, nullptr, false);
    } else {
      scrnew(job, "round", 1, ruling, angles.data(), nullptr, nullptr, false);
    }
  }
  return true;
}

std::string GetPictureMediaType(int pictureType) {
  switch (pictureType) {
    case 1: return "application/eps";
    case 2: return "application/tiff";
    case 3: return "application/Tivane file";
    case 4: return "application/xfo";
    case 7: return "application/pdf";
    case 8: return "application/psd";
    case 9: return "application/dcs";
    case 10: return "application/ct";
    case 11: return "application/Photoshop eps";
    case 12: return "application/lp";
    case 13: return "application/jpeg";
    // Numbers not listed above get a general image type instead of an error.
    default: return "application/image";
  }
}

std::string GetCadMediaType(const std::string& path) {
  // Looks at the contents first and at the extension second, so a renamed file is still recognised
  // by its first two bytes. A file that cannot be opened answers the general type whatever its
  // extension; one shorter than two bytes goes on to the extension test.
  std::ifstream in(path, std::ios::binary);
  if (!in) return "application/cad";
  char first[2] = {0, 0};
  if (in.read(first, 2)) {
    if (first[0] == '$' && first[1] == 'B') return "application/cff2";
    if (static_cast<unsigned char>(first[0]) == 0xAB && static_cast<unsigned char>(first[1]) == 0xCD) {
      return "application/vellum";
    }
  }
  const size_t dot = path.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : XmpLower(path.substr(dot));
  if (extension == ".mfg") return "application/mfg";
  if (extension == ".dml") return "application/dml";
  if (extension == ".bag") return "application/bag";
  if (extension == ".dae" || extension == ".zae") return "application/collada";
  return "application/cad";
}

void ConvertXMPInkNameToTivaneSeparationName(const XMPlInk& ink, std::string& name) {
  name = ink.name;
  // Rebuilds the full separation name from the short one: "185" from a coated book gets the prefix
  // in front and " C" behind. A name that already holds the prefix is kept.
  if (ink.inkType == "pantone" && name.find("PANTONE") == std::string::npos) {
    if (InkBookTypeIsCoated(ink.inkBook)) {
      name = "PANTONE " + name + " C";
    } else if (InkBookTypeIsUncoated(ink.inkBook)) {
      name = "PANTONE " + name + " U";
    } else if (InkBookTypeIsMatte(ink.inkBook)) {
      name = "PANTONE " + name + " M";
    } else {
      name = ink.inkName;
    }
  } else if (ink.inkType == "process") {
    name = XmpLower(name);
  }
  // Blanks go before the first letter is raised: " Black " reads "Black".
  const size_t first = name.find_first_not_of(" \t");
  // A name of blanks alone ends here as empty; the lines below need at least one character.
  if (first == std::string::npos) {
    name.clear();
    return;
  }
  name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
  if (ink.inkType == "process") {
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  }
}

}  // namespace TivaneLib
