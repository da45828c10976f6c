#include <kernel/screening/screen_dictionary.h>

// Pending: the screening dictionaries of extended screens come with the
// screening database bridge; until then no separation has values.
bool GetScreenDictionaryValues(UIScreensDB& /*database*/, const jobstr* /*job*/, int /*slot*/,
                               const ExtVordoScreening& /*screening*/,
                               ScreeningDictionary& /*dictionary*/) {
  return false;
}
