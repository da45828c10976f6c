// Fuzz target of the XMP packet: the bytes are the content of block 39, read
// as the job-file reader does (text to the first NUL, inks, external picture
// paths); a packet that parses is then merged into the packet a composer
// made of a small job, whose lists are read, and that packet is serialised
// and read back; the screens of its inks are made in a job, and it is merged
// as a placed file's packet through a composer. Whatever the bytes, nothing
// may crash, hang or leak.

#include "fuzz/kernel_start.h"

#include <kernel/job/jobstr.h>
#include <kernel/output/xmp_composer.h>
#include <kernel/output/xmp_packet_services.h>
#include <kernel/separation/separation_edit.h>

#include <xmptoolkit/xmplib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The packet of a small job, made once: the packet the input merges into.
const std::string& XmpFuzzJobPacket() {
  static const std::string packet = [] {
    FuzzSupport::StartKernelQuietly();
    jobstr* job = jobnew(false);
    std::string text;
    if (job) {
      TivaneLib::AddSeparation(job, "Cyan", 15.0F, 100, 0, 0, 0);
      TivaneLib::AddSeparation(job, "PANTONE 185 C", 45.0F, 0, 100, 80, 0);
      TivaneLib::XMPComposer composer(job, QorSys::FileSpec("/tmp/xmp-fuzz.job"), true, true,
                                      false);
      if (const std::string* built = composer.GetXMPData()) text = *built;
    }
    return text;
  }();
  return packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string& jobPacket = XmpFuzzJobPacket();
  const std::string block(reinterpret_cast<const char*>(data), size);
  std::vector<XMPlInk> inks;
  std::vector<std::string> pictures;
  if (!TivaneLib::ReadXmpPacket(block, inks, pictures)) return 0;
  for (const XMPlInk& ink : inks) {
    std::string name;
    TivaneLib::ConvertXMPInkNameToTivaneSeparationName(ink, name);
  }
  const std::string text = block.substr(0, block.find('\0'));
  XMPlib xmp;
  if (!xmp.SetXML(jobPacket)) return 0;
  xmp.MergeXML(text, true);
  XMPlImposition imposition;
  xmp.GetImposition(imposition);
  std::vector<XMPlPagRange> ranges;
  xmp.GetPagRanges(ranges);
  std::vector<XMPlBarcode> barcodes;
  xmp.GetBarcodes(barcodes);
  XMPlib back;
  if (back.SetXML(xmp.GetXMLPacket(false, 0))) back.GetInks(inks);
  // The screens of the packet's inks, in a job renewed every 256 inputs so
  // that its screen list stays small.
  static jobstr* screenJob = nullptr;
  static int screenUses = 0;
  if (screenJob && ++screenUses % 256 == 0) {
    jobClose(screenJob);
    screenJob = nullptr;
  }
  if (!screenJob && (screenJob = jobnew(false)) != nullptr) {
    TivaneLib::AddSeparation(screenJob, "Cyan", 15.0F, 100, 0, 0, 0);
    TivaneLib::AddSeparation(screenJob, "PANTONE 185 C", 45.0F, 0, 100, 80, 0);
  }
  if (screenJob) {
    TivaneLib::RetrieveScreensFromXMP(screenJob, text);
    // The packet as a placed file's, merged through a composer of the job:
    // references rewritten, inks taken over.
    TivaneLib::XMPComposer composer(screenJob, QorSys::FileSpec("/tmp/xmp-fuzz-out.pdf"), false,
                                    false, false);
    composer.MergePlacedPacket(text, QorSys::FileSpec("/tmp/xmp-fuzz-placed.pdf"), (size & 1) != 0);
  }
  return 0;
}
