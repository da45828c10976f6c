// Fuzz target of the edits that replace stroked paths: any bytes read as a
// sequence of editor commands over two jobs (stroking, dashing, the spread
// action's stroke, copying and pasting between the jobs or into the same
// one, moving, turning, stepped copies, deleting, joining into a compound,
// changing strokes, undo and redo, the database update) must run without a
// crash, a read of a freed object, a hang or a leak. After every command the
// strokes of both jobs must name a generator that is still an object.
//
// Input: the first byte picks how many paths each job starts with (1-8);
// then each command is one byte (its low four bits the command, the high
// four its argument), at most 40 commands. Once the two jobs hold more than
// 600 objects, the commands that add objects are passed over.

#include "fuzz/kernel_start.h"

#include <kernel/creator/spread_choke.h>
#include <kernel/creator/strokes.h>
#include <kernel/edit/transform.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/object_operations.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>

#include <objectdb/objectdb.h>
#include <syslib/text.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr size_t kStrokeEditsMaxCommands = 40;
// Stepped copies, pastes and strokes multiply the objects: past this many
// objects in the two jobs, the commands that add objects are passed over,
// so that an input's work stays bounded.
constexpr size_t kStrokeEditsMaxObjects = 600;

void StrokeEditsAddPaths(jobstr* job, int paths) {
  QorDB::Layer* layer = laynew(job, "Artwork", 0, nullptr);
  if (!layer) return;
  for (int i = 0; i < paths; ++i) {
    const int v = 3000 * i;
    if (i % 3 == 2) {
      // An open line among the squares.
      QorDB::Path* line = QorDB::patbeg(v, 0);
      QorDB::patlin(line, v + 500, 1500);
      QorDB::patend(line);
      line->setProperties(QorDB::kPropOpenPath, true);
      QorDB::objins(layer, line);
    } else {
      QorDB::objins(layer, QorDB::rec2pat(v, 0, v + 1000, 1000));
    }
  }
}

// The n-th live object of the job that is a path, a compound or a group
// (modulo their number), or null.
QorDB::Object* StrokeEditsPick(jobstr* job, unsigned n) {
  std::vector<QorDB::Object*> objects;
  QorDB::ListScan scan(jobGetSpahan(job),
                       QorDB::kPropPath | QorDB::kPropCompound | QorDB::kPropGroup,
                       QorDB::kPropDeleted, 0, QorDB::kPropDeleted, 0);
  for (QorDB::Object* o = scan.nexgro(); o; o = scan.nexgro()) objects.push_back(o);
  return objects.empty() ? nullptr : objects[n % objects.size()];
}

size_t StrokeEditsCount(jobstr* job) {
  size_t count = 0;
  QorDB::ListScan scan(jobGetSpahan(job), 42);
  for (QorDB::Object* o = scan.next(); o; o = scan.next()) ++count;
  return count;
}

// Whether the command can add objects.
bool StrokeEditsAdds(uint8_t command) {
  switch (command & 0x0F) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 11:
    case 12:
    case 15:
      return true;
    default:
      return false;
  }
}

// Every live stroke creator of the job names a generator, and reading that
// generator is reading an object (the sanitizer checks the read).
void StrokeEditsCheck(jobstr* job) {
  QorDB::ListScan scan(jobGetSpahan(job), 42);
  for (QorDB::Object* o = scan.next(); o; o = scan.next()) {
    const crestroke* creator = GetStrokeCreator(o);
    if (!creator || !creator->GetGenerator()) continue;
    if (creator->GetGenerator()->getProperties() == 0xFFFFFFFFu) std::abort();
  }
}

void StrokeEditsRun(jobstr* job, jobstr* other, uint8_t command) {
  const unsigned argument = command >> 4;
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  const auto name = [](const char* text) { return QorSys::UTF8ToUni16String(text); };
  const double pattern[kDashPatternSize] = {0,          300.0 + 100 * argument,
                                            200,        kDashUnset,
                                            kDashUnset, kDashUnset,
                                            kDashUnset, kDashUnset,
                                            kDashUnset, kDashUnset,
                                            kDashUnset};
  switch (command & 0x0F) {
    case 0:
      if (QorDB::Object* o = StrokeEditsPick(job, argument)) {
        QorDB::select(o, !o->hasProperties(QorDB::kPropSelected, true));
      }
      break;
    case 1:
      if (argument % 2 == 0) {
        QorDB::selectAll(tree);
      } else {
        QorDB::deselectAll(tree);
      }
      break;
    case 2: {
      TivaneLib::ProcessingMode scope(job, name("STROKE"), 57, true);
      Stroker(50 + 20 * static_cast<int>(argument), 50, 4, 1 + argument % 4, argument % 3)
          .StrokeObjects(job);
      break;
    }
    case 3: {
      TivaneLib::ProcessingMode scope(job, name("STROKE"), 57, true);
      Dasher(60, 60, 4, 1, argument % 3, pattern).StrokeObjects(job);
      break;
    }
    case 4: {
      strwidl = 40 + static_cast<int>(argument);
      strwidr = 40;
      doSpreadAction(job, 0, 0, argument % 2 == 0 ? 2 : 4, 0, 1, 0);
      break;
    }
    case 5: {
      // Copy the selection of this job and paste it into the other one (or,
      // with an odd argument, into this one).
      jobstr* clipboard = jobnew(false);
      if (!clipboard) break;
      CopySelectionsToJob(clipboard, job);
      PasteObjects(argument % 2 == 0 ? other : job, clipboard, static_cast<int>(argument / 2 % 2));
      jobClose(clipboard);
      break;
    }
    case 6:
    case 7: {
      TivaneLib::ProcessingMode scope(job, name("TRANSFORM"), 0, true);
      if ((command & 0x0F) == 6) {
        const bool copies = argument >= 8;
        transform(job, copies, copies ? 1 + static_cast<int>(argument % 3) : 1, 0, 0,
                  100.0 * (argument % 4), 2000, 1, 0, 0, 1, 0x8820000, 0);
      } else {
        transform(job, false, 1, 1000, 500, 0, 0, 0, 1, -1, 0, 0x8820000, 0);
      }
      jobUpdateDatabase(job);
      break;
    }
    case 8: {
      TivaneLib::ProcessingMode scope(job, name("DELETE"), 0, true);
      objremove(job, tree, QorDB::kPropSelected, argument % 2 == 0);
      jobUpdateDatabase(job);
      break;
    }
    case 9:
      MakeCompound(job);
      jobUpdateDatabase(job);
      break;
    case 10:
      UndoOperation(job);
      jobUpdateDatabase(job);
      break;
    case 11:
      if (UndoRedoOperations* history = GetUndoRedoOperations(job)) history->redo();
      jobUpdateDatabase(job);
      break;
    case 12:
      modifyStroke(job, argument == 0 ? -1 : 40 * static_cast<int>(argument), argument % 2 == 1,
                   pattern);
      break;
    case 13:
      jobUpdateDatabase(job);
      break;
    case 14:
      replaceparents(job);
      break;
    default: {
      if (QorDB::Object* o = StrokeEditsPick(job, argument)) {
        QorDB::Object* made = o;
        redrawStroke(job, &made);
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  if (size == 0) return 0;
  // The spread action reads the exported stroke widths: every input starts
  // from their initial values.
  strwidl = 0;
  strwidr = 0;
  const int paths = 1 + data[0] % 8;
  jobstr* jobs[2] = {jobnew(false), jobnew(false)};
  if (jobs[0] && jobs[1]) {
    StrokeEditsAddPaths(jobs[0], paths);
    StrokeEditsAddPaths(jobs[1], 1 + paths / 2);
    const size_t end = size - 1 < kStrokeEditsMaxCommands ? size : kStrokeEditsMaxCommands + 1;
    for (size_t at = 1; at < end; ++at) {
      // Commands alternate between the jobs where the argument's top bit
      // says so.
      const int which = (data[at] & 0x80) != 0 ? 1 : 0;
      if (StrokeEditsAdds(data[at]) &&
          StrokeEditsCount(jobs[0]) + StrokeEditsCount(jobs[1]) > kStrokeEditsMaxObjects) {
        continue;
      }
      StrokeEditsRun(jobs[which], jobs[1 - which], data[at]);
      StrokeEditsCheck(jobs[0]);
      StrokeEditsCheck(jobs[1]);
    }
  }
  for (jobstr* job : jobs) {
    if (job) jobClose(job);
  }
  return 0;
}
