// The application core's log: lines of text about what the library does,
// kept while logging is switched on (off at start). The host reads them or
// has them handed to a sink as they come.
#pragma once

#include <appcore/appcore_export.h>

#include <functional>
#include <string>
#include <vector>

namespace TivaneCore {

class TIVANECORE_API Logger {
 public:
  using Sink = std::function<void(const std::string& line)>;

  static Logger& Instance();

  bool IsLoggingEnabled() const { return mEnabled; }
  void EnableLogging(bool enabled) { mEnabled = enabled; }
  // Adds a UTF-8 line when logging is on (nothing otherwise) and hands it to
  // the sink, if one is set.
  void Add(const std::string& line);
  const std::vector<std::string>& GetLines() const { return mLines; }
  void Clear() { mLines.clear(); }
  // An empty function removes the sink.
  void SetSink(Sink sink) { mSink = std::move(sink); }

 private:
  Logger() = default;
  bool mEnabled = false;
  std::vector<std::string> mLines;
  Sink mSink;
};

}  // namespace TivaneCore
