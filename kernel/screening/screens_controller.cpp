/*
 * Answers questions about a job's screen table, turns a screen number into an object selection and
 * forwards job events. Screen numbers index the job's table from 0, and a job without a table
 * counts as having no screens.
 */
#include <kernel/screening/screens.h>

#include "kernel/screening/screening_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/screening/screen_visitors.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/visitor.h>

ScreensController& ScreensController::Instance() {
  // Allocated once and not deleted, so it stays usable while other statics are destroyed at exit.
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

bool ScreensController::SelectObjects(jobstr* job, uint32_t screen) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return false;
  // Clearing comes first, so the old selection does not mix with the new one; an emptied selection
  // counts as a change even when the screen matches nothing.
  const bool deselected = QorDB::deselectAll(tree) > 0;
  // Deleted, hidden and locked objects are not selected.
  constexpr int kScreenSelectSkip = static_cast<int>(QorDB::kPropDeleted | QorDB::kPropHidden |
                                                     QorDB::kPropLocked);
  TivaneLib::MarkObjectsWithScreenVisitor mark(job, static_cast<int>(screen),
                                               static_cast<int>(QorDB::kPropSelected),
                                               kScreenSelectSkip, 0, kScreenSelectSkip, 0);
  QorDB::AcceptVisitor(mark, tree);
  return deselected || mark.ObjectsMarked();
}

void ScreensController::Announce(uint32_t code, jobstr* job) {
  if (job) {
    const TivaneCore::JobEventParameter parameter(job);
    DispatchEvent(code, &parameter);
  } else {
    DispatchEvent(code, nullptr);
  }
}
