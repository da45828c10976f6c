#include "kernel/paint/paint_p.h"

#include "kernel/creator/cad_data_p.h"
#include "kernel/separation/separation_p.h"

void paiini() {
  // Pending: the default group paint, the paint table with its job-event
  // handler and the start-up of screens, pictures and patterns come with the
  // paint module; separations and the CAD controller are set up here.
  sepini();
  TivaneLib::CADController::Instance().Initialize();
}
