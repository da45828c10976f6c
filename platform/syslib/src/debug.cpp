#include <syslib/debug.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace QorSys {
namespace {

constexpr size_t kMaxDebugLength = 64 * 1024;

// Debug lines may come from worker threads of the file layer as well as from
// the host's thread, so the sink is guarded; it is called outside the lock.
struct SinkSlot {
  std::mutex mutex;
  DebugSink sink;
};

SinkSlot& Slot() {
  static SinkSlot slot;
  return slot;
}

DebugSink CurrentSink() {
  SinkSlot& slot = Slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  return slot.sink;
}

// Without a sink installed, debug builds write the lines to standard error;
// release builds drop them, so a host's users never see developer traces.
void WriteToStandardError(std::string_view line) {
#ifdef NDEBUG
  static_cast<void>(line);
#else
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
#endif
}

void Emit(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  // A copy, so that a sink may replace itself while it runs.
  const DebugSink sink = CurrentSink();
  if (sink) {
    sink(line);
  } else {
    WriteToStandardError(line);
  }
}

}  // namespace

void debug(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  char small[512];
  const int needed = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (needed < 0) {
    va_end(copy);
    Emit(format);  // a format the C library rejects is shown as it is
    return;
  }
  if (static_cast<size_t>(needed) < sizeof small) {
    va_end(copy);
    Emit(std::string_view(small, static_cast<size_t>(needed)));
    return;
  }
  const size_t length = std::min(static_cast<size_t>(needed), kMaxDebugLength);
  std::vector<char> large(length + 1);
  std::vsnprintf(large.data(), large.size(), format, copy);
  va_end(copy);
  Emit(std::string_view(large.data(), length));
}

void debugstring(const char* text) {
  if (!text) return;
  Emit(text);
}

DebugSink SetDebugSink(DebugSink sink) {
  SinkSlot& slot = Slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  return std::exchange(slot.sink, std::move(sink));
}

}  // namespace QorSys
