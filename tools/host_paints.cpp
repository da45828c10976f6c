/*
 * Reports on the paints of a job in text: a line per paint, the outcome of blending a list of
 * paints, and the DeviceN colour space of each flat paint together with the union of those spaces.
 * The listings walk the paint numbers with PaintScan until it gives a negative one, and turn
 * display positions or sorted members into slots to name separations. Blending also goes through
 * process-wide state, the file selector and the cancel flag, which has to be set up before the
 * call and put back after it.
 */
#include "tools/host_paints.h"

#include <kernel/contone/map_channels.h>
#include <kernel/geometry/flattener_paint_handler.h>
#include <kernel/geometry/paint_blender.h>
#include <kernel/job/file_selector.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/paint_values.h>
#include <kernel/separation/color_spaces.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>
#include <sysio/filref.h>
#include <syslib/progress.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace TivaneHost {

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// kind added later; a value outside the enumeration gives "unknown".
const char* PaintKindName(paiflag kind) {
  switch (kind) {
    case kPaintFlat:
      return "flat";
    case kPaintLinear:
      return "linear";
    case kPaintCircular:
      return "circular";
    case kPaintPlaced:
      return "placed";
    case kPaintPattern:
      return "pattern";
    case kPaintGradation:
      return "gradation";
    case kPaintMapped:
      return "mapped";
    case kPaintEmpty:
      return "empty";
    case kPaintVirtual:
      return "virtual";
  }
  return "unknown";
}

namespace {

// Styles with the thresholds the flattener uses.
constexpr float kStyleA = 0.85F;
constexpr float kStyleB = 0.2F;


// Names the paint's separations in display order, joined by commas without spaces. A paint that
// uses none gives "-", so the field in the output is not empty.
std::string UsedSeparations(const jobstr* job, uint16_t paint) {
  std::string names;
  for (int position = 0; position < 64; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot < 0 || !paintSeparationIsUsed(job, paint, slot)) continue;
    if (!names.empty()) names += ",";
    names += GetSeparationName(job, slot);
  }
  return names.empty() ? "-" : names;
}

}  // namespace

void PrintJobPaints(jobstr* job, std::ostream& out) {
  PaintScan scan(job);
  int count = 0;
  for (int number = scan.next(); number >= 0; number = scan.next()) {
    const uint16_t paint = static_cast<uint16_t>(number);
    const QorPaint value(job, paint);
    char style[16];
    // Seven hex digits, padded with zeros: a style of 0x12 prints as 0x0000012. Even eight digits
    // fit the buffer.
    std::snprintf(style, sizeof style, "0x%07x",
                  static_cast<unsigned>(value.GetPaintStyle(kStyleA, kStyleB)));
    char luminance[16];
    std::snprintf(luminance, sizeof luminance, "%.3f", value.GetLuminance());
    out << "  paint " << number << ": " << PaintKindName(value.GetType()) << ", style " << style
        << ", luminance " << luminance << ", separations " << UsedSeparations(job, paint);
    out << ", opacity " << paiopaget(job, paint) << ", blend "
        << static_cast<int>(GetBlendMode(job, paint));
    if (paiistra(job, paint)) out << ", transparent";
    if (paintIsWhite(job, paint)) out << ", white";
    if (paintIsMasking(job, paint)) out << ", masking";
    out << '\n';
    ++count;
  }
  out << "paints " << count << '\n';
}

// Returns 1 for an unknown paint or a cancelled rasterisation, else 0 with the result printed. The
// entries are checked first, so an unknown number stops the command before any shared state is
// touched.
int BlendPaints(jobstr* job, const std::filesystem::path& dir, const std::vector<uint16_t>& entries,
                std::ostream& out) {
  // Plain entries must name paints of the job.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const uint16_t e = entries[i];
    // Flags in the list are not paint numbers, so there is nothing to look up for them.
    if (PaintIsFlag(e)) continue;
    // A number is either one of the fixed paints or an index into the paint table offset by
    // kPaintNumberBase: with three table entries, the base up to the base plus 2 are known. The
    // base is compared first, so the subtraction cannot go negative and wrap in the cast.
    const bool known = e < kFixedPaintCount ||
                       (e >= kPaintNumberBase && static_cast<std::size_t>(e - kPaintNumberBase) <
                                                     GetPaintStore(job)->table.entries.size());
    if (!known) {
      out << "no paint " << e << " in the job\n";
      return 1;
    }
  }
  // A 10 mm square rasterised at 150 pixels per inch.
  const int side = QorDB::getppi() * 100 / 254;
  // The side is 100/254 inch in database units, rounded down: 25400 units per inch give 10000.
  const QorSys::tn_rectangle<int> square{0, 0, side, side};
  constexpr double kResolution = 150.0;
  // Rounds to the nearest pixel: 10000 units at 25400 per inch make 59.06, so 59 pixels. The lower
  // bound of 1 keeps the raster from being empty.
  const int pixels = std::max(1, static_cast<int>(side * kResolution / QorDB::getppi() + 0.5));
  FlattenerPaintHandler handler(false, kResolution, kResolution,
                                SC::EnvironmentFactory(job, square, pixels, pixels),
                                SC::CacheObjectFactory(*job), 5, 0.0, 0.0, true, false, false);
  // The selector is one shared instance. Its folder and base name are set for this blend and reset
  // right after it, before the cancel test, so that both ways out leave it reset.
  FileSelector& selector = FileSelector::Instance();
  selector.startNewActivity(job);
  selector.setFolderName(dir.string());
  selector.setBaseFileName("blend.tif");
  // Cleared first, because a cancel left over from earlier work would be read below as a failure
  // of this blend.
  QorSys::cancelset(false);
  const uint16_t paint = TNBlender::Instance().CombinePaintTree(job, entries, square, &handler, {});
  selector.resetFileSelector();
  selector.setFolderName("");
  if (QorSys::Progress::isCanceled()) {
    // Lowered again so that the next operation does not start out cancelled.
    QorSys::cancelset(false);
    out << "the region could not be rasterised\n";
    return 1;
  }
  const paiflag kind = paifla(job, paint);
  out << "result: " << PaintKindName(kind) << " (paint " << paint << ")\n";
  if (TNBlender::Instance().PlacedArtSentToRip()) out << "  paints above a placed file combined\n";
  if (kind == kPaintFlat) {
    const uint16_t* values = paisep16(job, paint);
    for (int position = 0; position < 64; ++position) {
      const int slot = sepsoruse(job, position, false);
      // Values are in 256ths of a percent, so 12800 prints as 50.00. Slots holding 0xFF00 are
      // skipped; they would otherwise print as 255.00.
      if (slot < 0 || slot >= 64 || values[slot] == 0xFF00) continue;
      char percent[32];
      std::snprintf(percent, sizeof percent, "%.2f", values[slot] / 256.0);
      out << "  " << GetSeparationName(job, slot) << " " << percent << " %\n";
    }
  } else if (kind == kPaintMapped) {
    const QorSys::filref* file = mapGetFirstImageRef(job, paimapget(job, paint));
    out << "  picture " << (file ? file->getFullPathAsUtf8() : std::string("-")) << "\n";
  }
  return 0;
}

// Each flat paint gets a space of its own, printed with its members and bytes, and is then merged
// into the union whose parts are listed at the end. Without a flat paint there is no union to
// split, and the function ends with a line saying so.
void PrintColourSpaces(jobstr* job, const ColourSpacesOptions& options, std::ostream& out) {
  out << "sorted cmyk:";
  // A logic_error from the sorting puts its message in place of the slots, and the rest of the
  // report still follows.
  try {
    for (const int slot : TivaneLib::GetSortedCmyk(*job)) out << ' ' << slot;
  } catch (const std::logic_error& error) {
    out << ' ' << error.what();
  }
  out << '\n';
  std::unique_ptr<CsDeviceN> all;
  PaintScan scan(job);
  for (int number = scan.next(); number >= 0; number = scan.next()) {
    const paityp* record = paipoi(job, static_cast<uint16_t>(number));
    // Paints without a record, or of another kind, do not enter the union either.
    if (!record || record->fla != kPaintFlat) continue;
    const uint16_t* values = colsep16(job, record->col);
    const CsDeviceN space(job, values, 1, 25600, options.pickFirst, false, options.addCmyk, false,
                          options.partSize, false, false, false, false, false);
    std::string names;
    for (int n = 0; n < 64; ++n) {
      const int slot = space.GetSepSorted(n);
      if (slot < 0) continue;
      if (!names.empty()) names += ',';
      names += GetSeparationName(job, slot);
    }
    uint8_t bytes[64] = {};
    space.SepsToBuffer(bytes, values);
    // SepsToBuffer writes 4 bytes for pure CMYK and one 0 byte for a job
    // without separations.
    const int count =
        space.IsPureCMYK() ? 4 : (sepfrejob(job) == 0 ? 1 : space.GetSepCount());
    out << "paint " << number << ": " << space.GetSepCount() << " members "
        << (names.empty() ? "-" : names) << ", pure cmyk " << (space.IsPureCMYK() ? "yes" : "no")
        << ", bytes";
    for (int i = 0; i < count; ++i) out << ' ' << static_cast<int>(bytes[i]);
    out << '\n';
    // The first space is cloned because it lives for one pass of the loop; later ones are united
    // into that copy.
    if (all) {
      all->Unite(space);
    } else {
      all.reset(space.Clone());
    }
  }
  if (!all) {
    out << "union: no flat paint\n";
    return;
  }
  const int parts = all->pdfGetNumParts();
  out << "union: " << all->GetSepCount() << " members, " << parts << " parts of";
  for (int k = 0; k < parts; ++k) {
    // The caller owns each part, so it is freed at the end of its pass.
    const std::unique_ptr<CsMasked> part(all->pdfGetPart(k));
    out << ' ' << part->GetSepCount();
  }
  out << '\n';
}

}  // namespace TivaneHost
