#include <kernel/screening/screens.h>

#include "kernel/screening/screening_p.h"

ScreensController& ScreensController::Instance() {
  static ScreensController* instance = new ScreensController();
  return *instance;
}

int ScreensController::GetScreenCount(const jobstr* job) const {
  const ScreenTable* table = GetScreenTable(job);
  return table ? static_cast<int>(table->screens.size()) : 0;
}

bool ScreensController::ScreenExists(const jobstr* job, int screen) const {
  return screen >= 0 && screen < GetScreenCount(job);
}

bool ScreensController::SelectObjects(jobstr* /*job*/, uint32_t /*screen*/) {
  // Pending: deselecting the spatial tree and marking the objects of the
  // screen come with the screen visitors.
  return false;
}

void ScreensController::Announce(uint32_t code, jobstr* job) {
  if (job) {
    const TivaneCore::JobEventParameter parameter(job);
    DispatchEvent(code, &parameter);
  } else {
    DispatchEvent(code, nullptr);
  }
}
