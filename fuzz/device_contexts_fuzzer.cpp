// Fuzz target of the device list ("DeviceContexts.txt"): the bytes are the
// file, read line by line by the system layer's text reader with the list's
// line limit and parsed as device lines, as loading the list does. Whatever
// the bytes, nothing may crash, hang or leak; every line read is at most the
// limit, and every resolution kept is finite.

#include <kernel/output/devices.h>

#include <syslib/file_io.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The fuzzer's bytes as the text reader's source, handed out in small and
// uneven pieces so that line ends fall across reads.
class BytesSource : public QorSys::FileIOBase {
 public:
  BytesSource(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

 protected:
  int64_t ReadTextBytes(void* buffer, size_t size) override {
    const size_t piece = 1 + (mPosition * 7 + 3) % 61;
    const size_t count = std::min({size, piece, mSize - mPosition});
    if (count > 0) std::memcpy(buffer, mData + mPosition, count);
    mPosition += count;
    return static_cast<int64_t>(count);
  }

 private:
  const uint8_t* mData;
  size_t mSize;
  size_t mPosition = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BytesSource source(data, size);
  std::string line;
  DeviceInfo device;
  std::vector<DeviceInfo> list;
  for (;;) {
    const int status = source.Read8BitTextLine(line, kDeviceLineLimit);
    if (status == QorSys::FileIOBase::kNoLine) break;
    if (line.size() > kDeviceLineLimit) std::abort();
    if (status != QorSys::FileIOBase::kLine || line.empty()) continue;
    if (!ParseDeviceLine(line, device)) continue;
    for (double resolution : device.resolutions) {
      if (!std::isfinite(resolution)) std::abort();
    }
    list.push_back(device);
  }
  if (!source.IsAtEndOfText()) std::abort();
  return 0;
}
