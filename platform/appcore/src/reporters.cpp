/*
 * Keeps a process-wide table of error reporters under numeric ids, and logs that collect messages
 * under reporter names. The two meet in MessageLog::Report, which asks the function on top of the
 * log's routing stack for an id, looks it up in the table and files the message under that
 * reporter's UTF-8 name. When no reporter is found the message goes under the empty name, so it is
 * still kept. ScopedReporter pushes a routing function for its lifetime and pops it at the end.
 */
#include <appcore/reporters.h>

#include <syslib/text.h>

#include <algorithm>
#include <utility>

namespace TivaneCore {

// ---- Registered reporters --------------------------------------------------

namespace {

struct Registry {
  std::map<ReporterID, std::shared_ptr<ErrorReporter>> reporters;
  // Counts up only, also across RemoveAllRegisteredReporters, so an id from before the clearing
  // finds nothing instead of a later reporter.
  ReporterID nextID = 1;
};

// Built on the first call, so reporters can be registered while other statics are still being
// initialised.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

ErrorReporter::ErrorReporter() = default;
ErrorReporter::ErrorReporter(QorSys::Uni16String name) : mName(std::move(name)) {}
ErrorReporter::~ErrorReporter() = default;

void ErrorReporter::ReportError(int, const std::string&) {}

std::string ErrorReporter::GetNameAsUTF8() const { return QorSys::Uni16ToUTF8String(mName); }

ReporterID RegisterReporter(std::shared_ptr<ErrorReporter> reporter) {
  if (!reporter) {
    return kNoReporter;
  }
  Registry& registry = TheRegistry();
  ReporterID id = registry.nextID++;
  registry.reporters.emplace(id, std::move(reporter));
  return id;
}

ReporterID RegisterReporter(const QorSys::Uni16String& name) {
  return RegisterReporter(std::make_shared<ErrorReporter>(name));
}

std::shared_ptr<ErrorReporter> GetRegisteredReporter(ReporterID id) {
  const Registry& registry = TheRegistry();
  auto it = registry.reporters.find(id);
  // The caller shares ownership: the reporter it got outlives a clearing of the table.
  return it != registry.reporters.end() ? it->second : nullptr;
}

void RemoveAllRegisteredReporters() { TheRegistry().reporters.clear(); }

size_t RegisteredReporterCount() { return TheRegistry().reporters.size(); }

// ---- MessageLog ------------------------------------------------------------

MessageLog::Reporter::Reporter(std::string name) : mName(std::move(name)) {}

void MessageLog::Reporter::Add(int severity, std::string text) {
  mEntries.push_back(MessageLogEntry{severity, std::move(text)});
}

// The search starts at 0, so a reporter without entries gives 0; severities 1, 3 and 2 give 3.
int MessageLog::Reporter::MaxSeverity() const {
  int result = 0;
  for (const MessageLogEntry& entry : mEntries) {
    result = std::max(result, entry.severity);
  }
  return result;
}

MessageLog::MessageLog() = default;
MessageLog::~MessageLog() = default;

// Creates the reporter on first use. It is held by pointer, so the reference stays good while
// others are added, until Clear.
MessageLog::Reporter& MessageLog::GetReporter(const std::string& name) {
  auto it = mReporters.find(name);
  if (it == mReporters.end()) {
    it = mReporters.emplace(name, std::make_unique<Reporter>(name)).first;
  }
  return *it->second;
}

const MessageLog::Reporter* MessageLog::FindReporter(const std::string& name) const {
  auto it = mReporters.find(name);
  return it != mReporters.end() ? it->second.get() : nullptr;
}

std::vector<std::string> MessageLog::GetReporterNames() const {
  std::vector<std::string> names;
  names.reserve(mReporters.size());
  for (const auto& [name, reporter] : mReporters) {
    names.push_back(name);
  }
  return names;
}

void MessageLog::PushReporterIDFunction(ReporterIDFunction function) {
  mRouting.push_back(std::move(function));
}

void MessageLog::PopReporterIDFunction() {
  if (!mRouting.empty()) {
    mRouting.pop_back();
  }
}

void MessageLog::Report(int severity, std::string text) {
  std::string name;
  // Only the top function counts: when it is empty, those beneath it are not asked.
  if (!mRouting.empty() && mRouting.back()) {
    if (std::shared_ptr<ErrorReporter> reporter = GetRegisteredReporter(mRouting.back()())) {
      name = reporter->GetNameAsUTF8();
    }
  }
  GetReporter(name).Add(severity, std::move(text));
}

void MessageLog::ReportError(int severity, const std::string& text) { Report(severity, text); }

// The routing stack stays as it is, so a ScopedReporter still open pops its own function later.
void MessageLog::Clear() { mReporters.clear(); }

MessageLog::ScopedReporter::ScopedReporter(std::shared_ptr<MessageLog> log, ReporterID id)
    : mLog(std::move(log)) {
  if (mLog) {
    mLog->PushReporterIDFunction([id] { return id; });
  }
}

MessageLog::ScopedReporter::~ScopedReporter() {
  if (mLog) {
    // Pops whatever is on top, so scopes on one log must end in the reverse order of their start.
    mLog->PopReporterIDFunction();
  }
}

}  // namespace TivaneCore
