#include <appcore/text_parameters.h>

#include <objectdb/units.h>

#include <algorithm>

namespace TivaneCore {

void texparres(int32_t* parameters) {
  if (!parameters) return;
  std::fill(parameters, parameters + kTextParameterCount, 0);
  parameters[kTextSize] = DefaultTextSize();
  parameters[kTextFont] = kTextDefaultFont;
}

int32_t DefaultTextSize() { return QorDB::getppi() * 12 / 72; }

}  // namespace TivaneCore
