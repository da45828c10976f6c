// The flattener's colour engine: a converter implementation and the state of
// its run, shared by pointer between the parts of one flattening (the paint
// blender, the scan-line colour manager and the flattener's stages).
#pragma once

#include <kernel/kernel_export.h>
#include <kernel/separation/cm_converter.h>

#include <memory>

namespace CM {

class KERNEL_API Engine {
 public:
  Engine(std::unique_ptr<ConverterImpl> impl, std::unique_ptr<ConverterState> state)
      : mImpl(std::move(impl)), mState(std::move(state)) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  ConverterImpl* GetConverterImpl() const { return mImpl.get(); }
  ConverterState* GetConverterState() const { return mState.get(); }
  // The CMYK-to-CMYK link of the run; may be empty.
  std::shared_ptr<QorGen::colsynlnk> GetColorLink() const {
    return mImpl ? mImpl->GetSettings().link : nullptr;
  }
  // Spot inks are folded into the process inks: converted lines hold the
  // four process channels only.
  bool IsCmykOnly() const { return mImpl && mImpl->GetSettings().foldSpotInks; }

 private:
  std::unique_ptr<ConverterImpl> mImpl;
  std::unique_ptr<ConverterState> mState;
};

}  // namespace CM
