// The exception that carries a localised user message out of the render
// engine. Making one shows its text at once as a warning.
#pragma once

#include <kernel/kernel_export.h>

#include <syslib/uni16.h>

#include <stdexcept>

namespace SC {

// The dictionary of the render engine's messages.
inline constexpr const char* kScanConverterDictionary = "TivaneScanConverter";

class KERNEL_API ShowMessageException : public std::logic_error {
 public:
  // From a message key of the dictionary.
  explicit ShowMessageException(const char* key);
  // From an already localised text.
  explicit ShowMessageException(const QorSys::Uni16String& text);
  ~ShowMessageException() override;
};

}  // namespace SC
