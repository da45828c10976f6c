/*
 * Records which separation of a job is output on which, as tables of named entries that each list
 * their targets. One remapper, seppdftyp, works on such a table directly; seppstyp keeps a matrix
 * and flags by job slot, from which MatrixToTable builds the table and into which TableToMatrix
 * reads it back. Entries and job separations are matched by name, so a table index and a job slot
 * are different numbers. seppsini hooks up the events: job events create and fill the remappers,
 * separation events keep them in step.
 */
#include <kernel/picture/separation_remapping.h>

#include <kernel/job/jobstr.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_usage.h>
#include <kernel/separation/separations_controller.h>

#include <genlib/event.h>
#include <syslib/text.h>

#include <algorithm>
#include <vector>

namespace {

// The order is tied to Component: name k here belongs to the ink that Component returns for k.
const char* const kRemappingProcessNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};

// The process composite, shared by every table.
SepData& Composite() {
  // It belongs to no table, so clear never deletes it, but getSepData hands out this very object.
  // A change made through one table would show in all of them, which is why the remappers test for
  // it before they write.
  static SepData composite("CMYK", Cmyk{}, true, false, true, false);
  return composite;
}

bool SameName(const std::string& a, const std::string& b) {
  return QorSys::strcomign(a.c_str(), b.c_str()) == 0;
}

Cmyk CmykOf(const jobstr* job, int separation) {
  int c = 0, m = 0, y = 0, k = 0;
  sepcmyk(job, separation, c, m, y, k);
  return {static_cast<uint8_t>(c), static_cast<uint8_t>(m), static_cast<uint8_t>(y),
          static_cast<uint8_t>(k)};
}

uint8_t Component(const Cmyk& color, int index) {
  switch (index) {
    case 0:
      return color.cyan;
    case 1:
      return color.magenta;
    case 2:
      return color.yellow;
    default:
      return color.black;
  }
}

// The job's separations in display order, free slots skipped.
std::vector<int> SeparationsOf(const jobstr* job) {
  // Looks at all positions, so a gap does not end the list.
  std::vector<int> slots;
  for (int p = 0; p < kSepMapSlots; ++p) {
    const int slot = sepsoruse(job, p, true);
    if (slot >= 0 && slot < kSepMapSlots) slots.push_back(slot);
  }
  return slots;
}

// The separations at the display positions below `sepfrejob`.
std::vector<int> ByDisplayPosition(const jobstr* job) {
  std::vector<int> slots;
  const int count = std::min(sepfrejob(job), kSepMapSlots);
  for (int p = 0; p < count; ++p) {
    const int slot = sepsor(job, p);
    // An unusable slot stays in the list as -1, unlike in SeparationsOf, so callers must test for
    // it.
    slots.push_back(slot >= 0 && slot < kSepMapSlots ? slot : -1);
  }
  return slots;
}

bool RemappingValidSlot(int separation) { return separation >= 0 && separation < kSepMapSlots; }

}  // namespace

// ---- SepData ---------------------------------------------------------------------------

SepData::SepData(const std::string& name, const Cmyk& color, bool own, bool user, bool print,
                 bool show)
    : mName(name), mColor(color), mOwn(own), mUser(user), mPrint(print), mShow(show) {}

SepData::SepData(const SepData& other)
    : mName(other.mName),
      mColor(other.mColor),
      mOwn(other.mOwn),
      mUser(other.mUser),
      mPrint(other.mPrint),
      mShow(other.mShow) {
  CopyTargets(other);
}

SepData& SepData::operator=(const SepData& other) {
  if (this == &other) return *this;
  // The old targets go first, because CopyTargets writes from the head of the list and would lose
  // them.
  unMapAll();
  mName = other.mName;
  mColor = other.mColor;
  mOwn = other.mOwn;
  mUser = other.mUser;
  mPrint = other.mPrint;
  mShow = other.mShow;
  CopyTargets(other);
  return *this;
}

SepData::~SepData() { unMapAll(); }

void SepData::CopyTargets(const SepData& other) {
  // Appends through a pointer to the last link, so the copy keeps the order of the targets, which
  // operator== compares.
  SepMapTo** tail = &mTargets;
  for (const SepMapTo* node = other.mTargets; node; node = node->next) {
    *tail = new SepMapTo{node->target, nullptr};
    tail = &(*tail)->next;
  }
}

// New targets go to the front, and a target is never entered twice. After mapTo(1) and mapTo(2)
// the list reads 2, 1.
void SepData::mapTo(int target) {
  if (isMappedTo(target)) return;
  mTargets = new SepMapTo{target, mTargets};
}

bool SepData::isMappedTo(int target) const {
  for (const SepMapTo* node = mTargets; node; node = node->next) {
    if (node->target == target) return true;
  }
  return false;
}

void SepData::unMap(int target) {
  // Walks the links rather than the nodes, so removing the first node needs no special case. One
  // removal is enough, as mapTo admits no duplicates.
  for (SepMapTo** link = &mTargets; *link; link = &(*link)->next) {
    if ((*link)->target == target) {
      SepMapTo* gone = *link;
      *link = gone->next;
      delete gone;
      return;
    }
  }
}

void SepData::unMapAll() {
  while (mTargets) {
    SepMapTo* gone = mTargets;
    mTargets = gone->next;
    delete gone;
  }
}

std::vector<int> SepData::Targets() const {
  std::vector<int> targets;
  for (const SepMapTo* node = mTargets; node; node = node->next) targets.push_back(node->target);
  return targets;
}

// The order of the targets counts: two entries mapped to the same separations in a different order
// are unequal.
bool SepData::operator==(const SepData& other) const {
  return SameName(mName, other.mName) && mColor == other.mColor && mOwn == other.mOwn &&
         mUser == other.mUser && mPrint == other.mPrint && mShow == other.mShow &&
         Targets() == other.Targets();
}

// ---- SepMapTable -----------------------------------------------------------------------

SepMapTable::SepMapTable() = default;

// Entries are copied one by one to the same index, so the target numbers stay right in the copy.
SepMapTable::SepMapTable(const SepMapTable& other) {
  for (int i = 0; i < kSepMapSlots; ++i) {
    if (other.mEntries[i]) mEntries[i] = new SepData(*other.mEntries[i]);
  }
}

SepMapTable& SepMapTable::operator=(const SepMapTable& other) {
  if (this == &other) return *this;
  clear();
  for (int i = 0; i < kSepMapSlots; ++i) {
    if (other.mEntries[i]) mEntries[i] = new SepData(*other.mEntries[i]);
  }
  return *this;
}

SepMapTable::~SepMapTable() { clear(); }

bool SepMapTable::operator==(const SepMapTable& other) const {
  for (int i = 0; i < kSepMapSlots; ++i) {
    const SepData* a = mEntries[i];
    const SepData* b = other.mEntries[i];
    if (!a != !b) return false;
    if (a && !(*a == *b)) return false;
  }
  return true;
}

void SepMapTable::clear() {
  for (SepData*& entry : mEntries) {
    delete entry;
    entry = nullptr;
  }
}

// Entries of this kind without targets stay, and so do all others. MatrixToTable calls it so that
// the mapped ones are made afresh.
void SepMapTable::clearMappedTivaneSeps() {
  for (SepData*& entry : mEntries) {
    if (entry && entry->isTivane() && entry->getFirstInList()) {
      delete entry;
      entry = nullptr;
    }
  }
}

int SepMapTable::getTableIndex(const std::string& name) const {
  // The loop includes the composite, so "CMYK" gives kSepMapComposite unless a real entry, tried
  // earlier, has that name. Callers that delete or rename must therefore also test the index
  // against kSepMapSlots.
  for (int i = 0; i <= kSepMapComposite; ++i) {
    const SepData* entry = getSepData(i);
    if (entry && SameName(entry->getName(), name)) return i;
  }
  return -1;
}

// Takes the lowest free slot and returns -1 when the table is full. It does not look for an entry
// of the same name; EntryOf does that before calling.
int SepMapTable::addSeparation(const std::string& name, const Cmyk& color, bool own, bool user,
                               bool print, bool show) {
  for (int i = 0; i < kSepMapSlots; ++i) {
    if (!mEntries[i]) {
      mEntries[i] = new SepData(name, color, own, user, print, show);
      return i;
    }
  }
  return -1;
}

void SepMapTable::deleteSep(int index) {
  if (index < 0 || index >= kSepMapSlots || !mEntries[index]) return;
  // Links to the slot are removed first. Otherwise the next separation put into it would inherit
  // them.
  for (SepData* entry : mEntries) {
    if (entry) entry->unMap(index);
  }
  delete mEntries[index];
  mEntries[index] = nullptr;
}

// Answers null for an index out of range, so the -1 of a failed getTableIndex can be passed
// straight in.
SepData* SepMapTable::getSepData(int index) const {
  if (index < 0 || index > kSepMapComposite) return nullptr;
  return index == kSepMapComposite ? &Composite() : mEntries[index];
}

void SepMapTable::deleteUnUsed() {
  for (int i = 0; i < kSepMapSlots; ++i) {
    SepData* entry = mEntries[i];
    if (!entry || entry->isTivane() || entry->isShow()) continue;
    // Dropped before the test, so that an entry mapped to itself does not count as used. An entry
    // that another one still maps to stays, but without targets.
    entry->unMapAll();
    if (!isMappedSep(i)) {
      delete entry;
      mEntries[i] = nullptr;
    }
  }
}

bool SepMapTable::isMappedSep(int index) const {
  if (index < 0 || index > kSepMapComposite) return false;
  return std::any_of(mEntries.begin(), mEntries.end(),
                     [&](const SepData* entry) { return entry && entry->isMappedTo(index); });
}

// Tells whether a process ink is needed by something sent to the composite. An entry of 0, 50,
// 100, 0 mapped there makes this true for Magenta and Yellow, but not for Cyan or Black.
bool SepMapTable::isMappedSepCmyk(int index) const {
  if (index < 0 || index >= kSepMapSlots) return false;
  for (int k = 0; k < 4; ++k) {
    if (getTableIndex(kRemappingProcessNames[k]) != index) continue;
    for (const SepData* entry : mEntries) {
      if (entry && entry->isMappedTo(kSepMapComposite) && Component(entry->getColor(), k) != 0) {
        return true;
      }
    }
  }
  return false;
}

// To walk through all sources of a target, pass the last result plus one as start until -1 comes
// back.
int SepMapTable::getMappedFromSep(int target, int start) const {
  if (target < 0 || target > kSepMapComposite) return -1;
  for (int i = std::max(start, 0); i < kSepMapSlots; ++i) {
    if (mEntries[i] && mEntries[i]->isMappedTo(target)) return i;
  }
  return -1;
}

bool SepMapTable::NeedsOutputting(const jobstr* job, int separation) const {
  const int index = getTableIndex(GetSeparationName(job, separation));
  const SepData* entry = getSepData(index);
  return entry && entry->isPrint();
}

// Only entries that serve as targets are asked; with none of them the answer is true.
bool SepMapTable::AllSeparationsPrinting() const {
  for (int i = 0; i < kSepMapSlots; ++i) {
    if (mEntries[i] && IsTarget(i) && !mEntries[i]->isPrint()) return false;
  }
  return true;
}

void SepMapTable::printall() {
  // Settled before the loop, which changes the answer. If all targets print already they are
  // switched off, otherwise all are switched on.
  const bool print = !AllSeparationsPrinting();
  for (int i = 0; i < kSepMapSlots; ++i) {
    if (mEntries[i] && IsTarget(i)) mEntries[i]->setPrint(print);
  }
}

void SepMapTable::ResetSeparations() {
  for (int i = 0; i < kSepMapSlots; ++i) {
    SepData* entry = mEntries[i];
    if (!entry) continue;
    if (entry->isTivane()) {
      entry->unMapAll();
      // Each entry kept is output on itself again; the others are deleted together with the links
      // to them.
      entry->mapTo(i);
      entry->setUser(false);
      entry->setPrint(true);
      entry->setShow(true);
    } else {
      deleteSep(i);
    }
  }
}

// ---- Name patterns -------------------------------------------------------------------------

bool PSOutSeparationPatterns::Matches(const std::string& name) const {
  return std::any_of(mPatterns.begin(), mPatterns.end(), [&](const std::string& pattern) {
    return QorSys::match(name.c_str(), pattern.c_str(), 1);
  });
}

// ---- seppdftyp ---------------------------------------------------------------------------

int seppdftyp::EntryOf(const jobstr* job, int separation, bool print) {
  const std::string name = GetSeparationName(job, separation);
  const int index = mTable.getTableIndex(name);
  if (index >= 0) return index;
  return mTable.addSeparation(name, CmykOf(job, separation), true, false, print, true);
}

// An empty table counts as not initialized, so the next activation of the job fills it through
// Clean.
void seppdftyp::Reset() { mTable.clear(); }

void seppdftyp::Clean(jobstr* job) {
  Reset();
  for (int separation : SeparationsOf(job)) {
    const std::string name = GetSeparationName(job, separation);
    const int index = mTable.addSeparation(name, CmykOf(job, separation), true, false, true, true);
    if (index >= 0) mTable.getSepData(index)->mapTo(index);
  }
}

bool seppdftyp::IsRemapping(const jobstr* /*job*/) const {
  for (int i = 0; i < kSepMapSlots; ++i) {
    const SepData* entry = mTable.getSepData(i);
    if (!entry) continue;
    const std::vector<int> targets = entry->Targets();
    // An entry without targets, or with itself as its only one, is not remapped. Entry 3 with the
    // targets 3 and 0 is.
    if (!targets.empty() && targets != std::vector<int>{i}) return true;
  }
  return false;
}

// Switches off the print flag of unused separations and never switches one on.
void seppdftyp::SearchSeparations(jobstr* job, bool visitMasks) {
  std::vector<int> usage(kSepMapSlots, 0);
  sepsearch(job, usage, 1, false, visitMasks);
  const int count = std::min(sepfrejob(job), kSepMapSlots);
  for (int slot = 0; slot < count; ++slot) {
    if (usage[static_cast<size_t>(slot)] != 0) continue;
    // usage goes by job slot, the table by its own index, so the name has to link the two.
    const int index = mTable.getTableIndex(GetSeparationName(job, slot));
    SepData* entry = mTable.getSepData(index);
    if (!entry || index == kSepMapComposite) continue;
    bool targetedByOther = false;
    for (int from = 0; from < kSepMapSlots && !targetedByOther; ++from) {
      const SepData* other = mTable.getSepData(from);
      // Being mapped to itself does not save an unused separation. If another one is output on it,
      // it still has to print.
      targetedByOther = other && other->getName() != entry->getName() && other->isMappedTo(index);
    }
    if (!targetedByOther) entry->setPrint(false);
  }
}

void seppdftyp::UpdateNewSeparation(jobstr* job) {
  for (int separation : SeparationsOf(job)) {
    // Known separations are passed over, so their mappings survive when one is added.
    if (mTable.getTableIndex(GetSeparationName(job, separation)) >= 0) continue;
    const int index = EntryOf(job, separation, true);
    if (index >= 0) mTable.getSepData(index)->mapTo(index);
  }
}

void seppdftyp::AboutToRemoveSeparation(jobstr* job, int separation) {
  // Needs the name from the job, so it has to run while the separation still exists.
  const int index = mTable.getTableIndex(GetSeparationName(job, separation));
  if (index < 0 || index >= kSepMapSlots) return;
  mTable.getSepData(index)->unMapAll();
  mTable.deleteSep(index);
}

void seppdftyp::SeparationNameChanged(const std::string& oldName, const std::string& newName) {
  const int index = mTable.getTableIndex(oldName);
  // The entry keeps its index, so mappings to and from it stay valid.
  if (index >= 0 && index < kSepMapSlots) mTable.getSepData(index)->setName(newName);
}

bool seppdftyp::Initialized() const {
  for (int i = 0; i < kSepMapSlots; ++i) {
    if (mTable.getSepData(i)) return true;
  }
  return false;
}

void seppdftyp::ResetSeparations() {
  useExcludedList = false;
  useIncludedList = false;
  excluded.clear();
  included.clear();
}

bool seppdftyp::SeparationExcluded(const jobstr* job, int separation) const {
  const std::string name = GetSeparationName(job, separation);
  // The excluded list has precedence: while it is in use the included list is not consulted. An
  // empty included list excludes nothing.
  if (useExcludedList) return excluded.IsExcluded(name);
  if (useIncludedList && !included.empty()) return !included.IsIncluded(name);
  return false;
}

bool seppdftyp::UpdateColors(const jobstr* job) {
  bool changed = false;
  for (int separation : ByDisplayPosition(job)) {
    if (separation < 0) continue;
    SepData* entry = mTable.getSepData(mTable.getTableIndex(GetSeparationName(job, separation)));
    // Leaves out the composite, whose colour is shared between all tables.
    if (!entry || entry == mTable.getSepData(kSepMapComposite)) continue;
    const Cmyk color = CmykOf(job, separation);
    if (entry->getColor() != color) {
      entry->setColor(color);
      changed = true;
    }
  }
  return changed;
}

bool seppdftyp::NeedsOutputting(const jobstr* job, int separation) const {
  return mTable.NeedsOutputting(job, separation) && !SeparationExcluded(job, separation);
}

void seppdftyp::SeparationTypeChangedToProcess(const jobstr* job, int separation) {
  const int index = mTable.getTableIndex(GetSeparationName(job, separation));
  if (index < 0 || index >= kSepMapSlots) return;
  SepData* entry = mTable.getSepData(index);
  // Other targets, the composite among them, are dropped, so that the separation is output on
  // itself alone.
  entry->unMapAll();
  entry->mapTo(index);
}

// ---- seppstyp ---------------------------------------------------------------------------

seppstyp::seppstyp() { seppstyp::Reset(); }

void seppstyp::Reset() {
  mTable.clear();
  for (int b = 0; b < kSepMapSlots; ++b) {
    matrix[b].fill(false);
    // The diagonal means that a separation is output on itself.
    matrix[b][b] = true;
  }
  print.fill(false);
  toComposite.fill(false);
  ResetSeparations();
}

void seppstyp::Clean(jobstr* job) {
  Reset();
  // Has to come before MatrixToTable, which gives new entries their print flag from this array.
  print.fill(true);
  for (int a : SeparationsOf(job)) {
    matrix[a][a] = true;
    toComposite[a] = false;
  }
  MatrixToTable(job);
}

void seppstyp::UpdateNewSeparation(jobstr* job) {
  for (int a : SeparationsOf(job)) {
    // The table, not yet rebuilt here, tells which separations are new; the flags of the others
    // stay as they are.
    if (mTable.getTableIndex(GetSeparationName(job, a)) >= 0) continue;
    print[a] = true;
    matrix[a][a] = true;
  }
  MatrixToTable(job);
}

void seppstyp::AboutToRemoveSeparation(jobstr* job, int separation) {
  if (RemappingValidSlot(separation)) {
    print[separation] = false;
    matrix[separation][separation] = false;
  }
  MatrixToTable(job);
}

void seppstyp::MatrixToTable(const jobstr* job) {
  // mapTo only adds, so mappings since cleared in the matrix would otherwise live on. As the
  // mapped entries are made anew, they also take over the current print flags.
  mTable.clearMappedTivaneSeps();
  const std::vector<int> slots = ByDisplayPosition(job);
  const auto named = [&](int slot) { return slot >= 0 && !GetSeparationName(job, slot).empty(); };
  for (int b : slots) {
    if (!named(b)) continue;
    for (int i : slots) {
      // The row is the source and the column the target: matrix[2][0] maps the entry of slot 2 to
      // that of slot 0, whatever their table indices.
      if (!named(i) || !matrix[b][i]) continue;
      const int from = EntryOf(job, b, print[b]);
      const int to = EntryOf(job, i, print[i]);
      if (from >= 0 && to >= 0) mTable.getSepData(from)->mapTo(to);
    }
  }
  for (int b : slots) {
    if (!named(b) || !toComposite[b]) continue;
    const int from = EntryOf(job, b, print[b]);
    if (from >= 0) mTable.getSepData(from)->mapTo(kSepMapComposite);
  }
}

void seppstyp::TableToMatrix(jobstr* job) {
  for (int b : ByDisplayPosition(job)) {
    if (b < 0) continue;
    const std::string name = GetSeparationName(job, b);
    if (name.empty()) continue;
    const int index = mTable.getTableIndex(name);
    if (index < 0 || index >= kSepMapSlots) continue;
    const SepData* entry = mTable.getSepData(index);
    const Cmyk color = entry->getColor();
    // The table's colour wins over the job's, which is written only if it differs.
    if (color != CmykOf(job, b)) {
      SeparationSetCMYK(job, b, color.cyan, color.magenta, color.yellow, color.black, true, false);
    }
    // A separation that nothing is output on, directly or through the composite, does not print
    // even if its entry says so.
    print[b] = entry->isPrint() && (mTable.isMappedSep(index) || mTable.isMappedSepCmyk(index));
    matrix[b].fill(false);
    toComposite[b] = false;
    for (int target : entry->Targets()) {
      if (target == kSepMapComposite) {
        toComposite[b] = true;
        continue;
      }
      const SepData* to = mTable.getSepData(target);
      // Entries that are not isTivane are left out of the matrix, which holds slots of the job
      // only.
      if (!to || !to->isTivane()) continue;
      // A target is a table index, so it goes through its name to reach the job slot that the
      // matrix needs.
      const int s = TivaneLib::FindSeparation(job, to->getName());
      if (RemappingValidSlot(s)) matrix[b][s] = true;
    }
  }
}

bool seppstyp::IsRemapping(const jobstr* job) const {
  const std::vector<int> slots = SeparationsOf(job);
  for (int a : slots) {
    if (toComposite[a]) return true;
    for (int i : slots) {
      // A target that does not print is no remapping in effect.
      if (i != a && matrix[a][i] && print[i]) return true;
    }
  }
  return false;
}

void seppstyp::SearchSeparations(jobstr* job, bool /*visitMasks*/) {
  std::vector<int> usage(kSepMapSlots, 0);
  sepsearch(job, usage, 1, false, false);
  // Kept because print is rebuilt from nothing below; the old flags then limit the result.
  const std::array<bool, kSepMapSlots> before = print;
  print.fill(false);
  const std::vector<int> slots = SeparationsOf(job);
  const int count = std::min(sepfrejob(job), kSepMapSlots);
  for (int i = 0; i < count; ++i) {
    if (usage[static_cast<size_t>(i)] == 0) continue;
    if (toComposite[i]) {
      const Cmyk color = CmykOf(job, i);
      // A used separation sent to the composite needs the process inks it contains: with 0, 50,
      // 100, 0 only the slots for components 1 and 2 are marked.
      for (int k = 0; k < 4; ++k) {
        const int p = sepgetcmyk(job, k);
        if (RemappingValidSlot(p) && Component(color, k) != 0) print[p] = true;
      }
    }
    for (int p : slots) {
      if (matrix[i][p]) print[p] = true;
    }
  }
  // A separation prints if something used is output on it and it was switched on before, so one
  // the user switched off stays off.
  for (int i = 0; i < kSepMapSlots; ++i) print[i] = print[i] && before[i];
  MatrixToTable(job);
}

// ---- Start-up and events ---------------------------------------------------------------------

namespace {

void OnRemappingJobEvent(const QorGen::Event& event) {
  jobstr* job = event.GetJob();
  if (!job) return;
  switch (event.GetID()) {
    // The first remapper is filled at once. The second stays empty until the job is activated.
    case kJobEventCreated:
      job->psRemapper = std::make_shared<seppstyp>();
      job->psRemapper->Clean(job);
      job->pdfRemapper = std::make_shared<seppdftyp>();
      break;
    case kJobEventClosing:
      job->psRemapper.reset();
      break;
    case kJobEventActivated:
      // Filled only while empty, so that later activations do not undo the mappings.
      if (job->pdfRemapper && !job->pdfRemapper->Initialized()) job->pdfRemapper->Clean(job);
      break;
    default:
      break;
  }
}

class SeparationEvents final : public TivaneCore::EventReceiver {
 public:
  void ReceiveEvent(TivaneCore::EventDispatcher&, uint32_t code,
                    const TivaneCore::EventParameter* parameter) override {
    const auto* jobEvent = dynamic_cast<const TivaneCore::JobEventParameter*>(parameter);
    jobstr* job = jobEvent ? jobEvent->GetJob() : nullptr;
    if (!job) return;
    // The remappers are held while they are called.
    const std::shared_ptr<seppdftyp> pdf = job->pdfRemapper;
    const std::shared_ptr<seppstyp> ps = job->psRemapper;
    const auto* separation = dynamic_cast<const SeparationEventParameter*>(parameter);
    // An event that names no separation gives -1; the branches that use the slot also require
    // separation.
    const int slot = separation ? static_cast<int>(separation->GetSeparationIdentifier()) : -1;
    if (code == TivaneLib::kSeparationsChanged) {
      if (pdf) pdf->UpdateNewSeparation(job);
      if (ps) ps->UpdateNewSeparation(job);
    } else if (code == TivaneLib::kSeparationAboutToBeDeleted && separation) {
      if (pdf) pdf->AboutToRemoveSeparation(job, slot);
      if (ps) ps->AboutToRemoveSeparation(job, slot);
    } else if (code == TivaneLib::kSeparationRenamed) {
      const auto* names = dynamic_cast<const SeparationNameParameter*>(parameter);
      if (!names) return;
      if (pdf) pdf->SeparationNameChanged(names->GetOriginalName(), names->GetNewName());
      if (ps) ps->SeparationNameChanged(names->GetOriginalName(), names->GetNewName());
    } else if (code == TivaneLib::kSeparationTypeChanged && separation) {
      if (pdf) pdf->SeparationTypeChangedToProcess(job, slot);
    }
  }
};

}  // namespace

void seppsini() {
  static bool registered = false;
  // A second call does nothing, so no handler is registered twice.
  if (registered) return;
  registered = true;
  QorGen::AddEventHandler(&OnRemappingJobEvent);
  // The controller first, so that the receiver goes before it at exit.
  SeparationsController& controller = SeparationsController::Instance();
  // Static because its address is handed to the controller and must stay valid after this function
  // returns.
  static SeparationEvents receiver;
  for (uint32_t code : {TivaneLib::kSeparationsChanged, TivaneLib::kSeparationAboutToBeDeleted,
                        TivaneLib::kSeparationRenamed, TivaneLib::kSeparationTypeChanged}) {
    controller.AddReceiver(&receiver, code);
  }
}
