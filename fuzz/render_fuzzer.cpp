// Fuzz target of the render path: any bytes opened as a job file and, when
// they open, the job's border rectangle rendered at 64 x 64 pixels through
// the process-colour converter (ripping placed job files for inputs whose
// size is a multiple of three) and the RGB preview converter (anti-aliased
// for inputs of odd size) must come back without a crash, a hang or a leak.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/cmyk_converter.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/rgb_converter.h>
#include <kernel/render/separation_table.h>
#include <kernel/render/show_message_exception.h>

#include <objectdb/list.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kRenderFuzzSize = 64;

void RenderFuzzReadEveryLine(SC::ConverterStream& stream) {
  std::vector<uint8_t> line(static_cast<std::size_t>(stream.GetPitch()));
  for (int y = 0; y < stream.GetHeight(); ++y) {
    if (line.empty() || !stream.GetLineInto(line.data())) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  static const FuzzSupport::ScratchFile scratch("render_fuzzer");
  if (!scratch.Fill(data, size)) return 0;

  jobstr* job = jobnew(false);
  if (job == nullptr) return 0;
  const std::unique_ptr<jobstr, void (*)(jobstr*)> closer(job, [](jobstr* j) { jobClose(j); });
  ReadOptions options;
  options.readBoxes = 1;
  options.keepLayers = 1;
  options.applyLayerFlags = 1;
  options.readPreferences = 1;
  options.readJobVersion = 1;
  if (filstr::OpenFile(job, QorSys::FileSpec(scratch.Path()), options, nullptr) != 0) return 0;

  QorSys::tn_rectangle<int> border{};
  borrec(job, border);
  const SC::SP<SC::SeparationTable> table =
      SC::SeparationTableJobFactory(job, SC::AllPassSeparationFilter(), false, false, true);
  if (table->GetChannelCount() <= 0) return 0;
  const QorSys::tn_rectangle<int> window{0, 0, kRenderFuzzSize, kRenderFuzzSize};
  try {
    const SC::SP<SC::Environment> environment =
        SC::EnvironmentFactory(job, border, kRenderFuzzSize, kRenderFuzzSize);
    const SC::SP<SC::Options> rip = SC::OptionsRipFactory();
    rip->Set("RipPlacedTivane", size % 3 == 0 ? 1 : 0);
    SC::SP<SC::ConverterStream> cmyk = SC::CmykConverterFactory(
        environment, table, window, jobGetSpahan(job), rip, SC::CacheObjectFactory(*job));
    RenderFuzzReadEveryLine(*cmyk);
    const SC::SP<SC::Options> preview = SC::OptionsPreviewFactory();
    preview->Set("UseAntiAliasing", size % 2 == 1 ? 1 : 0);
    SC::SP<SC::ConverterStream> rgb = SC::RgbConverterFactory(
        environment, table, window, jobGetSpahan(job), preview, SC::CacheObjectFactory(*job));
    RenderFuzzReadEveryLine(*rgb);
  } catch (const SC::ShowMessageException&) {
    // A render that shows a message and gives up is a clean end.
  } catch (const std::invalid_argument&) {
    // So is a render the factories refuse (a window too large).
  }
  return 0;
}
