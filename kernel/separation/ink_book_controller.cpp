#include "kernel/separation/ink_book_controller_p.h"

namespace TivaneLib {

YelkInkBookController& YelkInkBookController::Instance() {
  static YelkInkBookController controller;
  return controller;
}

YelkInkBookController::YelkInkBookController() = default;
YelkInkBookController::~YelkInkBookController() = default;

std::string YelkInkBookController::FindInkBookForSeparation(const std::string& /*name*/) const {
  return {};
}

std::string YelkInkBookController::FindInkBookForSeparation(int /*slot*/) const { return {}; }

void YelkInkBookController::UpdateInkBookListForSeparation(jobstr* /*job*/, int /*slot*/,
                                                           bool /*report*/) {}

bool YelkInkBookController::RefreshSeparationInfoFromColorEngine(Separation& /*separation*/) {
  return false;
}

}  // namespace TivaneLib
