// Error reporting of processing scopes.
//
// Error reporters are registered process-wide and answered by an id; a
// processing scope registers one named after its action and routes the errors
// reported while it runs to it. Each job has a MessageLog (itself an error
// reporter) that collects the reported errors by reporter name.
#pragma once

#include <appcore/appcore_export.h>
#include <syslib/uni16.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TivaneCore {

// The id of a registered reporter; 0 is "no reporter".
using ReporterID = unsigned long;
inline constexpr ReporterID kNoReporter = 0;

// A destination for reported errors, with a name (empty for none).
class TIVANECORE_API ErrorReporter {
 public:
  ErrorReporter();
  explicit ErrorReporter(QorSys::Uni16String name);
  ErrorReporter(const ErrorReporter&) = delete;
  ErrorReporter& operator=(const ErrorReporter&) = delete;
  virtual ~ErrorReporter();

  const QorSys::Uni16String& GetName() const { return mName; }
  std::string GetNameAsUTF8() const;

  // Receives one reported error (UTF-8). The base keeps nothing.
  virtual void ReportError(int severity, const std::string& text);

 private:
  QorSys::Uni16String mName;
};

// Registers a reporter and returns its id (ids count up from 1 and are not
// reused); a null reporter gives kNoReporter.
TIVANECORE_API ReporterID RegisterReporter(std::shared_ptr<ErrorReporter> reporter);
// Registers a new reporter named `name`.
TIVANECORE_API ReporterID RegisterReporter(const QorSys::Uni16String& name);
// The registered reporter with `id`; null when there is none.
TIVANECORE_API std::shared_ptr<ErrorReporter> GetRegisteredReporter(ReporterID id);
// Forgets every registered reporter (when the last job closes).
TIVANECORE_API void RemoveAllRegisteredReporters();
TIVANECORE_API size_t RegisteredReporterCount();

struct MessageLogEntry {
  int severity = 0;  // 1 progress and trace, 2 information, 3 warning, 4 error
  std::string text;  // UTF-8
};

// The errors reported during the work on one job, collected by reporter name.
class TIVANECORE_API MessageLog : public ErrorReporter {
 public:
  // The entries of one named reporter, in the order they were reported.
  class TIVANECORE_API Reporter {
   public:
    explicit Reporter(std::string name);
    const std::string& GetName() const { return mName; }
    void Add(int severity, std::string text);
    const std::vector<MessageLogEntry>& GetEntries() const { return mEntries; }
    size_t Count() const { return mEntries.size(); }
    // The highest severity reported, 0 when empty.
    int MaxSeverity() const;
    void Clear() { mEntries.clear(); }

   private:
    std::string mName;
    std::vector<MessageLogEntry> mEntries;
  };

  // Answers the id of the reporter that receives reports for the moment.
  using ReporterIDFunction = std::function<ReporterID()>;

  MessageLog();
  ~MessageLog() override;

  // The reporter named `name` (UTF-8), made on first use. The reference stays
  // valid until Clear() or the log is destroyed.
  Reporter& GetReporter(const std::string& name);
  // The reporter named `name`, null when nothing was reported to it.
  const Reporter* FindReporter(const std::string& name) const;
  std::vector<std::string> GetReporterNames() const;

  // Routing: reports go to the registered reporter whose id the innermost
  // routing function answers. With no routing, or an id that names no
  // registered reporter, they go to the reporter with the empty name.
  void PushReporterIDFunction(ReporterIDFunction function);
  void PopReporterIDFunction();
  // Adds an entry to the reporter chosen by the routing above.
  void Report(int severity, std::string text);
  void ReportError(int severity, const std::string& text) override;

  // Forgets all reporters and their entries (not the routing).
  void Clear();

  // Routes the reports of a log to a fixed reporter for the life of the scope.
  class TIVANECORE_API ScopedReporter {
   public:
    ScopedReporter(std::shared_ptr<MessageLog> log, ReporterID id);
    ScopedReporter(const ScopedReporter&) = delete;
    ScopedReporter& operator=(const ScopedReporter&) = delete;
    ~ScopedReporter();

   private:
    std::shared_ptr<MessageLog> mLog;
  };

 private:
  std::map<std::string, std::unique_ptr<Reporter>, std::less<>> mReporters;
  std::vector<ReporterIDFunction> mRouting;
};

}  // namespace TivaneCore
