#include <appcore/logger.h>

namespace TivaneCore {

Logger& Logger::Instance() {
  // Never destroyed: lines may still be added while the process exits.
  static auto* logger = new Logger();
  return *logger;
}

void Logger::Add(const std::string& line) {
  if (!mEnabled) return;
  mLines.push_back(line);
  if (mSink) mSink(line);
}

}  // namespace TivaneCore
