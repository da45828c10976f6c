/*
 * Prints the output devices and a job's own device, and writes two kinds of file from a job: the
 * operators of its strokes and plate-mounting data. For mounting, the used separations are
 * collected first, then the objects printing 100 % on all of them are marked as selected, and that
 * selection in the job goes to the writer. Both file commands open the output with saveFile,
 * discard it when writing fails, and report success after Close has returned 0.
 */
#include "tools/host_output.h"

#include "tools/host_failure_reason.h"

#include <kernel/job/jobstr.h>
#include <kernel/output/devices.h>
#include <kernel/output/plate_mounting.h>
#include <kernel/output/stroke_info.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/flags.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>

#include <cstdio>
#include <string>
#include <vector>

namespace TivaneHost {
namespace {

// %g drops trailing zeros: 2400.0 prints as 2400 and 2540.5 as 2540.5.
std::string ResolutionText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The used separations' slots, in display order.
std::vector<int> UsedSlots(const jobstr* job) {
  std::vector<int> slots;
  for (int position = 0; position < sepfrejob(job); ++position) {
    const int slot = sepsoruse(job, position, false);
    // Slots outside 0 to 63 are left out, as are separations for which sepisused gives anything
    // but 1.
    if (slot >= 0 && slot < 64 && sepisused(job, slot, false) == 1) slots.push_back(slot);
  }
  return slots;
}

// Whether every path of `object` prints 100 % on every slot of `slots`.
bool PrintsFullOnAll(const jobstr* job, const QorDB::Object* object,
                     const std::vector<int>& slots) {
  if (const QorDB::List* list = object->asList()) {
    bool any = false;
    for (const QorDB::Object* child = list->getHeader(); child; child = child->getNext()) {
      if (!PrintsFullOnAll(job, child, slots)) return false;
      any = true;
    }
    // A group without members has nothing that prints, so it does not pass as a mark.
    return any;
  }
  // With no slots the loop below has nothing to test and any flat path would pass; SelectMarksIn
  // rules that case out before calling.
  if (!object->isPath() || paifla(job, object->getPaint()) != kPaintFlat) return false;
  for (int slot : slots) {
    if (paisep(job, object->getPaint(), slot) != 100) return false;
  }
  return true;
}

// Selects `object` when it is a mark, else the marks among its members (a
// group of marks and other things, such as the marks of `marks` with their
// text line); returns how many it selected.
int SelectMarksIn(jobstr* job, QorDB::Object* object, const std::vector<int>& slots) {
  const bool mark = !slots.empty() && PrintsFullOnAll(job, object, slots);
  // Written for objects that are not marks too, which clears a selection they had before and keeps
  // it from reaching the writer.
  object->setProperties(QorDB::kPropSelected, mark);
  // A group that is a mark as a whole counts once and is not searched further. A group of three
  // full-tone paths and one 50 % path fails as a whole, so its members are tried one by one and it
  // adds 3.
  if (mark) return 1;
  int marks = 0;
  if (QorDB::List* list = object->asList()) {
    for (QorDB::Object* child = list->getHeader(); child; child = child->getNext()) {
      marks += SelectMarksIn(job, child, slots);
    }
  }
  return marks;
}

// Selects the marks; returns how many.
int SelectMarks(jobstr* job, const std::vector<int>& slots) {
  int marks = 0;
  QorDB::ListScan scan(jobGetSpahan(job), 0xFFFFFFFF);
  while (QorDB::Object* object = scan.nexhig()) {
    // Layers and spatial trees are passed over before SelectMarksIn, so their selected flag stays
    // as it was and they are not counted.
    if (object->isLayer() || object->isSpatialTree()) continue;
    marks += SelectMarksIn(job, object, slots);
  }
  return marks;
}

}  // namespace

void PrintDevices(std::ostream& out) {
  for (size_t i = 0; i < gDeviceInfoList.size(); ++i) {
    out << i << ' ' << gDeviceInfoList[i].name << ':';
    for (double resolution : gDeviceInfoList[i].resolutions) out << ' ' << ResolutionText(resolution);
    out << '\n';
  }
}

void PrintJobDevice(const jobstr* job, std::ostream& out) {
  out << "device " << GetDeviceName(job) << " (index " << GetDeviceIndex(job) << "), "
      << ResolutionText(GetDeviceResolution(job)) << " dpi\n";
}

// Collects the operators in memory before opening the file, so nothing is created until the scan
// is done. The type is cast to strokeType without a range check; callers must pass a value of that
// enumeration.
int WriteStrokeInfo(jobstr* job, const std::string& path, int type, std::ostream& out) {
  std::string operators;
  int strokes = 0;
  QorDB::ListScan scan(jobGetSpahan(job), 0xFFFFFFFF);
  while (QorDB::Object* object = scan.next()) {
    // A stroke's outline may be a path or a compound of paths.
    if (object->isLayer() || object->isSpatialTree()) continue;
    const strokeinfo_t info(object);
    if (!info.canOuputAsStroke()) continue;
    info.writeStrokeInfo(static_cast<strokeType>(type), operators);
    ++strokes;
  }
  QorSys::fil file;
  QorSys::filerrrec point{};
  if (const int opened = QorSys::saveFile(&file, &point, QorSys::FileSpec::FromUtf8(path),
                                          QorSys::kFileTypeTemporary);
      opened != 0) {
    out << path << ": cannot be written\n";
    ReportWriteFailure(path, opened);
    return 1;
  }
  int result = 0;
  // filwri can report a failure by its result or by throwing; both end up in one code, so a single
  // branch discards the file.
  try {
    result = QorSys::filwri(&file, operators.data(), static_cast<long>(operators.size()));
  } catch (const QorSys::FileError& error) {
    result = error.code();
  }
  if (result != 0) {
    file.Discard();
    out << path << ": writing failed (result " << result << ")\n";
    ReportWriteFailure(path, result);
    return 1;
  }
  // Closing can fail as well, so the count is printed only after it has succeeded.
  if (const int closed = file.Close(); closed != 0) {
    out << path << ": writing failed\n";
    ReportWriteFailure(path, closed);
    return 1;
  }
  out << strokes << " stroke" << (strokes == 1 ? "" : "s") << " written to " << path << '\n';
  return 0;
}

int WriteMountingFile(jobstr* job, const MountingOptions& options, std::ostream& out) {
  const std::vector<int> slots = UsedSlots(job);
  // Must come before the writer runs: the writers are handed the job but no list of marks.
  const int marks = SelectMarks(job, slots);
  for (int slot : slots) out << "separation " << GetSeparationName(job, slot) << '\n';
  out << "marks " << marks << '\n';
  // The macro file wins when both names are given.
  const bool macro = !options.macroFile.empty();
  const std::string& path = macro ? options.macroFile : options.mountomaticFile;
  QorSys::fil file;
  QorSys::filerrrec point{};
  if (const int opened = QorSys::saveFile(&file, &point, QorSys::FileSpec::FromUtf8(path),
                                          QorSys::kFileTypeTemporary);
      opened != 0) {
    out << path << ": cannot be written\n";
    ReportWriteFailure(path, opened);
    return -1;
  }
  const int result = macro ? SaveMacroflex(job, &file, nullptr)
                           : SaveMountomatic(job, &file, options.jobNumber, options.cylinderWidth,
                                             options.cylinderRepeat, options.shrink, nullptr);
  // Only negative results are failures. A result of 1 goes on to Close and is returned to the
  // caller like 0.
  if (result < 0) {
    // The file's own failure says more than the writer's result.
    const int failure = file.GetErrorCode() != 0 ? file.GetErrorCode() : result;
    file.Discard();
    out << path << ": writing failed (result " << result << ")\n";
    ReportWriteFailure(path, failure);
    return result;
  }
  if (const int closed = file.Close(); closed != 0) {
    out << path << ": writing failed\n";
    ReportWriteFailure(path, closed);
    return -1;
  }
  out << (macro ? "macro file " : "key=value file ") << path << " (result " << result << ")\n";
  return result;
}

}  // namespace TivaneHost
