#include <kernel/separation/colors.h>

#include "kernel/separation/separation_p.h"

#include <kernel/job/jobstr.h>

#include <syslib/debug.h>

#include <algorithm>

ColorList::~ColorList() = default;

int ColorList::sepsoruse(int position) const { return ::sepsoruse(mJob, position, false); }

namespace {

using TivaneCore::BaseColorList;

const BaseColorList* ListOf(const jobstr* job) { return job ? job->colorList : nullptr; }

// Keeps callers on a real colour: a full list answers the colour that leaves
// every separation as it is rather than a number that names nothing.
uint16_t Checked(uint16_t color) {
  if (color != BaseColorList::kNoColor) return color;
  QorSys::debug("Colour list full");
  return BaseColorList::kNotPaintedColor;
}

const BaseColorList& EmptyList() {
  static const BaseColorList kList;
  return kList;
}

}  // namespace

uint16_t colnew(jobstr* job, const uint8_t values[64], bool flag) {
  if (!job || !job->colorList) return 0;
  return Checked(job->colorList->NewColor(values, flag));
}

uint16_t colnew(jobstr* job, const uint16_t values[64], bool flag) {
  if (!job || !job->colorList) return 0;
  return Checked(job->colorList->NewColor(values, flag));
}

uint16_t colnewmax(jobstr* job, const uint8_t values[64]) {
  if (!job || !job->colorList) return 0;
  return Checked(job->colorList->NewColorMax(values));
}

const uint8_t* colsep(const jobstr* job, uint16_t color) {
  const BaseColorList* list = ListOf(job);
  return list ? list->getSeps(color) : EmptyList().getSeps(BaseColorList::kNoColor);
}

const uint16_t* colsep16(const jobstr* job, uint16_t color) {
  const BaseColorList* list = ListOf(job);
  return list ? list->getSeps16(color) : EmptyList().getSeps16(BaseColorList::kNoColor);
}

uint16_t coltocol(jobstr* destination, const jobstr* source, uint16_t color, const int map[64]) {
  if (color <= BaseColorList::kNotPaintedColor) return color;
  uint16_t values[BaseColorList::kSeparationCount];
  std::fill(std::begin(values), std::end(values), BaseColorList::kUnset16);
  if (map) {
    const uint16_t* from = colsep16(source, color);
    bool notPainted = false;
    for (int i = 0; i < BaseColorList::kSeparationCount; ++i) {
      // Only slots that reach a destination separation count: the empty
      // slots of a colour that paints every separation of its job hold "not
      // painted" too, and must not turn a knock-out into an overprint.
      const int to = map[i];
      if (to < 0 || to >= BaseColorList::kSeparationCount) continue;
      const uint16_t v = from[i];
      if (v <= BaseColorList::kFull16) {
        values[to] = v;
      } else if (v == BaseColorList::kNotPainted16) {
        notPainted = true;
      }
    }
    for (uint16_t& v : values) {
      if (v == BaseColorList::kUnset16) v = notPainted ? BaseColorList::kNotPainted16 : 0;
    }
  }
  if (!destination) return 0;
  return colnew(destination, values, true);
}
