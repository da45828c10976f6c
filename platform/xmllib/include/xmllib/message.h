// Diagnostic messages of the XML layer (parse failures, data that did not
// validate). They go to one handler that the application installs.
#pragma once

#include <xmllib/xmllib_export.h>

namespace Xml {

class XMLLIB_API Message {
 public:
  using Handler = void (*)(const char* text);

  // Installs the handler of all later messages and returns the previous one.
  // Null restores the default handler, which writes each message as one line
  // to the standard error stream.
  static Handler InstallMessageHandler(Handler handler);
  // Hands `text` to the installed handler; null texts are ignored.
  static void Emit(const char* text);

  Message() = delete;
};

}  // namespace Xml
