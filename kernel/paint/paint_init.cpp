#include "kernel/paint/paint_p.h"

#include "kernel/creator/cad_data_p.h"

void paiini() {
  // Pending: the paint table and its job-event handler, the default group
  // paint and the start-up of separations, screens, pictures and patterns
  // come with the paint module; only the CAD controller is set up here.
  TivaneLib::CADController::Instance().Initialize();
}
