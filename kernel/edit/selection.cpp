/*
 * Selects, deselects or marks the objects of a job that meet the criteria in a SelectorOptions.
 * MakeSelection takes the enabled criteria in turn: a criterion usually runs a scan through
 * SelectionRun, which filters candidates by their flags and applies the action where a test
 * accepts, while traps go through the TrapSelector visitor and blends and layers through loops of
 * their own. Results add up, so meeting one criterion is enough. Selecting within the current
 * selection needs a first pass that collects it and a last pass that flips it. The helpers before
 * MakeSelection answer questions about paints, texts, fonts and pictures without changing flags.
 */
#include <kernel/creator/cad_data_services.h>
#include <kernel/edit/selection.h>

#include "kernel/edit/text_stream_p.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/creator/blends.h>
#include <kernel/creator/strokes.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/text_paint_codes.h>
#include <kernel/edit/text_outlines.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/object_descriptions.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_table.h>
#include <kernel/parameters/parameter_paints.h>
#include <kernel/parameters/parameters.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <appcore/font_caching.h>
#include <appcore/object_controller.h>
#include <appcore/text_layout.h>
#include <genlib/units.h>
#include <objectdb/objectdb.h>
#include <objectdb/text.h>
#include <syslib/text.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSelUsualKinds = 0xA0000028;
constexpr uint32_t kSelLayerTest = 0x8820000;

using SelTest = std::function<bool(QorDB::Object*)>;

// Picks the scan's stepping call: kGroup uses nexgro, kAll uses next and kTop uses nexhig. It
// decides which objects reach the test, so changing it changes what a criterion can find.
enum class SelStep { kGroup, kAll, kTop };

// Carries the job and the action from one criterion to the next. The job is borrowed and must
// outlive the run.
class SelectionRun {
 public:
  SelectionRun(jobstr* job, Selector::Action action) : mJob(job), mAction(action) {}

  // Lets MakeSelection turn a select into a deselect when it refines an existing selection.
  void SetAction(Selector::Action action) { mAction = action; }

  void Apply(QorDB::Object* o) const {
    switch (mAction) {
      case Selector::kSelect: QorDB::select(o, true); break;
      case Selector::kDeselect: QorDB::deselect(o); break;
      case Selector::kMark: QorDB::SetFlag(o, QorDB::kPropTempMark, 0x820000, true); break;
    }
  }

  // Steps a scan with the candidate filter of the action and applies the
  // action to every object that passes `test`.
  void Scan(uint32_t kinds, SelStep step, const SelTest& test) const {
    // Bit 0x10000 is the selected flag. Selecting asks for objects where all bits of 0x8830000 are
    // clear, so it skips what is already selected; deselecting asks for the selected bit to be
    // set; marking leaves that bit out of the mask, so selected and unselected objects both
    // qualify.
    uint32_t m1 = 0x8830000;
    uint32_t t1 = 0;
    if (mAction == Selector::kDeselect) t1 = 0x10000;
    if (mAction == Selector::kMark) m1 = 0x8820000;
    QorDB::ListScan scan(jobGetSpahan(mJob), kinds, m1, t1, kSelLayerTest, 0);
    for (;;) {
      QorDB::Object* o = step == SelStep::kGroup ? scan.nexgro()
                         : step == SelStep::kAll ? scan.next()
                                                 : scan.nexhig();
      if (!o) break;
      // The test runs before the action, and some tests act on a further object themselves, as the
      // stroke criterion does.
      if (test(o)) Apply(o);
    }
  }

  // The entry can be null, so the tests check it before reading the paint.
  const paityp* Paint(const QorDB::Object* o) const { return paipoi(mJob, o->getPaint()); }
  jobstr* Job() const { return mJob; }
  Selector::Action Action() const { return mAction; }

 private:
  jobstr* mJob;
  Selector::Action mAction;
};

// One deviation is enough: a blend mode other than Normal, reduced opacity, a soft mask or a
// non-zero extfla. A missing paint counts as not transparent.
bool SelPaintTransparent(const paityp* p) {
  return p && (p->blendmode != Normal || p->opa != kOpaque || p->maskref != kNoSoftMask ||
               p->extfla != 0);
}

// Turns option patterns into UTF-8, because names in the job are compared as byte strings. U+00E9
// becomes C3 A9 and U+20AC becomes E2 82 AC.
std::string SelUtf8(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Colour ranges per separation slot, in 16-bit colour units.
struct SelColourRanges {
  int64_t low[64];
  int64_t high[64];
  bool unpainted[64];
  // Set once an entry has matched a separation of the job; without it the limits are only the wide
  // defaults.
  bool any = false;
};

SelColourRanges SelMakeRanges(const jobstr* job, const SelectorOptions& options) {
  SelColourRanges r;
  for (int i = 0; i < 64; ++i) {
    // The defaults lie outside what a 16-bit value can reach, so a separation that no entry names
    // does not restrict the colour.
    r.low[i] = -100000;
    r.high[i] = 1000000;
    r.unpainted[i] = false;
  }
  const int count = sepfrejob(job);
  for (int i = 0; i < count; ++i) {
    const int slot = sepsor(job, i);
    if (slot < 0 || slot >= 64) continue;
    const char* name = sepnampoi(job, slot);
    for (const SelectorOptions::ColourRange& entry : options.colourRangeList) {
      const std::string pattern = SelUtf8(entry.separationPattern);
      // The first entry whose pattern matches wins because of the break below, so the order of the
      // list matters when several patterns fit one separation.
      if (!QorSys::match(name ? name : "", pattern.c_str(), 1)) continue;
      // Bounds from doubles: trunc(x * 256 + 0.5), clamped before the cast.
      const auto bound = [](double percent) {
        // A percentage of 50 becomes 12800 and 100 becomes 25600. The clamp is needed because
        // casting a double outside the range of int64_t is undefined; an infinite or NaN bound
        // becomes 0.
        const double v = std::trunc(percent * 256 + 0.5);
        return static_cast<int64_t>(std::isfinite(v) ? std::fmax(-1e12, std::fmin(1e12, v)) : 0);
      };
      r.low[slot] = bound(entry.minimum);
      r.high[slot] = bound(entry.maximum);
      r.unpainted[slot] = entry.unpainted;
      r.any = true;
      break;
    }
  }
  return r;
}

// All separations of the job must pass, not just one. A colour without values fails.
bool SelColourPasses(const jobstr* job, uint16_t colour, const SelColourRanges& r) {
  const uint16_t* values = colsep16(job, colour);
  if (!values) return false;
  const int count = sepfrejob(job);
  for (int i = 0; i < count; ++i) {
    const int slot = sepsor(job, i);
    // Values are looked up by slot, not by position in the job's order; the range arrays hold 64
    // entries, so other slots are skipped.
    if (slot < 0 || slot >= 64) continue;
    const int64_t v = values[slot];
    // 0xFF00 is 65280, far above the 25600 of a 100 percent bound, so it would fail an ordinary
    // range; the entry's `unpainted` option lets it through.
    if (r.unpainted[slot] && v == 0xFF00) continue;
    if (v < r.low[slot] || v > r.high[slot]) return false;
  }
  return true;
}

// The smallest and largest font size at which the text draws a character
// (a fitted size, when set, stands in for the size). False for a text
// without characters.
bool SelTextSizes(const QorDB::Text& text, double& smallest, double& largest) {
  const QorDB::textyp stream = text.getTextStream();
  TextStreamWalker walker(stream, nullptr);
  // Parameters stay in force until changed, so the walk starts from the defaults and keeps the
  // running state; a text that sets no size is measured at the default one.
  TextParameters current = DefaultTextParameters();
  TextStreamItem item;
  bool any = false;
  while (walker.Next(item)) {
    if (item.parameter) {
      if (item.code >= 0 && item.code < TivaneCore::kTextParameterCount)
        current[static_cast<size_t>(item.code)] = item.value;
      continue;
    }
    // Sizes are taken only where characters are drawn, so a size change with no characters after
    // it does not count.
    const int32_t fitted = current[TivaneCore::kTextFittedSize];
    const double size = fitted != 0 ? fitted : current[TivaneCore::kTextSize];
    // `any` tells the first size from later ones, so the caller's starting values never take part.
    smallest = any ? std::min(smallest, size) : size;
    largest = any ? std::max(largest, size) : size;
    any = true;
  }
  return any;
}

// Texts by size: `mode` 0 takes every text; 1 and 3 those whose largest
// size (times the scale) stays below `limit`, 2 and 4 those whose smallest
// size lies above it; 5 and 6 compare the text's scale itself. Modes 1 and 2
// take the scale as 1, the others the smaller of the text's two scales.
bool SelTextSizeMatches(const QorDB::Text& text, int mode, int limit) {
  if (mode == 0) return true;
  if (mode < 1 || mode > 6) return false;
  double scale = 1.0;
  if (mode >= 3) {
    double vertical = 1.0;
    double horizontal = 1.0;
    TivaneCore::getTextScale(&text, vertical, horizontal);
    // With scales of 2 and 0.5, the value used is 0.5.
    scale = std::min(vertical, horizontal);
  }
  // The limit is a whole number and the scale is not, so equality has a tolerance: a scale of
  // 1.005 equals a limit of 1, while 1.02 does not.
  if (mode == 5) return std::fabs(scale - limit) < 0.01;
  if (mode == 6) return std::fabs(scale - limit) > 0.01;
  double smallest = 0;
  double largest = 0;
  if (!SelTextSizes(text, smallest, largest)) return false;
  // The largest size must stay below the limit, so the whole text does. A text with sizes 8 and 12
  // and a limit of 10 matches neither mode 1 nor mode 2.
  if (mode == 1 || mode == 3) return limit > largest * scale;
  return smallest * scale > limit;
}

// The entry of the font list that draws where a text names no font (or a
// font its job does not hold): the default font; -1 when there is none.
int SelDefaultFontIndex() {
  const std::string name = TivaneCore::GetDefaultFontName();
  // An empty default name skips the loop, so it cannot match a list entry that has an empty name.
  for (int i = 0; !name.empty() && i < gFontList.GetFontCount(); ++i) {
    if (gFontList.GetFont(i)->name == name) return i;
  }
  return -1;
}

// Whether the text draws a character with an installed font whose name or
// family matches `pattern` (case ignored). Reads the fonts only: the job's
// font cache stays as it is.
bool SelTextUsesFont(const jobstr* job, const QorDB::Text& text, const std::string& pattern) {
  TivaneCore::FontCaching* cache = job->fontCache;
  const QorDB::textyp stream = text.getTextStream();
  TextStreamWalker walker(stream, cache);
  TextStreamItem item;
  int font = -1;
  // Starts true so that characters before the first font change are tested too; `font` is still -1
  // then, which leads to the default font.
  bool fontChanged = true;  // a character tests the font in force once
  while (walker.Next(item)) {
    if (item.parameter) {
      // A repeated code for the font in force does not cause a second test, and a font that draws
      // no character is not tested at all.
      if (item.code == TivaneCore::kTextFont && item.value != font) {
        font = item.value;
        fontChanged = true;
      }
      continue;
    }
    if (!fontChanged) continue;
    fontChanged = false;
    const int index = cache && font >= 0 && cache->HasFont(font) ? TivaneCore::GetFontIndex(font, cache)
                                                                  : SelDefaultFontIndex();
    const TivaneFontInfo* installed = gFontList.GetFont(index);
    if (installed && (QorSys::match(installed->name.c_str(), pattern.c_str(), 1) ||
                      QorSys::match(installed->family.c_str(), pattern.c_str(), 1)))
      return true;
  }
  return false;
}

// The one paint all paint codes of a text carry; none when they differ.
std::optional<uint16_t> SelTextSinglePaint(const QorDB::Text* text) {
  // texsca hands out paint codes one by one and a negative code ends them. A text without codes
  // therefore gives no paint, just like one with mixed paints.
  texsca codes(text);
  const int first = codes.getNextPaintCode();
  if (first < 0) return std::nullopt;
  for (int next = codes.getNextPaintCode(); next >= 0; next = codes.getNextPaintCode()) {
    if (next != first) return std::nullopt;
  }
  return static_cast<uint16_t>(first);
}

// The type of a picture file (1 EPS, 2 TIFF, 8 PSD, 9 DCS, 11 Photoshop EPS,
// 13 JPEG, ...), from the per-reference cache of the picture kinds.
int SelPictureFileType(const QorSys::filref* file) {
  return static_cast<int>(GetPictureType(*file));
}

// Whether a map's channels lie in the job's contone file.
bool SelMapIsInternal(const jobstr* job, int map) { return mapisint(job, map); }

// The picture files of a map's channels, each once.
std::vector<const QorSys::filref*> SelMapFiles(const jobstr* job, int map) {
  std::vector<const QorSys::filref*> files;
  for (int slot = -2; slot < kMapSlotCount; ++slot) {
    const int element = mapelenum(job, map, slot);
    const QorSys::filref* file = element >= 0 ? mapfilref(job, element) : nullptr;
    if (!file || file->isEmpty()) continue;
    // Compares the references by value, not by address, since several channels can refer to the
    // same file. The pointers returned are borrowed, not owned.
    const bool listed = std::any_of(files.begin(), files.end(),
                                    [&](const QorSys::filref* seen) { return *seen == *file; });
    if (!listed) files.push_back(file);
  }
  return files;
}

// The colour kind (photometric interpretation) of a map's picture files.
int SelMapColourKind(const jobstr* job, int map) { return mapinterpret(job, map); }

// Whether the paint's picture file (a placed picture's, or each file of a
// mapped image's map) has one of the `types`.
bool SelPaintFileTypeIn(const jobstr* job, const paityp& p, std::initializer_list<int> types) {
  const auto wanted = [&](const QorSys::filref* file) {
    // A missing file gets type -1, which is not in the lists the callers pass, so it does not
    // match.
    const int type = file ? SelPictureFileType(file) : -1;
    return std::find(types.begin(), types.end(), type) != types.end();
  };
  if (static_cast<int>(p.fla) == 3) return wanted(picfilref(job, p.ref));
  if (static_cast<int>(p.fla) == 7) {
    const int map = p.ref;  // a mapped image refers to its map
    // A map held in the job's contone file is ruled out before its files are asked for. A map with
    // no files also fails, as any_of is false for an empty list.
    if (map < 0 || SelMapIsInternal(job, map)) return false;
    const std::vector<const QorSys::filref*> files = SelMapFiles(job, map);
    return std::any_of(files.begin(), files.end(), wanted);
  }
  return false;
}

bool SelPictureKindMatches(const jobstr* job, const paityp& p, int pictureKind) {
  const int kind = static_cast<int>(p.fla);
  // Kinds 3 and 4 both count as placed here, whereas SelPaintFileTypeIn accepts only kind 3 and
  // mapped images.
  const bool placed = kind == 3 || kind == 4;
  switch (pictureKind) {
    case 1: return SelPaintFileTypeIn(job, p, {13});
    case 2: return placed && picisart(p.ref) && !pictureIsUnknown(p.ref);
    // DCS files (9) are included, so they match this choice as well as choice 8.
    case 3: return SelPaintFileTypeIn(job, p, {1, 9, 11});
    case 4: return SelPaintFileTypeIn(job, p, {2});
    case 5: return p.ref >= kForeignPictureBase && p.ref < kPdfPictureBase;
    case 6: return kind == 7 && SelMapIsInternal(job, p.ref);
    case 7: return placed && picispdf(p.ref);
    case 8: return SelPaintFileTypeIn(job, p, {9});
    case 9: return SelPaintFileTypeIn(job, p, {8});
    default: return false;
  }
}

// Images by colour kind: 1 CMYK (5), 2 RGB (2), 3 grey (1), 4 grey (0), 5 any
// of these and also mapped images held in the job's contone file.
bool SelImageColourMatches(const jobstr* job, const paityp& p, int colourKind) {
  const int kind = static_cast<int>(p.fla);
  int colour = -1;
  if ((kind == 3 || kind == 4) && picistif(p.ref)) {
    // `colour` starts at -1 and matches no choice if it is left that way.
    piccol(job, p.ref, &colour);
  } else if (kind == 7) {
    const int map = p.ref;  // a mapped image refers to its map
    // Checked before the colour kind is read, so for choice 5 an internal map passes whatever its
    // interpretation is.
    if (colourKind == 5 && SelMapIsInternal(job, map)) return true;
    colour = SelMapColourKind(job, map);
  } else {
    return false;
  }
  static const int kColourOfKind[] = {5, 2, 1, 0};
  // Choices count from 1 and the table from 0: choice 1 reads entry 0, which is 5, and choice 4
  // reads entry 3, which is 0.
  if (colourKind >= 1 && colourKind <= 4) return colour == kColourOfKind[colourKind - 1];
  return colourKind == 5 && (colour == 5 || colour == 2 || colour == 1 || colour == 0);
}

}  // namespace

// ---- Options -----------------------------------------------------------------

SelectorOptions::SelectorOptions()
    : cadLineType({{1024, "All CAD Lines"},
                   {1, "Cut Line"},
                   {2, "Crease Line"},
                   {3, "Perforation"},
                   {4, "Partial Cut"},
                   {98, "Border"},
                   {9, "Reverse Partial Cut"},
                   {8, "Reverse Crease"},
                   {16, "Half Crease"},
                   {223, "Second Height Crease"},
                   {224, "Matrix Crease"},
                   {10, "Print Registration"},
                   {11, "Bleed"},
                   {212, "Inside Bleed"},
                   {213, "Inside Coating"},
                   {85, "Varnish"},
                   {0, "Annotation"},
                   {211, "Glue"},
                   {20, "Dimensions And Text"},
                   {14, "Print Image"},
                   {19, "Side Bevel"},
                   {6, "Perforation In Channel"},
                   {5, "Cut And Crease"},
                   {15, "Partial Cut And Crease"},
                   {7, "Glue Assist"},
                   {13, "Special Rule"},
                   {40, "Matrix Rillma Design"},
                   {41, "Zipper"},
                   {43, "Draw but don't burn"},
                   {44, "Burn but don't rule"},
                   {45, "Safety Edge"},
                   {46, "Dimensions"},
                   {99, "Punch Lines"},
                   {200, "Soft Fold"}}),
      textSize(QorGen::strtotex("12")),
      strokeWidth(QorGen::strtodis("1")),
      boxRelation({{0x53496E73, "Inside"}, {0x536F7574, "Outside"}}),  // 'SIns', 'Sout'
      box({{0, "MediaBox"}, {1, "CropBox"}, {2, "BleedBox"}, {4, "TrimBox"}, {3, "ArtBox"}}),
      nameMode({{0, "Is"}, {1, "Contains"}}) {
  // Starts with the entry that accepts all CAD lines; MakeSelection also uses 1024 as its
  // fallback.
  cadLineType.SelectValue(1024);
  nameMode.SelectValue(0);
}

// ---- Whole-job helpers -------------------------------------------------------

int DeselectAll(jobstr* job) { return QorDB::deselectAll(job ? jobGetSpahan(job) : nullptr); }

// Looks for a first object with the selected bit set and the other bits of 0x8830000 clear, then
// stops. Selected objects that are hidden or locked therefore do not count, and nothing is
// changed.
bool JobContainsValidSelection(const jobstr* job) {
  if (!job) return false;
  QorDB::ListScan scan(jobGetSpahan(job), 0x84400028, 0x8830000, 0x10000, kSelLayerTest, 0);
  return scan.nexhig() != nullptr;
}

// ---- Traps -------------------------------------------------------------------

TrapSelector::TrapSelector(bool act, bool traps, int flag, bool skipLocked)
    : TNObjectVisitor(0x820000, 0, 0x8820000, 0),
      mAct(act),
      mTraps(traps),
      mFlag(flag),
      mLockMask(skipLocked ? 0x8000000 : 0) {}

void TrapSelector::Modify(QorDB::Object* object) {
  if (mAct) {
    // When selecting, the skip mask also holds 0x8000000, the same bit the constructor uses for
    // locked objects; for another flag only 0x800000 is passed.
    const uint32_t skip = mFlag == 0x10000 ? 0x8800000 : 0x800000;
    QorDB::SetFlag(object, static_cast<uint32_t>(mFlag), skip, true);
  } else {
    QorDB::deselect(object);
  }
}

bool TrapSelector::Test(QorDB::Object* object) {
  // Masks out the trap bit together with the deleted, hidden and, if asked for, locked bits, so
  // one comparison checks them all. Looking for traps, the result must be exactly 0x1000000; a
  // hidden trap gives 0x1800000 and is passed over.
  const uint32_t masked = object->getProperties() & (0x1820000u | mLockMask);
  if (masked == (mTraps ? 0x1000000u : 0u)) Modify(object);
  return false;
}

bool TrapSelector::VisitCompound(QorDB::Sequence* compound) { return Test(compound); }
// Groups are not tested themselves, so the action is not applied to a group as a whole.
bool TrapSelector::VisitGroup(QorDB::Sequence*) { return true; }
bool TrapSelector::VisitPath(QorDB::Path* path) { return Test(path); }
bool TrapSelector::VisitText(QorDB::Text* text) { return Test(text); }

// ---- MakeSelection -----------------------------------------------------------

void MakeSelection(jobstr* job, Selector::Action action, const SelectorOptions& o) {
  if (!job || !jobGetSpahan(job)) return;
  SelectionRun run(job, action);
  std::vector<QorDB::Object*> collected;
  // Only a select can be refined; deselecting and marking ignore withinSelection.
  const bool refine = action == Selector::kSelect && o.withinSelection == 1;
  if (refine) {
    QorDB::ListScan scan(jobGetSpahan(job), 0x80000028, 0x8830000, 0x10000, 0x8800000, 0);
    while (QorDB::Object* x = scan.nexhig()) collected.push_back(x);
    // Matches are deselected for now and the last loop flips the collected objects. With A, B and
    // C selected and only A matching, A is deselected by the scans; the flip then selects A again
    // and deselects B and C. The objects must be collected before this, while the old selection is
    // intact.
    run.SetAction(Selector::kDeselect);
  }
  const auto paintOf = [&](QorDB::Object* x) { return run.Paint(x); };

  if (o.parameters == 1) {
    run.Scan(kSelUsualKinds, SelStep::kGroup, [&](QorDB::Object* x) {
      const QorDB::ObjectCreator* c = QorDB::getValidObjectCreator(x);
      if (c) {
        const uint32_t links[] = {c->getVerticalPositionParameter(),
                                  c->getHorizontalPositionParameter(),
                                  c->getVerticalScaleParameter(),
                                  c->getHorizontalScaleParameter(), c->getAngleParameter(),
                                  c->getShearParameter()};
        for (const uint32_t link : links) {
          // A parameterId of 0 asks for any parameter: a link counts if it is non-zero and still
          // exists in the job. Otherwise the link must equal the id.
          if (o.parameterId != 0 ? link == static_cast<uint32_t>(o.parameterId)
                                 : link != 0 && parexists(job, static_cast<int>(link)))
            return true;
        }
      }
      if (x->hasProperties(QorDB::kPropPath | QorDB::kPropCompound, true) &&
          FindParameterInPaint(job, x->getPaint(), o.parameterId))
        return true;
      return creparfin(x, o.parameterId);
    });
  }
  if (o.texts == 1) {
    run.Scan(0x4400020, SelStep::kGroup, [&](QorDB::Object* x) {
      const QorDB::Text* text = x->asText();
      return text && SelTextSizeMatches(*text, o.textSizeMode, o.textSize);
    });
  }
  if (o.textOutlines == 1) {
    run.Scan(0x80000008, SelStep::kTop, [](QorDB::Object* x) { return TextOutlineCreator::Has(x); });
  }
  if (o.strokes == 1) {
    run.Scan(kSelUsualKinds, SelStep::kGroup, [&](QorDB::Object* x) {
      auto* stroke = dynamic_cast<crestroke*>(
          QorDB::getMatchingObjectCreator(x, 0x1050000, kCreatorMaskModule));
      if (!stroke || !stroke->GetGenerator()) return false;
      // Adding in 64 bits keeps the sum of two large widths from overflowing.
      const int64_t w = int64_t{stroke->GetLeftWidth()} + stroke->GetRightWidth();
      bool pass = false;
      switch (o.strokeComparison) {
        case 0: pass = true; break;
        case 1: pass = w < o.strokeWidth; break;
        case 2: pass = w > o.strokeWidth; break;
        // Equal within one unit: for a wanted width of 100, the widths 99, 100 and 101 pass.
        case 3: pass = std::llabs(w - o.strokeWidth) < 2; break;
        default: break;
      }
      // Scan applies the action only to the object it tested, so the object the stroke was made
      // from is handled here to keep the two in step.
      if (pass) run.Apply(stroke->GetGenerator());
      return pass;
    });
  }
  if (o.bySize == 1) {
    run.Scan(0x80000008, SelStep::kTop, [&](QorDB::Object* x) {
      const QorSys::tn_rectangle<int> r = x->getBoundingBox();
      // Converting before subtracting avoids integer overflow for boxes with extreme coordinates.
      // A box of 300 by 400 has a diagonal of 500, and with a limit of 500 it passes neither
      // comparison, as both are strict.
      const double h = static_cast<double>(r.bottom) - r.top;
      const double w = static_cast<double>(r.right) - r.left;
      const double diagonal = std::trunc(std::sqrt(w * w + h * h));
      return o.sizeComparison == 0 ? diagonal < o.sizeLimit : diagonal > o.sizeLimit;
    });
  }
  if (o.cadLines != 0) {
    const int wanted = o.cadLineType.GetSelectedValue(1024);
    run.Scan(0x80000028, SelStep::kTop, [&](QorDB::Object* x) {
      const TivaneLib::CADLineCreator* cad = TivaneLib::CADLineCreator::Get(x, true);
      if (!cad) return false;
      if (wanted == 1024) return true;
      const int type = cad->GetLineType();
      // Some line types share one list entry: 207 to 210 go with 0 and 42 goes with 5, while the
      // rest must match exactly. A line of type 208 is found under 0 and not under 208.
      if (type == 0 || (type >= 207 && type <= 210)) return wanted == 0;
      if (type == 5 || type == 42) return wanted == 5;
      return type == wanted;
    });
  }
  if (o.traps == 1) {
    const Selector::Action a = run.Action();
    // Uses the run's current action, so a refining select deselects traps here like the other
    // criteria. Locked traps are skipped only when selecting; for a deselect the flag passed is
    // not used.
    TrapSelector traps(a != Selector::kDeselect, true, a == Selector::kSelect ? 0x10000 : 0x10000000,
                       a == Selector::kSelect);
    QorDB::AcceptVisitor(traps, jobGetSpahan(job));
  }
  if (o.barcodes == 1) run.Scan(kSelUsualKinds, SelStep::kGroup, [](QorDB::Object* x) { return isBarcode(x); });
  // Compares the id of the object's valid creator; an object without one does not match.
  const auto byCreator = [&](uint32_t id) {
    run.Scan(kSelUsualKinds, SelStep::kGroup, [id](QorDB::Object* x) {
      const QorDB::ObjectCreator* c = QorDB::getValidObjectCreator(x);
      return c && c->getID() == id;
    });
  };
  if (o.thinPartFixes == 1) byCreator(kCreatorThinPartFix);
  if (o.slices == 1) byCreator(kCreatorSlice);
  if (o.openPaths == 1) {
    run.Scan(kSelUsualKinds, SelStep::kGroup,
             [](QorDB::Object* x) { return x->hasProperties(QorDB::kPropOpenPath, true); });
  }
  if (o.transparentColours == 1) {
    run.Scan(kSelUsualKinds, SelStep::kGroup,
             [&](QorDB::Object* x) { return paiistra(job, x->getPaint()); });
  }
  if (o.blends == 1) {
    BlendIterator blends(job);
    // Blends do not pass through Scan, so its flag filter does not apply and the action goes to
    // each step of each blend.
    while (Blend* b = blends.Next()) {
      for (QorDB::Object* step : b->GetSteps()) run.Apply(step);
    }
  }
  if (o.paintKinds == 1) {
    run.Scan(kSelUsualKinds, SelStep::kGroup, [&](QorDB::Object* x) {
      const paityp* p = paintOf(x);
      if (!p) return false;
      switch (p->fla) {
        // With colour ranges on, flat, vignette and gradation paints are left to the colour range
        // criterion below. As results add up, accepting them here would take them whatever their
        // colour. Barcodes have an option of their own and stay out of the flat paints.
        case kPaintFlat: return o.colourRanges == 0 && o.flatPaints == 1 && !isBarcode(x);
        case kPaintLinear: return o.colourRanges == 0 && o.linearVignettes == 1;
        case kPaintCircular: return o.colourRanges == 0 && o.circularVignettes == 1;
        case kPaintGradation: return o.colourRanges == 0 && o.multistepGradations == 1;
        default: break;
      }
      const int kind = static_cast<int>(p->fla);
      if (kind == 5) return o.patterns == 1;
      if (kind == 3 || kind == 4) return o.placedPaints == 1;
      if (kind == 7) return o.mappedImages == 1;
      return false;
    });
  }
  if (o.blendModes != 0) {
    run.Scan(kSelUsualKinds, SelStep::kGroup, [&](QorDB::Object* x) {
      const int mode = static_cast<int>(GetBlendMode(job, x->getPaint()));
      // 99 and 100 stand for sets of modes, not single ones: 99 takes all modes but 0, and 100
      // takes 12 to 15.
      if (o.blendModeValue == 99) return mode != 0;
      if (o.blendModeValue == 100) return mode >= 12 && mode <= 15;
      return mode == o.blendModeValue;
    });
  }
  if (o.opacity != 0) {
    run.Scan(kSelUsualKinds, SelStep::kGroup, [&](QorDB::Object* x) {
      const int value = paiopaget(job, x->getPaint());
      // Both limits include the value itself, unlike the strict size comparisons above.
      if (o.opacityComparison == 0) return value <= o.opacityValue;
      if (o.opacityComparison == 1) return value >= o.opacityValue;
      return value == o.opacityValue;
    });
  }
  if (o.softMasks != 0) {
    run.Scan(kSelUsualKinds, SelStep::kGroup, [&](QorDB::Object* x) {
      const paityp* p = paintOf(x);
      return p && p->maskref != kNoSoftMask;
    });
  }
  if (o.transparency != 0) {
    run.Scan(0x80000028, SelStep::kAll,
             [&](QorDB::Object* x) { return SelPaintTransparent(paintOf(x)); });
  }
  if (o.transparentGroups != 0) {
    run.Scan(0x20000000, SelStep::kGroup,
             [&](QorDB::Object* x) { return SelPaintTransparent(paintOf(x)); });
  }
  if (o.screenedGroups != 0) {
    run.Scan(0x20000000, SelStep::kAll,
             [&](QorDB::Object* x) { return paintGetScreen(job, x->getPaint()) != 0xFFFE; });
  }
  if (o.registration != 0) {
    run.Scan(kSelUsualKinds, SelStep::kGroup,
             [&](QorDB::Object* x) { return TivaneLib::PaintIsRegistration(job, x->getPaint()); });
  }
  if (o.equalTints != 0) {
    run.Scan(kSelUsualKinds, SelStep::kGroup, [&](QorDB::Object* x) {
      const paityp* p = paintOf(x);
      if (!p || p->fla != kPaintFlat || TivaneLib::PaintIsRegistration(job, x->getPaint()))
        return false;
      const uint16_t* values = colsep16(job, p->col);
      if (!values) return false;
      int tint = -1;
      const int count = sepfrejob(job);
      for (int i = 0; i < count; ++i) {
        const int slot = sepsor(job, i);
        if (slot < 0 || slot >= 64) continue;
        // The first usable slot sets the tint and the others must equal it. Values of 12800 in all
        // slots pass, 12800 beside 0 fails, and a colour that is 0 or 0xFF00 throughout is refused
        // at the end.
        if (tint < 0) tint = values[slot];
        if (values[slot] != tint) return false;
      }
      return tint > 0 && tint != 0xFF00;
    });
  }
  if (o.fontNames != 0 && !o.fontPattern.empty()) {
    run.Scan(32, SelStep::kGroup, [&](QorDB::Object* x) {
      // Accepts without reading the text, so texts that draw no characters are included; another
      // pattern needs at least one drawn character.
      if (o.fontPattern == "*") return true;
      const QorDB::Text* text = x->asText();
      return text && SelTextUsesFont(job, *text, o.fontPattern);
    });
  }
  if (o.objectNames != 0) {
    const std::string pattern = SelUtf8(o.namePattern);
    const bool contains = o.nameMode.GetSelectedValue(0) == 1;
    run.Scan(0xE4400028, SelStep::kGroup, [&](QorDB::Object* x) {
      // Walks up through all ancestors, so an object deep inside such a parent is left out too,
      // not only its direct children.
      for (const QorDB::Object* up = x->getParent(); up; up = up->getParent()) {
        if (up->hasProperties(QorDB::kPropCompound | 0x4000000 | 0x400000, true)) return false;
      }
      std::string name = TivaneCore::ObjectController::Instance().GetObjectName(x);
      if (name.empty()) {
        // Unnamed objects other than layers go by what they are.
        if (x->isLayer()) return false;
        name = TivaneLib::GetObjectDescription(x);
        const std::string paint = TivaneLib::GetPaintDescription(job, x->getPaint(), true);
        if (!paint.empty()) name += " (" + paint + ")";
      }
      // A plain, case-sensitive comparison without wildcards, unlike the match calls elsewhere.
      // With "Contains", an empty pattern is found in every name that gets this far.
      return contains ? name.find(pattern) != std::string::npos : name == pattern;
    });
  }
  if (o.screenNames != 0) {
    run.Scan(0x80000028, SelStep::kAll, [&](QorDB::Object* x) {
      std::optional<uint16_t> paint = x->getPaint();
      // A text is judged by the paint codes in its stream, not by the object's own paint. If they
      // differ there is no single screen to compare, so the text does not match.
      if (x->isText()) paint = SelTextSinglePaint(x->asText());
      if (!paint) return false;
      const uint16_t screen = paintGetScreen(job, *paint);
      // A paint without a screen can be found only by leaving the pattern empty.
      if (screen == kNoScreen) return o.screenPattern.empty();
      return QorSys::match(getScreenName(job, screen), o.screenPattern.c_str(), 1);
    });
  }
  if (o.pictures == 1) {
    run.Scan(kSelUsualKinds, SelStep::kGroup, [&](QorDB::Object* x) {
      const paityp* p = paintOf(x);
      return p && SelPictureKindMatches(job, *p, o.pictureKind);
    });
  }
  if (o.imageColours == 1) {
    run.Scan(kSelUsualKinds, SelStep::kGroup, [&](QorDB::Object* x) {
      const paityp* p = paintOf(x);
      return p && SelImageColourMatches(job, *p, o.imageColourKind);
    });
  }
  if (o.colourRanges != 0) {
    const SelColourRanges ranges = SelMakeRanges(job, o);
    // If no entry matched a separation, the default limits would let all colours pass, so nothing
    // is scanned.
    if (ranges.any) {
      const auto paintPasses = [&](uint16_t paint) {
        const paityp* p = paipoi(job, paint);
        if (!p) return false;
        if (p->fla == kPaintFlat) return o.flatPaints != 0 && SelColourPasses(job, p->col, ranges);
        if (p->fla == kPaintLinear || p->fla == kPaintCircular) {
          const bool on = p->fla == kPaintLinear ? o.linearVignettes != 0 : o.circularVignettes != 0;
          // Both end colours must pass. For a vignette `ref` is the second colour, whereas for
          // pictures the same field refers to the picture or map.
          return on && SelColourPasses(job, p->col, ranges) && SelColourPasses(job, p->ref, ranges);
        }
        if (p->fla == kPaintGradation && o.multistepGradations != 0) {
          const degtyp* steps = paidegpoi(job, p);
          if (!steps) return false;
          // The clamp keeps the loop inside the step table whatever count is stored.
          const int count = std::clamp<int>(steps->cnt, 0, kGradationMaxSteps);
          for (int i = 0; i < count; ++i) {
            if (!SelColourPasses(job, steps->col[i], ranges)) return false;
          }
          return true;
        }
        return false;
      };
      run.Scan(kSelUsualKinds, SelStep::kGroup, [&](QorDB::Object* x) {
        if (!x->isText()) return paintPasses(x->getPaint());
        texsca codes(x->asText());
        bool any = false;
        for (int code = codes.getNextPaintCode(); code >= 0; code = codes.getNextPaintCode()) {
          // All paints of a text must pass, so one colour outside the ranges rules out the whole
          // text; a text without paint codes does not match.
          if (!paintPasses(static_cast<uint16_t>(code))) return false;
          any = true;
        }
        return any;
      });
    }
  }
  if (o.insideOutside != 0) {
    const int index = o.box.GetSelectedValue(0);
    usebox(job, index, false);
    QorSys::tn_rectangle<int> b{};
    // If the job does not provide the box, this criterion takes no objects.
    if (getbox(job, index, b)) {
      const bool inside = o.boxRelation.GetSelectedValue(0) == 0x53496E73;
      run.Scan(kSelUsualKinds, SelStep::kGroup, [&](QorDB::Object* x) {
        const QorSys::tn_rectangle<int> r = x->getBoundingBox();
        // Touching edges count for both relations. For a box from 100 to 500 vertically, an object
        // from 100 to 200 can be inside, one from 0 to 100 is outside, and one from 50 to 150 that
        // overlaps it horizontally is neither.
        if (inside) return r.top >= b.top && r.left >= b.left && r.bottom <= b.bottom && r.right <= b.right;
        return r.bottom <= b.top || r.top >= b.bottom || r.right <= b.left || r.left >= b.right;
      });
    }
  }
  if (o.layers != 0) {
    QorDB::SpatialTree* tree = jobGetSpahan(job);
    // Goes through the top level of the tree only, and applies the action directly, without the
    // flag filter of Scan.
    for (QorDB::Object* x = tree->getHeader(); x; x = x->getNext()) {
      QorDB::Layer* layer = x->asLayer();
      if (!layer) continue;
      for (const SelectorOptions::LayerPattern& entry : o.layerPatterns) {
        const std::string pattern = SelUtf8(entry.pattern);
        // With `wanted` false an entry takes the layers that do not match its pattern. One fitting
        // entry is enough. The last argument is 0 here, where the other pattern tests pass 1.
        if (QorSys::match(layer->getName().c_str(), pattern.c_str(), 0) == entry.wanted) run.Apply(layer);
      }
    }
  }

  if (refine) {
    for (QorDB::Object* x : collected) {
      // Still selected means that no criterion matched, so the object leaves the selection; the
      // ones deselected by the scans come back.
      if (x->hasProperties(QorDB::kPropSelected, true)) {
        QorDB::deselect(x);
      } else {
        QorDB::select(x, true);
      }
    }
  }
}
