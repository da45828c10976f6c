/*
 * Keeps the process-wide units-per-inch setting, does the one-time start of the library, and
 * checks rectangles against the coordinate limit.
 */
#include <objectdb/units.h>

#include <objectdb/list_stack.h>
#include <platform/objectdb/src/list_stack_p.h>

#include <stdexcept>

namespace QorDB {

namespace {

int gUnitsPerInch = kDefaultUnitsPerInch;
bool gStarted = false;

}  // namespace

void objini() {
  if (gStarted) return;
  gStarted = true;
  // The default stack goes in only if lissta(nullptr) returns null, so a stack set earlier stays.
  if (lissta(nullptr) == nullptr) lissta(detail::DefaultListStack());
}

int getppi() { return gUnitsPerInch; }

void setppi(int ppi) {
  // Refused before the store, so the old value survives a throw.
  if (ppi <= 0) throw std::invalid_argument("objectdb: units per inch must be positive");
  gUnitsPerInch = ppi;
}

bool areBoundsLegal(const QorSys::tn_rectangle<int>& box) {
  return areBoundsLegal(box.top, box.left, box.bottom, box.right);
}

// The limits themselves are legal, and so are empty boxes: top 5 with bottom 5 passes, top 6 with
// bottom 5 does not.
bool areBoundsLegal(int top, int left, int bottom, int right) {
  auto inside = [](int value) { return value >= -kJobLimit && value <= kJobLimit; };
  return top <= bottom && left <= right && inside(top) && inside(left) && inside(bottom) &&
         inside(right);
}

}  // namespace QorDB
