#include "tools/host_paints.h"

#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/paint_values.h>
#include <kernel/separation/separation_list.h>

#include <cstdio>
#include <string>

namespace TivaneHost {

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
    std::snprintf(style, sizeof style, "0x%07x",
                  static_cast<unsigned>(value.GetPaintStyle(kStyleA, kStyleB)));
    char luminance[16];
    std::snprintf(luminance, sizeof luminance, "%.3f", value.GetLuminance());
    out << "  paint " << number << ": " << PaintKindName(value.GetType()) << ", style " << style
        << ", luminance " << luminance << ", separations " << UsedSeparations(job, paint);
    if (paiistra(job, paint)) out << ", transparent";
    if (paintIsWhite(job, paint)) out << ", white";
    if (paintIsMasking(job, paint)) out << ", masking";
    out << '\n';
    ++count;
  }
  out << "paints " << count << '\n';
}

}  // namespace TivaneHost
