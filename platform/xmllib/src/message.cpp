/*
 * Passes message texts to one process-wide handler, standard error by default. Installing null
 * restores that default, so gHandler is never null when Emit calls it.
 */
#include <xmllib/message.h>

#include <cstdio>

namespace Xml {

namespace {

void WriteToStandardError(const char* text) { std::fprintf(stderr, "%s\n", text); }

Message::Handler gHandler = &WriteToStandardError;

}  // namespace

Message::Handler Message::InstallMessageHandler(Handler handler) {
  Handler previous = gHandler;
  gHandler = handler != nullptr ? handler : &WriteToStandardError;
  return previous;
}

void Message::Emit(const char* text) {
  if (text != nullptr) {
    gHandler(text);
  }
}

}  // namespace Xml
