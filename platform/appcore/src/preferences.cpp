#include <appcore/preferences.h>

#include <sysio/fil.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace TivaneCore {

namespace {

struct Registration {
  const QorGen::PreferenceEntry* table = nullptr;  // identifies the registration; not read again
  std::vector<QorGen::PreferenceEntry> rows;
  std::function<void(jobstr*)> jobFunction;
  int flags = 0;
};

std::vector<Registration>& Registrations() {
  static std::vector<Registration> registrations;
  return registrations;
}

// The callback of the first registered row with `id`, null when none has one.
QorGen::PreferenceCallback FindCallback(int32_t id) {
  for (const Registration& registration : Registrations()) {
    for (const QorGen::PreferenceEntry& row : registration.rows) {
      if (row.id == id) return row.callback;
    }
  }
  return nullptr;
}

void CallJobFunctions(jobstr* job) {
  // A copy: a job function may register or remove tables.
  std::vector<std::function<void(jobstr*)>> functions;
  for (const Registration& registration : Registrations()) {
    if (registration.jobFunction) functions.push_back(registration.jobFunction);
  }
  for (const auto& function : functions) {
    function(job);
  }
}

// Section header: marker and length.
constexpr long kSectionHeaderBytes = 2 + 4;

// A preferences block whose layout is damaged is a damaged job file.
constexpr int kFilErrDamagedPreferences = QorSys::kFilErrDamagedJob;

}  // namespace

void prfset(const QorGen::PreferenceEntry* table, int count,
            std::function<void(jobstr*)> jobFunction, int flags) {
  if (table == nullptr) return;
  Registration registration;
  registration.table = table;
  for (int i = 0; count <= 0 || i < count; ++i) {
    if (table[i].id == 0) break;
    registration.rows.push_back(table[i]);
  }
  registration.jobFunction = std::move(jobFunction);
  registration.flags = flags;

  std::vector<Registration>& registrations = Registrations();
  auto it = std::find_if(registrations.begin(), registrations.end(),
                         [table](const Registration& r) { return r.table == table; });
  if (it != registrations.end()) {
    *it = std::move(registration);
  } else {
    registrations.push_back(std::move(registration));
  }
}

void RemovePreferenceTable(const QorGen::PreferenceEntry* table) {
  std::vector<Registration>& registrations = Registrations();
  registrations.erase(std::remove_if(registrations.begin(), registrations.end(),
                                     [table](const Registration& r) { return r.table == table; }),
                      registrations.end());
}

int GetPreferenceTableCount() { return static_cast<int>(Registrations().size()); }

void WriteAllPreferences(QorSys::fil* file, const prfpartyp& context,
                         const std::vector<int>& setIds) {
  const long lengthToken = QorSys::filwripos(file);
  if (std::find(setIds.begin(), setIds.end(), kJobPreferenceSet) != setIds.end()) {
    // The callbacks get a context of their own: they take it by reference.
    prfpartyp callbackContext = context;
    std::vector<QorGen::PreferenceEntry> rows;
    for (const Registration& registration : Registrations()) {
      rows.insert(rows.end(), registration.rows.begin(), registration.rows.end());
    }
    for (const QorGen::PreferenceEntry& row : rows) {
      if (row.callback == nullptr) continue;
      QorSys::FilWrite32(file, row.id);
      const long sectionStart = QorSys::filpos(file);
      row.callback(file, 0, 0, callbackContext);
      if (QorSys::filpos(file) == sectionStart) {
        QorSys::FilWrite16(file, kPreferenceSectionMarker);
        QorSys::FilWrite32(file, 0);
      }
    }
  }
  QorSys::FilWrite32(file, 0);
  QorSys::filwrilen(file, lengthToken);
}

void ReadAllPreferences(QorSys::fil* file, prfpartyp& context) {
  // The block ends where the file ends or at the read limit in force (the
  // job-file reader sets it at the end of the preferences block).
  const long size = std::min(QorSys::filgeteof(file), QorSys::filreadlimit(file));
  const auto damaged = [file] { QorSys::RaiseFileError(file, kFilErrDamagedPreferences); };
  // Every turn moves on by at least an id and a section header, so the loop
  // ends at the end of the block at the latest.
  for (;;) {
    const long idPosition = QorSys::filpos(file);
    if (size - idPosition < 4) return damaged();  // no closing 0
    const int32_t id = QorSys::FilRead32(file);
    if (id == 0) return;
    const long contentStart = idPosition + 4 + kSectionHeaderBytes;
    if (size < contentStart) return damaged();
    if (QorSys::FilRead16(file) != kPreferenceSectionMarker) return damaged();
    const uint32_t length = static_cast<uint32_t>(QorSys::FilRead32(file));
    if (length > static_cast<uint32_t>(std::numeric_limits<int>::max()) ||
        static_cast<long>(length) > size - contentStart) {
      // A section that runs past its block would hand the next block's
      // bytes to the section's reader.
      return damaged();
    }
    if (QorGen::PreferenceCallback callback = FindCallback(id)) {
      callback(file, 1, static_cast<int>(length), context);
    }
    if (QorSys::filpos(file, contentStart + static_cast<long>(length)) != 0) return;
  }
}

namespace Legacy {

Preferences::Preferences() = default;
Preferences::~Preferences() = default;

Preferences& Preferences::Instance() {
  static Preferences instance;
  return instance;
}

void Preferences::BeforeSave(jobstr* job) { CallJobFunctions(job); }

void Preferences::AfterLoad(jobstr* job) { CallJobFunctions(job); }

}  // namespace Legacy
}  // namespace TivaneCore
