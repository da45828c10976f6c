#include <appcore/text_parameters.h>

#include <algorithm>

namespace TivaneCore {

void texparres(int32_t* parameters) {
  // Pending: the default font, size and paint of the text settings come with
  // the text layout of the application core; until then every code is 0.
  if (parameters) std::fill(parameters, parameters + kTextParameterCount, 0);
}

}  // namespace TivaneCore
