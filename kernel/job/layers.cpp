/*
 * Keeps a job's layers numbered, ordered and in step with the object database, and carries them to
 * and from the job file. Each job has a LayerState in its slots, made and freed by the handler
 * that layini installs, so layini has to run before a job is created. A layer's number sits in its
 * paint slot and indexes byNumber, while order lists the numbers in reverse tree order. New and
 * read layers pass through FindOrCreate and laysetcur; layrecalc rebuilds the tables from the
 * spatial tree after deletions and on reading. LayersController adds events on top of these
 * functions.
 */
#include <kernel/creator/cad_data_services.h>
#include <kernel/job/job_services.h>
#include <kernel/job/layers.h>

#include <kernel/job/job_file.h>
#include <kernel/job/job_refresh_services.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>

#include <kernel/creator/creator.h>

#include <appcore/edit_history.h>
#include <appcore/localization.h>
#include <appcore/named_properties_io.h>
#include <appcore/object_file_id_map.h>
#include <genlib/event.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <syslib/debug.h>
#include <syslib/text.h>
#include <syslib/utf8_cut.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace {

void ShowMessage(const char* key, int severity, int volatility, const std::string& name) {
  std::string text = TivaneCore::GetLocalizedUTF8String(key);
  const std::string marker = "__LAYERNAME__";
  // The search goes on behind the inserted name, so a layer whose name itself contains the marker
  // cannot make the loop run forever.
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    text.replace(at, marker.size(), name);
    at += name.size();
  }
  QorGen::message(severity, volatility, text.c_str());
}

// The number that FindOrCreate stored with setPaint; it is the layer's index in
// LayerState::byNumber.
int LayerNumber(const QorDB::Object* layer) { return QorDB::objpaiget(layer); }

// Just the first `count` entries of order are valid. The vector may be longer, and what lies
// behind them is left over or filler, so a search must not run to end().
bool InOrder(const LayerState& state, int number) {
  return std::find(state.order.begin(), state.order.begin() + state.count, number) !=
         state.order.begin() + state.count;
}

// Line feeds and carriage returns become spaces (both are one UTF-16 unit
// and one UTF-8 byte, so the bytes can be replaced in place).
std::string CleanName(const char* name) {
  std::string clean = name ? name : "";
  std::replace(clean.begin(), clean.end(), '\n', ' ');
  std::replace(clean.begin(), clean.end(), '\r', ' ');
  return clean;
}

// Tells listeners of a new layer, unless jobupdmen(job) returns false.
void SendCreated(jobstr* job) {
  if (!jobupdmen(job)) return;
  TivaneCore::JobEventParameter parameter(job);
  LayersController::Instance().DispatchEvent(LayersController::kLayerCreated, &parameter);
}

// Selector 1 reuses a layer of the same name if there is one; with other values a new layer is
// made each time. The result is null only when the job has no layer state. A new layer gets
// nextNumber and goes to the front of the order: with order {2, 1}, count 2 and nextNumber 3 it
// becomes number 3, and the state ends as {3, 2, 1}, count 3, nextNumber 4.
QorDB::Layer* FindOrCreate(jobstr* job, const char* name, int selector, bool insert,
                           QorDB::Layer* before) {
  LayerState* state = GetLayerState(job);
  if (!state) return nullptr;
  // Names are compared and stored in their cleaned form, so "a\nb" finds the layer that an earlier
  // call named "a b".
  const std::string clean = CleanName(name);
  QorDB::Layer* found = nullptr;
  bool searched = false;
  if (selector == 1) {
    for (int i = 0; i < state->count && !searched; ++i) {
      const int number = state->order[static_cast<size_t>(i)];
      QorDB::Layer* candidate = state->byNumber[static_cast<size_t>(number)];
      if (!candidate || candidate->getName() != clean) continue;
      // The first name match ends the search. The tree is then walked to confirm that this number
      // is still there and not flagged deleted, since the table alone does not tell; if the walk
      // fails, a new layer is made.
      searched = true;
      QorDB::queryseq walk(jobGetSpahan(job));
      while (QorDB::Object* object = walk.quenex()) {
        if (!object->isLayer()) {
          QorSys::debug("Internal error : Non Layer element found in first data layer");
          break;
        }
        if (LayerNumber(object) == number && !object->hasProperties(QorDB::kPropDeleted, true)) {
          found = object->asLayer();
          break;
        }
      }
    }
  }
  // byNumber[nextNumber] is written below and the order grows by one entry, so both vectors need a
  // free slot first. One is enough, because layrecalc leaves byNumber with at least nextNumber
  // entries.
  if (static_cast<size_t>(state->nextNumber) >= state->byNumber.size()) {
    state->byNumber.push_back(nullptr);
    state->order.push_back(0);
  }
  if (found) return found;
  QorDB::Layer* layer = QorDB::laynew();
  layer->SetName(clean);
  const int number = state->nextNumber;
  state->byNumber[static_cast<size_t>(number)] = layer;
  // The two ranges overlap, so the copy has to run from the back; a forward copy would spread the
  // first number over the whole order.
  std::copy_backward(state->order.begin(), state->order.begin() + state->count,
                     state->order.begin() + state->count + 1);
  state->order[0] = number;
  // Ties the object to its table entry: layrecalc and laysetcur get the number back from here.
  layer->setPaint(static_cast<uint16_t>(number), false);
  ++state->nextNumber;
  ++state->count;
  if (insert) {
    // With `before` the layer goes next to that layer in its list, otherwise into the job's
    // spatial tree.
    if (before) {
      QorDB::insertbefore(before, layer, true);
    } else {
      QorDB::objins(jobGetSpahan(job), layer);
    }
  }
  return layer;
}

// Sets or clears `flags` on the layer and, with `recurse`, on its members too. A mask that
// contains the nonprinting flag stays on the layer alone, even when other flags are in it.
void SetLayerFlags(QorDB::Layer* layer, uint32_t flags, bool set, bool recurse) {
  if (!layer) return;
  if (set) {
    QorDB::flaset(layer, flags, 0);
  } else {
    QorDB::flaset(layer, 0, flags);
  }
  if (!recurse || (flags & QorDB::kPropNonPrinting)) return;
  // The visitor takes the flags to set and the flags to clear as separate masks, so one of the two
  // is 0 here.
  QorDB::VisitorSetFlags visitor(set ? flags : 0, set ? 0 : flags, 0, 0, false);
  for (QorDB::Object* member = layer->getHeader(); member; member = member->getNext()) {
    QorDB::AcceptVisitor(visitor, member);
  }
}

}  // namespace

// ---- State ---------------------------------------------------------------------

void layini() {
  // A second call must not install a second handler.
  static bool installed = false;
  if (installed) return;
  installed = true;
  QorGen::AddEventHandler([](const QorGen::Event& event) {
    jobstr* job = event.GetJob();
    if (!job) return;
    // A reference to the job's slot, so that the assignments below change the job and not a local
    // copy.
    void*& slot = job->slots[jobstr::kSlotLayers];
    if (event.GetID() == kJobEventCreated && !slot) {
      slot = new LayerState();
    } else if (event.GetID() == kJobEventClosing) {
      // The slot is an untyped pointer: without the cast the destructor would not run and the
      // vectors inside would leak.
      delete static_cast<LayerState*>(slot);
      slot = nullptr;
    }
  });
}

// Null for a null job, before the job's created event and after its closing event. Callers have to
// test the result.
LayerState* GetLayerState(const jobstr* job) {
  return job ? static_cast<LayerState*>(job->slots[jobstr::kSlotLayers]) : nullptr;
}

// Makes the layer, or finds it when selector is 1, and makes it current before the event goes out,
// so listeners already see it as the current layer.
QorDB::Layer* laynew(jobstr* job, const char* name, int selector, QorDB::Layer* before) {
  QorDB::Layer* layer = FindOrCreate(job, name, selector, true, before);
  if (!layer) return nullptr;
  laysetcur(job, layer);
  SendCreated(job);
  return layer;
}

// Makes `layer` current and exchanges the layer entry on the installed list stack to match. If the
// old layer is on top, it is popped and the new one pushed. If other lists are open above it, they
// are lifted off and put back: from tree, A, group with A current, setting B gives tree, B, group.
// It sends no event; SetCurrentLayer does that.
void laysetcur(jobstr* job, QorDB::Layer* layer) {
  LayerState* state = GetLayerState(job);
  if (!state) return;
  bool replace = false;
  if (state->current) {
    QorDB::List* top = QorDB::liscur();
    if (top && top->isLayer()) {
      QorDB::lispop();
    } else {
      replace = true;
    }
  }
  state->current = layer;
  // Moves the layer to the front of the history that SetPreviousActiveLayerActive walks.
  job->AddToActiveLayerHistory(layer);
  if (!layer) return;
  // A layer whose number is not in the valid part of the order becomes current but is not pushed
  // on the stack.
  if (!InOrder(*state, LayerNumber(layer))) return;
  if (!replace) {
    QorDB::lispus(layer);
    return;
  }
  std::vector<QorDB::List*> popped;
  // Ends at the nearest layer, or with an empty stack when there is none. In the second case
  // nothing is exchanged, and the lists taken off still go back.
  while (QorDB::List* top = QorDB::liscur()) {
    if (top->isLayer()) break;
    popped.push_back(QorDB::lispop());
  }
  const bool found = QorDB::liscur() != nullptr;
  if (found) {
    QorDB::lispop();
    QorDB::lispus(layer);
  } else {
    QorSys::debug("laysetcur: no layer found in liststack");
  }
  // The list popped last was the deepest one, so it must return first to restore the nesting.
  for (auto it = popped.rbegin(); it != popped.rend(); ++it) QorDB::lispus(*it);
}

// Rebuilds order, byNumber and count from the layers in the tree that are not flagged deleted,
// then sets the current layer. Layers met as 1, 3, 2 give order {2, 3, 1}, count 3 and a
// nextNumber of at least 4. Entries of byNumber for vanished layers are not cleared, so go through
// order to reach valid ones.
void layrecalc(jobstr* job, QorDB::Layer* layer) {
  LayerState* state = GetLayerState(job);
  if (!state) return;
  int count = 0;
  QorDB::Layer* last = nullptr;
  QorDB::queryseq walk(jobGetSpahan(job));
  while (QorDB::Object* object = walk.quenex()) {
    if (object->hasProperties(QorDB::kPropDeleted, true) || !object->isLayer()) continue;
    const int number = LayerNumber(object);
    // Numbers come from the object's paint slot: the vectors grow to hold
    // any number met, so a stray number cannot write out of bounds.
    const size_t need = std::max(static_cast<size_t>(number), static_cast<size_t>(count)) + 1;
    if (state->byNumber.size() < need) state->byNumber.resize(need, nullptr);
    if (state->order.size() < need) state->order.resize(need, 0);
    state->order[static_cast<size_t>(count)] = number;
    state->byNumber[static_cast<size_t>(number)] = object->asLayer();
    // Never lowered, so the number of a deleted layer is not given to a new one.
    state->nextNumber = std::max(state->nextNumber, number + 1);
    ++count;
    last = object->asLayer();
  }
  state->count = count;
  // The walk filled the order from the first layer of the tree on, while the table keeps the last
  // one in front.
  std::reverse(state->order.begin(), state->order.begin() + count);
  // Without a wanted layer the last one met becomes current, or null if the tree has none.
  laysetcur(job, layer ? layer : last);
}

QorDB::Layer* laycur(const jobstr* job) {
  const LayerState* state = GetLayerState(job);
  return state ? state->current : nullptr;
}

bool isCurrentLayerLocked(const jobstr* job) {
  const QorDB::Layer* layer = laycur(job);
  return layer && layer->hasProperties(QorDB::kPropLocked, true);
}

// Shows a message naming the layer when the answer is true, so callers can simply stop. A job
// without a current layer gives false and no message.
bool IsCurrentLayerLockedOrHidden(const jobstr* job) {
  const QorDB::Layer* layer = laycur(job);
  if (!layer) return false;
  if (!layer->hasProperties(QorDB::kPropHidden | QorDB::kPropLocked, true)) return false;
  ShowMessage("CANNOT COMPLETE OPERATION. CURRENT LAYER IS HIDDEN OR LOCKED", 3, 0,
              layer->getName());
  return true;
}

// The same as layflaset with recursion on; the job is not needed.
void layflamod(jobstr*, QorDB::Layer* layer, uint32_t flags, bool set) {
  SetLayerFlags(layer, flags, set, true);
}

void layflaset(QorDB::Layer* layer, uint32_t flags, bool set, bool recurse) {
  SetLayerFlags(layer, flags, set, recurse);
}

// ---- Host operations -----------------------------------------------------------

namespace {

// Deletes the layers that `doomed` picks, keeping at least one, in an undo
// step named by the action `actionKey`.
void DeleteLayers(jobstr* job, const char* actionKey,
                  const std::function<bool(QorDB::Layer*)>& doomed) {
  if (!job) return;
  TivaneLib::ProcessingMode scope(job, GetActionString(actionKey), TivaneCore::kHistoryLayers,
                                  true);
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  int count = 0;
  // The layers are counted with the same filter as the deleting scan, because that scan must know
  // beforehand how many would remain.
  QorDB::ListScan counter(tree, QorDB::kPropList, 0x40020000, 0x40000000, 0, 0);
  while (counter.nexhig()) ++count;
  bool deleted = false;
  QorDB::ListScan scan(tree, QorDB::kPropList, 0x40020000, 0x40000000, 0, 0);
  while (QorDB::Object* object = scan.nexhig()) {
    QorDB::Layer* layer = object->asLayer();
    if (!layer || !doomed(layer)) continue;
    // `count` falls with each removal. If all of three layers are picked, it goes 3, 2, 1, and the
    // third is refused with a message instead of removed.
    if (count < 2) {
      ShowMessage("CAN NOT DELETE ALL LAYERS", 2, 1, layer->getName());
      continue;
    }
    QorDB::remove(layer, true);
    --count;
    deleted = true;
  }
  if (!deleted) return;
  // The current layer may be among the deleted ones, so null lets layrecalc choose the last layer
  // left.
  layrecalc(job, nullptr);
  if (job->editHistory) job->editHistory->AddEntry(TivaneCore::kHistoryLayers);
}

}  // namespace

void deleteUnusedLayers(jobstr* job) {
  DeleteLayers(job, "DELETE UNUSED LAYERS", [](QorDB::Layer* layer) {
    // One object found is enough to keep the layer, so the scan asks for the first and goes no
    // further.
    QorDB::ListScan content(layer, 42, QorDB::kPropDeleted, 0, 0, 0);
    return content.next() == nullptr;
  });
}

void deleteNonPrintingLayers(jobstr* job) {
  DeleteLayers(job, "DELETE NONPRINTING LAYERS", [](QorDB::Layer* layer) {
    return layer->hasProperties(QorDB::kPropNonPrinting, true);
  });
}

void moveSelectionsToLayer(jobstr* job, QorDB::Layer* target) {
  if (!job || !target) return;
  // Copies are gathered in a layer outside the job, so the tree being scanned does not gain
  // objects that the scan could meet again. By the end it is empty, and the pointer frees it.
  std::unique_ptr<QorDB::Layer> temporary(QorDB::laynew());
  QorDB::ListScan scan(jobGetSpahan(job), 42, 0x40010000, 0x10000, 0x8820000, 0);
  while (QorDB::Object* object = scan.nexhig()) {
    // A layer is not moved into another layer.
    if (object->isLayer()) continue;
    QorDB::Object* copy = QorDB::objdup(object);
    QorDB::addontop(temporary.get(), copy);
    // Needs both the original and its copy, so it comes before the original is removed.
    replaceparent(job, object, copy, 0, 0);
    QorDB::remove(object, true);
  }
  // Taking out the first member makes the next one first; asking for the header anew each time
  // avoids following links of an object that has moved.
  while (QorDB::Object* object = temporary->getHeader()) {
    QorDB::addontop(target, QorDB::objext(object));
  }
  if (job->editHistory) job->editHistory->AddEntry(TivaneCore::kHistoryLayers);
  winfilupd(job);
}

// ---- Layer record --------------------------------------------------------------

namespace {

// The layer's own named properties in the layer record: a named-property
// record whose only entry is the layer, numbered 1 (a numbering of its own,
// apart from the file's object numbers). A layer without named properties
// gives the empty record, a count of 0.
void WriteOwnNamedProperties(const jobstr* job, QorSys::fil* file, const QorDB::Layer* layer) {
  if (!layer->hasNamedProperties() || layer->namedProperties().empty()) {
    QorSys::FilWrite32(file, 0);
    return;
  }
  TivaneCore::ObjectFileIDMap own;
  own.AddObject(const_cast<QorDB::Layer*>(layer));
  // The writer finds the layer by walking the job's tree; hidden layers
  // keep their properties here too.
  TivaneCore::WriteNamedProperties(file, jobGetSpahan(job), &own, true);
}

// Reads the record written above, bounded by the end of the layer record,
// and merges entry 1 into `layer` (null: read and dropped). A damaged or cut
// record goes through the file's error return point; entries read
// completely keep what they merged.
void ReadOwnNamedProperties(QorSys::fil* file, QorDB::Layer* layer, long end) {
  TivaneCore::ObjectFileIDMap own;
  own.AddObject(layer);
  // The limit lives as long as this call, so the reads inside ReadNamedProperties cannot run into
  // the next record.
  QorSys::FileReadLimit limit(file, end);
  TivaneCore::ReadNamedProperties(file, &own);
}

}  // namespace

// Writes a 16-bit length, the name with its NUL, a printable byte, hidden and locked bytes and the
// layer's own named properties. `older` 0 means the current form. With `older` set, versions below
// 18 have neither the length nor anything after the printable byte, and versions below 20 store
// the name in the platform's encoding. So version 17 gives name and printable byte, version 19 the
// full record with a platform name.
void WriteLayer(const jobstr* job, QorSys::fil* file, const QorDB::Layer* layer, int older,
                int version) {
  if (!job || !layer) return;
  const bool withLength = !older || version >= 18;
  long token = 0;
  // The length is not known yet; the token lets filwrilen16 enter it once the rest is written.
  if (withLength) token = QorSys::filwripos16(file);
  std::string name = layer->getName();
  if (older && version < 20) name = QorSys::utf8ToPlatformCString(name);
  // No NUL inside the name: it ends the stored text.
  name = name.substr(0, name.find('\0'));
  // One byte is kept for the NUL, because readLayer treats a name without a NUL in its first
  // kMaxLayerNameBytes bytes as damage.
  name = QorSys::CutUtf8(name, kMaxLayerNameBytes - 1);
  QorSys::filwri(file, name.c_str(), static_cast<long>(name.size()) + 1);
  // The byte means "printable", so the nonprinting flag is stored inverted.
  QorSys::FilWrite8(file, layer->hasProperties(QorDB::kPropNonPrinting, true) ? 0 : 1);
  if (!(older && version < 18)) {
    QorSys::FilWrite8(file, layer->hasProperties(QorDB::kPropHidden, true) ? 1 : 0);
    QorSys::FilWrite8(file, layer->hasProperties(QorDB::kPropLocked, true) ? 1 : 0);
    WriteOwnNamedProperties(job, file, layer);
  }
  if (withLength) QorSys::filwrilen16(file, token);
}

// Reads what WriteLayer wrote and returns the layer, now current, or null when layers are not kept
// or the record is damaged. A kindFlag of 1 means that the printable byte and the fields behind it
// follow the name.
QorDB::Layer* readLayer(jobstr* job, QorSys::fil* file, int kindFlag, int version,
                        const ReadOptions& options) {
  long end = -1;
  if (version >= 18) {
    const int length = QorSys::FilRead16(file);
    // The length counts from behind the length field. With the position at 102 and a length of 20
    // the record ends at 122; if reading may go no further than 110, the file is damaged.
    end = QorSys::filpos(file) + length;
    const long limit = std::min(QorSys::filreadlimit(file), QorSys::filgeteof(file));
    if (end > limit) {
      QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
      return nullptr;
    }
  }
  char buffer[kMaxLayerNameBytes + 1] = {};
  int i = 0;
  for (; i < kMaxLayerNameBytes; ++i) {
    buffer[i] = static_cast<char>(QorSys::FilRead8(file));
    if (buffer[i] == '\0') break;
  }
  if (i == kMaxLayerNameBytes) {
    QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
    return nullptr;
  }
  std::string name(buffer);
  if (version < 20) name = QorSys::platformCStringToUtf8(name);
  if (!options.keepLayers) {
    // The record must be consumed even when it is dropped. Without a length the printable byte has
    // to be read to get past it; with one, the jump to the end is enough.
    if (kindFlag == 1) QorSys::FilRead8(file);
    if (end >= 0) QorSys::filpos(file, end);
    return nullptr;
  }
  QorDB::Layer* layer =
      FindOrCreate(job, name.c_str(), options.layersByName ? 1 : 0, true, nullptr);
  laysetcur(job, layer);
  // Only records with a length (version 18 on) carry the fields after the
  // printable byte.
  const auto left = [&] { return end >= 0 && QorSys::filpos(file) < end; };
  if (kindFlag == 1) {
    const int printable = QorSys::FilRead8(file);
    if (layer) {
      if (printable == 0) {
        QorDB::flaset(layer, QorDB::kPropNonPrinting, 0);
        ShowMessage("LAYER IS NONPRINTING", 2, 1, layer->getName());
      }
      // Passing the layer keeps it current; null would make the tree's last layer current instead.
      layrecalc(job, layer);
    }
    if (left()) {
      const bool hidden = QorSys::FilRead8(file) != 0;
      const bool locked = QorSys::FilRead8(file) != 0;
      // The two bytes have been read in either case, so the position stays right when the flags
      // are not wanted.
      if (options.applyLayerFlags && layer) {
        layer->setProperties(QorDB::kPropHidden, hidden);
        layer->setProperties(QorDB::kPropLocked, locked);
        layrecalc(job, layer);
        if (hidden) ShowMessage("LAYER IS HIDDEN", 2, 1, layer->getName());
        if (locked) ShowMessage("LAYER IS LOCKED", 1, 1, layer->getName());
      }
    }
    if (left()) ReadOwnNamedProperties(file, layer, end);
  }
  // Sent after the flags and properties are in place, so listeners see the finished layer.
  if (layer) SendCreated(job);
  // Skips whatever is left of the record, so the next read starts right behind it.
  if (end >= 0) QorSys::filpos(file, end);
  return layer;
}

// ---- Questions -----------------------------------------------------------------

namespace TivaneLib {

// Searches in table order and returns the first match. The name is compared as given, without the
// replacement of line breaks that FindOrCreate does.
QorDB::Layer* FindLayer(const jobstr* job, const char* name) {
  const LayerState* state = GetLayerState(job);
  if (!state || !name) return nullptr;
  for (int i = 0; i < state->count; ++i) {
    QorDB::Layer* layer =
        state->byNumber[static_cast<size_t>(state->order[static_cast<size_t>(i)])];
    if (layer && layer->getName() == name) return layer;
  }
  return nullptr;
}

namespace {
// Notes whether a layer has members that overprint and members that do not. A compound is judged
// by its own flag, and text counts as not overprinting whatever its flag says.
class TrapVisitor : public QorDB::ObjectVisitor {
 public:
  TrapVisitor() : QorDB::ObjectVisitor(0x20000, 0, 0x8820000, 0) {}
  bool VisitCompound(QorDB::Sequence* compound) override {
    Note(compound);
    return false;
  }
  bool VisitPath(QorDB::Path* path) override {
    Note(path);
    return false;
  }
  bool VisitText(QorDB::Text*) override {
    mLacks = true;
    return false;
  }
  bool mOverprints = false;
  bool mLacks = false;

 private:
  void Note(const QorDB::Object* object) {
    if (object->hasProperties(QorDB::kPropOverprint, true)) {
      mOverprints = true;
    } else {
      mLacks = true;
    }
  }
};
}  // namespace

// The match is with the whole file name, extension included: for a path ending in "parts/box.cad"
// the layer must be called "box.cad".
bool IsStructuredCADLayer(const jobstr* job, const QorDB::Layer* layer) {
  if (!job || !layer || !job->GetCADData()) return false;
  return layer->getName() == job->GetCADData()->GetPath().filename().string();
}

// At least one member must overprint and none may lack it. Two overprinting paths make a trap
// layer, adding a text ends that, and an empty layer is not one.
bool IsTrapLayer(QorDB::Layer* layer) {
  if (!layer) return false;
  TrapVisitor visitor;
  QorDB::AcceptVisitor(visitor, layer);
  return visitor.mOverprints && !visitor.mLacks;
}

}  // namespace TivaneLib

// ---- Controller ----------------------------------------------------------------

LayersController& LayersController::Instance() {
  static LayersController controller;
  return controller;
}

QorDB::Layer* LayersController::GetCurrentLayer(const jobstr* job) const { return laycur(job); }

// Sends the event with the previous layer, which has to be read before laysetcur replaces it.
// Setting the layer that is already current does nothing.
void LayersController::SetCurrentLayer(jobstr* job, QorDB::Layer* layer) {
  QorDB::Layer* previous = laycur(job);
  if (previous == layer) return;
  laysetcur(job, layer);
  TivaneCore::PairEventParameter<jobstr*, QorDB::Layer*> parameter(job, previous);
  DispatchEvent(kCurrentLayerChanged, &parameter);
}

int LayersController::GetLayersCount(const jobstr* job) const {
  const LayerState* state = GetLayerState(job);
  return state ? state->count : 0;
}

QorDB::Layer* LayersController::GetNthLayer(const jobstr* job, int i) const {
  const LayerState* state = GetLayerState(job);
  if (!state || i < 0 || i >= state->count) return nullptr;
  // Counts from the other end than order does: with order {3, 2, 1}, i = 0 gives layer 1 and i = 2
  // gives layer 3.
  const int number = state->order[static_cast<size_t>(state->count - 1 - i)];
  return state->byNumber[static_cast<size_t>(number)];
}

// Goes back through the active layer history, starting behind `layer`, to the first one that
// passes the property test. If the history runs out, the current layer stays as it is.
void LayersController::SetPreviousActiveLayerActive(jobstr* job, QorDB::Layer* layer) {
  for (QorDB::Layer* previous = job->GetPreviousActiveLayer(layer); previous;
       previous = job->GetPreviousActiveLayer(previous)) {
    if (!previous->hasProperties(0x8820000, true)) {
      SetCurrentLayer(job, previous);
      return;
    }
    if (previous == layer) return;
  }
}

void LayersController::SetLayerLocked(jobstr* job, QorDB::Layer* layer, bool locked, bool recurse) {
  if (!job || !layer) return;
  TivaneLib::ScopedUnUndoableActionIndicator unUndoable(job);
  SetLayerFlags(layer, QorDB::kPropLocked, locked, recurse);
  if (locked) {
    TivaneCore::TivaneEventDispatcher::Instance().DispatchEvent(TivaneCore::FourCharCode("AaCh"),
                                                                nullptr);
    // Locking moves work on to an earlier active layer, while unlocking makes the layer itself
    // current.
    SetPreviousActiveLayerActive(job, layer);
  } else {
    SetCurrentLayer(job, layer);
  }
  if (job->editHistory) job->editHistory->AddEntry(TivaneCore::kHistoryLayers);
  filmod(job, 0, false);
  if (!locked)
    TivaneLib::JobModel::RunRefreshStep(TivaneLib::JobModel::RefreshStep::kJobParameterUpdate, job);
  winupdvie(job);
}
