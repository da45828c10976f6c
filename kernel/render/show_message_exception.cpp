#include <kernel/render/show_message_exception.h>

#include <genlib/message.h>
#include <syslib/localization.h>
#include <syslib/text.h>

namespace SC {

namespace {

// Shows the text as a warning that goes away by itself, and gives it back
// in UTF-8 for the exception.
std::string Shown(const QorSys::Uni16String& text) {
  QorGen::ShowInfoMessage(text, 3, 1);
  return QorSys::Uni16ToUTF8String(text);
}

}  // namespace

ShowMessageException::ShowMessageException(const char* key)
    : std::logic_error(
          Shown(QorSys::Localization::GetString(key, kScanConverterDictionary, ""))) {}

ShowMessageException::ShowMessageException(const QorSys::Uni16String& text)
    : std::logic_error(Shown(text)) {}

ShowMessageException::~ShowMessageException() = default;

}  // namespace SC
