/*
 * Reads the stroke settings held by an object's stroke creator and writes them as PostScript or
 * PDF graphics-state operators. The constructor looks the creator up once and the queries answer
 * from it; without one, isStroke() is false and nothing is written. canOuputAsStroke tests whether
 * the stroke can be drawn natively, and writeStrokeInfo does not repeat that test: it appends cap,
 * join, width, miter limit and dash pattern in the units and operator names of the given type.
 */
#include <kernel/output/stroke_info.h>

#include <kernel/creator/strokes.h>

#include <appcore/text_output_file.h>

#include <objectdb/objectdb.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t kStrokeFamily = 0x1050000;
// Keeps the upper 16 bits: 0x1050200 masked gives 0x1050000, the stroke family.
constexpr uint32_t kStrokeFamilyMask = 0xFFFF0000;
constexpr uint32_t kDashedStroke = 0x1050200;
// Dash lengths below this (job units) cannot be drawn as a stroke's dashes.
constexpr double kStrokeInfoShortestDash = 0.018;

double StrokeScale(strokeType type) {
  switch (type) {
    case kStrokeShort:
    case kStrokeShortPoints:
      return 72.0 / QorDB::getppi();
    case kStrokeZero:
      return 0.0;
    default:
      return 1.0;
  }
}

// Fixed notation, because a PDF number may not carry an exponent.
std::string Fixed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

}  // namespace

strokeinfo_t::strokeinfo_t(QorDB::Object* object) : mObject(object) {
  if (object) {
    // The cast yields null when the creator found is no crestroke, which the queries read as no
    // stroke.
    mCreator = dynamic_cast<crestroke*>(
        QorDB::getMatchingObjectCreator(object, kStrokeFamily, kStrokeFamilyMask));
  }
}

strokeinfo_t::~strokeinfo_t() {
  mCreator = nullptr;
  mObject = nullptr;
}

QorDB::Object* strokeinfo_t::getGenerator() const {
  return mCreator ? mCreator->GetGenerator() : nullptr;
}

bool strokeinfo_t::isStroke() const { return getGenerator() != nullptr; }

bool strokeinfo_t::isDashed() const {
  // The low byte is ignored: 0x1050200 to 0x10502FF count as dashed.
  return isStroke() && (mCreator->getFullID() & 0xFFFFFF00) == kDashedStroke;
}

bool strokeinfo_t::isValid() const {
  if (!isStroke() || !mObject) return false;
  if (isDashed()) return true;
  // The generator's box may lie at most 2 units outside the outline's: with the outline's left at
  // 100, 98 passes and 97 fails. The 64-bit sums cannot overflow near the ends of int.
  const QorSys::tn_rectangle<int> outline = mObject->getBoundingBox();
  const QorSys::tn_rectangle<int> generator = getGenerator()->getBoundingBox();
  return int64_t{generator.top} >= int64_t{outline.top} - 2 &&
         int64_t{generator.left} >= int64_t{outline.left} - 2 &&
         int64_t{generator.bottom} <= int64_t{outline.bottom} + 2 &&
         int64_t{generator.right} <= int64_t{outline.right} + 2;
}

bool strokeinfo_t::isSymmetricStroke() const {
  // The widths may differ by 1 unit, so 5 and 6 still count as symmetric.
  return isStroke() &&
         std::llabs(int64_t{mCreator->GetLeftWidth()} - mCreator->GetRightWidth()) <= 1;
}

bool strokeinfo_t::isMitered() const {
  // Dereferences mCreator unchecked, so isStroke() must hold before the call; the same goes for
  // isSquare().
  const int join = mCreator->GetJoin();
  return join < 1 || join > 4;
}

bool strokeinfo_t::isSquare() const { return mCreator->GetJoin() == 3; }

bool strokeinfo_t::hasInvalidMiterlimit() const {
  return isStroke() && mCreator->GetMiterLimit() < 1.0;
}

bool strokeinfo_t::strokeCanBeProcessed(strokeType type) const {
  return type > kStrokeShortPoints ? isStroke() : isSymmetricStroke();
}

bool strokeinfo_t::canOuputAsStroke() const {
  if (!isSymmetricStroke()) return false;
  const int join = mCreator->GetJoin();
  if (join != 1 && join != 2 && join != 4) return false;
  if ((mCreator->getFullID() & 0xFFFFFF00) == kDashedStroke) {
    double pattern[kDashPatternSize];
    mCreator->GetPattern(pattern);
    // pattern[0] is the phase, so the lengths begin at index 1 and end at the first unset entry.
    for (int i = 1; i < kDashPatternSize && DashIsSet(pattern[i]); ++i) {
      if (pattern[i] < kStrokeInfoShortestDash) return false;
    }
  }
  return true;
}

void strokeinfo_t::writeStrokeInfo(strokeType type, TivaneCore::genoutfil& out) const {
  std::string text;
  writeStrokeInfo(type, text);
  if (!text.empty()) out << text;
}

void strokeinfo_t::writeStrokeInfo(strokeType type, std::string& out) const {
  if (!mCreator) return;
  const double scale = StrokeScale(type);
  // Caps and joins other than 1 and 2 are written as 0; join 4, which canOuputAsStroke accepts,
  // thus comes out as a miter join.
  const int cap = mCreator->GetCap() == 1 || mCreator->GetCap() == 2 ? mCreator->GetCap() : 0;
  const int join = mCreator->GetJoin() == 1 || mCreator->GetJoin() == 2 ? mCreator->GetJoin() : 0;
  // Both side widths add up to the line width: 3 and 4 at scale 1 give 7.000000.
  const double width =
      (static_cast<double>(mCreator->GetLeftWidth()) + mCreator->GetRightWidth()) * scale;
  const double miter = mCreator->GetMiterLimit();
  const bool longNames = type == kStrokeLong;
  std::string line;
  if (longNames) {
    line = std::to_string(cap) + " setlinecap\n" + std::to_string(join) + " setlinejoin\n" +
           Fixed(width) + " setlinewidth\n";
    if (miter != 0) line += Fixed(miter) + " setmiterlimit";
  } else {
    line = std::to_string(cap) + " J " + std::to_string(join) + " j " + Fixed(width) + " w ";
    if (miter != 0) line += Fixed(miter) + " M";
  }
  out += line + "\n";
  std::string dash;
  if ((mCreator->getFullID() & 0xFFFFFF00) == kDashedStroke) {
    double pattern[kDashPatternSize];
    mCreator->GetPattern(pattern);
    dash = "[";
    // A dash array whose lengths are all 0 is an error to PostScript and
    // PDF (setdash and d stop with a range check); type 3 scales every
    // length to 0, and lengths that print as 0 are the same to a RIP: such
    // a stroke is written solid, which is what a zero width means anyway.
    bool anyLength = false;
    for (int i = 1; i < kDashPatternSize && DashIsSet(pattern[i]); ++i) {
      const std::string length = Fixed(pattern[i] < 0 ? 0.0 : pattern[i] * scale);
      if (length != Fixed(0.0)) anyLength = true;
      dash += length + " ";
    }
    const double phase = DashIsSet(pattern[0]) ? pattern[0] * scale : 0.0;
    dash += "] " + Fixed(phase < 0 ? 0.0 : phase) + " ";
    if (!anyLength) dash = "[] 0 ";
  } else {
    dash = "[] 0 ";
  }
  out += dash + (longNames ? "setdash" : "d") + "\n";
}
