// Internals of library start-up and shutdown.
#pragma once

#include <functional>
#include <span>
#include <string_view>

namespace TivaneLib::Startup {

struct Step {
  std::string_view name;
  void (*run)();
};

// The initialisers TivaneLibInitialize calls, in their order.
std::span<const Step> InitializationSteps();
// The finalisers TivaneLibFinalize calls, in their order.
std::span<const Step> FinalizationSteps();

// Called with the name of each step just before it runs; for diagnostics of
// the start-up order (empty: nothing is called).
void SetStepObserver(std::function<void(std::string_view)> observer);

}  // namespace TivaneLib::Startup
