// Fuzz target of the CT file reader and converter. Input: a mode byte, a
// fill byte, then the info stream. The file is the stream in block 2 followed
// by up to three tile blocks filled from the fill byte. The mode chooses the
// tile width read (bit 0: 256, else 128), the low-resolution flag (bit 1),
// the tile blocks (bits 2 and 3) and a dump instead of a conversion (bit 4).
// Whatever the bytes, the header read, the conversion to the other width and
// the dump must come back without a crash, a hang or a leak.

#include "fuzz/contone_fuzz_input.h"

#include <kernel/contone/ct_file.h>

#include <genlib/message.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/file_spec.h>

#include <cstdint>

namespace {

class ContoneCtSink : public QorGen::MessageSink {
 public:
  void Show(const QorGen::MessageRecord&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ContoneCtSink sink;
  QorGen::SetMessageSink(&sink);
  if (size < 2 || size > 70000) return 0;
  static ContoneFuzz::InputFile input("contone_ct_fuzzer");
  static const ContoneFuzz::InputFile text("contone_ct_fuzzer_dump");
  const uint8_t mode = data[0];
  const uint8_t fill = data[1];
  const int width = mode & 1 ? 256 : 128;
  const bool low = mode & 2;
  const int tiles = (mode >> 2) & 3;
  const size_t block = static_cast<size_t>(width) * static_cast<size_t>(width);
  if (!input.Write(data + 2, size - 2, tiles, block, fill)) return 0;
  QorSys::fil source;
  QorSys::filref ref;
  QorSys::filrefnew(&ref, input.Path().c_str());
  if (QorSys::filope(&source, nullptr, ref) != 0) return 0;
  if (mode & 0x10) {
    QorSys::fil out;
    QorSys::filref textRef;
    QorSys::filrefnew(&textRef, text.Path().c_str());
    if (QorSys::filsav(&out, nullptr, textRef, 0) == 0) {
      ctdumpfile(&out, &source, width, low);
      out.Discard();
    }
  } else {
    QorSys::fil target;
    ctconvertfile(&source, &target, width, width == 128 ? 256 : 128, low);
    target.Discard();
  }
  return 0;
}
