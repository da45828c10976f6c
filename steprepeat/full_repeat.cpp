/*
 * Repeats one file over an area of a job. MakeFullRepeat turns a file spec and settings into a
 * reference and a parameter set, makeFullRepeat adds the origin and the undo step, and repfuldo
 * does the work: it places the file, measures the cell, computes and checks the extent, sets up
 * the border of a new job and hands the box to the fill. The extent arithmetic runs in 64 bits and
 * is narrowed to int only after the range checks. The global reppics chooses between the two fill
 * calls.
 */
#include <steprepeat/full_repeat.h>

#include <steprepeat/quarter_turns.h>
#include "steprepeat/repeat_placement_p.h"
#include <steprepeat/repetition_fill.h>

#include <kernel/creator/repetition_creators.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/selection.h>
#include <kernel/edit/texts.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/undo.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>
#include <kernel/picture/placed_job_files.h>
#include <kernel/screening/screens.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/placement.h>
#include <syslib/file_spec.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kRepeatHistoryId = 21;

// Distance between packed lines, step times half the square root of 3, rounded to the nearest
// unit: a step of 1000 gives 866.
int64_t RepeatPackedStep(int64_t step) {
  return static_cast<int64_t>(std::llround(std::sqrt(3.0) * static_cast<double>(step) * 0.5));
}

// One axis of the extent: the cell, the stagger of the other axis' lines,
// the steps, a negative gap and the group gaps.
int64_t RepeatAxisExtent(int64_t cell, int count, int64_t step, bool packed, bool stagger,
                         int64_t offset, bool progressive, int across, int gap, int groupGap,
                         int group) {
  // With cell 1000, step 1200 and count 3 the plain extent is 1000 + 2 * 1200 = 3400. An offset of
  // 300 with 4 lines across raises the first term to 1300, or to 3 * 300 + 1000 = 1900 when
  // progressive.
  int64_t area = cell;
  if (stagger) {
    if (progressive)
      area = (int64_t{across} - 1) * offset + cell;
    else if (across > 1)
      area = cell + offset;
  }
  area += (int64_t{count} - 1) * (packed ? RepeatPackedStep(step) : step);
  // A negative gap shortens the extent once, whatever the count; a positive gap adds nothing here.
  if (gap < 0) area += gap;
  // Gaps lie between groups, not after the last one: 7 lines in groups of 3 have 6 / 3 = 2 gaps, 6
  // lines have 5 / 3 = 1.
  if (groupGap != 0 && group >= 1 && count > group) area += int64_t{(count - 1) / group} * groupGap;
  return area;
}

bool RepeatFitsInt(int64_t value) { return value >= INT_MIN && value <= INT_MAX; }

}  // namespace

namespace StepRepeat {

// Returns the picture number, where 0 is valid, or -1 when the file does not open or cannot be
// placed.
int PlaceRepeatFile(jobstr* job, const QorSys::filref& file, bool errorsAreErrors) {
  QorSys::fil handle;
  if (QorSys::filope(&handle, nullptr, file) != 0) return -1;
  const int picture = picget(job, &handle, false, 0, -1, errorsAreErrors);
  handle.Close();
  return picture < 0 ? -1 : picture;
}

void MakeRepetitionLayer(jobstr* job) {
  texfonini();
  const std::string name = TivaneCore::GetLocalizedUTF8String("LAYER REPETITION");
  if (QorDB::Layer* layer = laynew(job, name.c_str(), 1, nullptr)) laysetcur(job, layer);
}


// The axes are decided separately: a given area counts only when fillArea is 1 and that axis'
// value is not 0. Pattern 2 staggers and 3 packs along V, pattern 1 staggers and 4 packs along H;
// a stagger widens the extent only with staggerFull set.
RepeatExtent ComputeRepeatExtent(const FullSRParameters& p, int64_t cellV, int64_t cellH) {
  const bool full = p.staggerFull != 0;
  RepeatExtent extent;
  if (p.fillArea == 1 && p.areaV != 0) {
    extent.areaV = p.areaV;
  } else {
    // The sign is dropped: an offset of -300 widens the area as much as 300. Half a step of 1001
    // is 500.
    const int64_t offset = std::llabs(p.staggerHalfStep ? int64_t{p.stepV} / 2 : p.staggerOffset);
    extent.areaV = RepeatAxisExtent(cellV, p.rows, p.stepV, p.staggerPattern == 3,
                                    p.staggerPattern == 2 && full, offset,
                                    p.staggerProgressive != 0, p.columns, p.gapV, p.groupGapV,
                                    p.groupRows);
  }
  if (p.fillArea == 1 && p.areaH != 0) {
    extent.areaH = p.areaH;
  } else {
    const int64_t offset = std::llabs(p.staggerHalfStep ? int64_t{p.stepH} / 2 : p.staggerOffset);
    extent.areaH = RepeatAxisExtent(cellH, p.columns, p.stepH, p.staggerPattern == 4,
                                    p.staggerPattern == 1 && full, offset,
                                    p.staggerProgressive != 0, p.rows, p.gapH, p.groupGapH,
                                    p.groupColumns);
  }
  return extent;
}

void RepeatCell(const FullSRParameters& p, int sizeV, int sizeH, int64_t& cellV, int64_t& cellH) {
  const bool odd = (p.rotation & 1) != 0;
  // The sizes come in already turned, the margins do not, so an odd quarter turn swaps them: size
  // 100, marginV 10 and marginH 20 give a cellV of 140 when rotation is 1.
  cellV = int64_t{sizeV} + 2 * int64_t{odd ? p.marginH : p.marginV};
  cellH = int64_t{sizeH} + 2 * int64_t{odd ? p.marginV : p.marginH};
  if (cellV <= 0) cellV = p.stepV;
  if (cellH <= 0) cellH = p.stepH;
}

bool RepeatValuesValid(const FullSRParameters& p, int picture, int64_t cellV, int64_t cellH,
                       const RepeatExtent& extent) {
  if (picture < 0 || cellV <= 0 || cellH <= 0 || extent.areaV <= 0 || extent.areaH <= 0)
    return false;
  if (!RepeatFitsInt(extent.areaV) || !RepeatFitsInt(extent.areaH)) return false;
  if (!std::isfinite(p.distortionV) || !std::isfinite(p.distortionH) || p.distortionV <= -100 ||
      p.distortionH <= -100)
    return false;
  if (!std::isfinite(p.m11) || !std::isfinite(p.m12) || !std::isfinite(p.m21) ||
      !std::isfinite(p.m22))
    return false;
  // Same formula as the border in repfuldo, tested as double because the cast to int there needs a
  // value in range. A distortion of 10 on 2000 gives 2200.
  const double borderV = (p.distortionV + 100.0) * static_cast<double>(extent.areaV) / 100.0;
  const double borderH = (p.distortionH + 100.0) * static_cast<double>(extent.areaH) / 100.0;
  return borderV < INT_MAX && borderH < INT_MAX;
}

bool RepeatBleedFits(const FullSRParameters& p, const int box[4], const int bleedBox[4]) {
  // Boxes hold low V, high V, low H, high H, and 2 units of slack are allowed: with box[0] 100 and
  // v 30 the low edge is 70, which fits a bleed edge of 72 but not one of 73.
  const int64_t v = int64_t{p.bleed} + p.marginV, h = int64_t{p.bleed} + p.marginH;
  return !(box[0] - v < int64_t{bleedBox[0]} - 2 || box[1] + v > int64_t{bleedBox[1]} + 2 ||
           box[2] - h < int64_t{bleedBox[2]} - 2 || box[3] + h > int64_t{bleedBox[3]} + 2);
}

}  // namespace StepRepeat

// Returns 1 when there is no job or the values are refused. The four unnamed doubles are not used,
// and the origin counts only without a new job. p is changed: it receives the area and, for an
// area fill, the counts.
int repfuldo(jobstr* job, const QorSys::filref& file, QorDB::Object* replace, int originV,
             int originH, double, double, double, double, int newJob, FullSRParameters& p,
             bool checkBleed) {
  bool created = false;
  // With artque other than 0 the caller's job is kept even for newJob and is set up below like a
  // fresh one. created stays false, so the failure path does not close it.
  if (artque == 0 && (!job || newJob)) {
    job = jobnew(true);
    newJob = 1;
    created = job != nullptr;
  }
  if (!job) return 1;

  if (newJob) {
    StepRepeat::MakeRepetitionLayer(job);
  } else {
    DeselectAll(job);
  }

  // The open file is placed, not the reference: for a file that opens but
  // is of no picture type, the reference form would add an empty placed job
  // file and repeat that.
  const int picture = StepRepeat::PlaceRepeatFile(job, file, false);
  // A placed job file that clips by its own clipping path is read again, so
  // that the path is the file's present one.
  if (picture > 0 && p.useClippingPath != 0 && picisart(picture) &&
      artgetClippingPath(job, picture - kJobPictureBase) != nullptr) {
    artRefetch(job, picture - kJobPictureBase);
  }

  int sizeV = 0, sizeH = 0;
  if (picture >= 0) picsizrot(job, picture, p.boxKind, p.rotation, sizeV, sizeH);
  int64_t cellV = 0, cellH = 0;
  StepRepeat::RepeatCell(p, sizeV, sizeH, cellV, cellH);
  const StepRepeat::RepeatExtent extent = StepRepeat::ComputeRepeatExtent(p, cellV, cellH);
  if (!StepRepeat::RepeatValuesValid(p, picture, cellV, cellH, extent)) {
    QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("SR/INVALID REPETITION VALUES"),
                            3, 1);
    if (created) {
      // Abandoning only makes the previous job current again; the empty job
      // is closed too, so that a failed repeat leaves no job behind.
      AbortNewJob(job, true);
      jobClose(job);
    }
    return 1;
  }
  p.areaV = static_cast<int32_t>(extent.areaV);
  p.areaH = static_cast<int32_t>(extent.areaH);

  // Too little bleed is only reported; the repeat still goes on.
  if (checkBleed && !p.bleedFromFile) {
    int box[4] = {}, bleedBox[4] = {};
    picboxdefault(job, picture, p.boxKind, 1.0, &box[0], &box[1], &box[2], &box[3]);
    picboxdefault(job, picture, 2, 1.0, &bleedBox[0], &bleedBox[1], &bleedBox[2], &bleedBox[3]);
    if (!StepRepeat::RepeatBleedFits(p, box, bleedBox))
      QorGen::ShowInfoMessage(
          TivaneCore::GetLocalizedUni16String("REQUESTED BLEED EXCEEDS THE AVAILABLE BLEED"), 2, 1);
  }

  // Opened after the value checks, because the failure path above may close the job this scope
  // works on.
  TivaneLib::ProcessingMode scope(job, GetActionString("GENERATE"), kRepeatHistoryId, true);
  int vFrom = originV, hFrom = originH;
  if (newJob) {
    const double borderV = (p.distortionV + 100.0) * p.areaV / 100.0;
    const double borderH = (p.distortionH + 100.0) * p.areaH / 100.0;
    borset(job, static_cast<int>(borderV), static_cast<int>(borderH));
    const std::string format = TivaneCore::GetLocalizedUTF8String("SR/S&R OF %s");
    char name[256] = {};
    FormatFileName(file.getNameAsUtf8().c_str(), name, format.empty() ? "%s" : format.c_str());
    filnamset(job, name, true);
    parupdnow(job);
    jobnewwin(job);
    vFrom = bortop(job);
    hFrom = borlef(job);
  }
  // The box has the undistorted area, while the border of a new job includes the distortion.
  const int64_t vTo = int64_t{vFrom} + p.areaV, hTo = int64_t{hFrom} + p.areaH;
  if (!RepeatFitsInt(vTo) || !RepeatFitsInt(hTo)) {
    QorGen::ShowInfoMessage(
        TivaneCore::GetLocalizedUni16String("SR/REPETITION FALLS OUTSIDE WORKSPACE"), 3, 1);
    return 0;
  }

  QorDB::Object* group = nullptr;
  if (reppics) {
    // The fill creator takes a copy of the host's list; the host keeps its
    // own, whatever becomes of the creator.
    FillPics* host = reppics;
    FillPics* copy = new FillPics(*host);
    reppics = copy;
    group = fillitWithPictures(job, file, vFrom, static_cast<int>(vTo), hFrom,
                               static_cast<int>(hTo), picture, copy, p);
    if (reppics == copy) delete copy;  // the fill gave up before its creator took it
    reppics = host;
  } else {
    group = fillit(job, file, vFrom, static_cast<int>(vTo), hFrom, static_cast<int>(hTo), picture,
                   p);
  }

  if (group) {
    if (replace) {
      // The new group goes in first, as the old object marks the place for it.
      QorDB::insert(replace, group, true);
      QorDB::remove(replace, true);
    } else {
      // A job without a current layer gets the repetition layer.
      if (!laycur(job)) StepRepeat::MakeRepetitionLayer(job);
      if (QorDB::Layer* layer = laycur(job))
        QorDB::addontop(layer, group);
      else
        QorDB::objrem(group);
    }
  }
  // An area fill finds its own counts; they go back to the caller through p, columns first.
  if (p.fillArea == 1) GetFillCounts(p.columns, p.rows);
  updateScreeningsParameters(job, -1, true, false, false);
  AddActionToHistoryList(job, kRepeatHistoryId);
  jobUpdateDatabase(job);
  return 0;
}

int makeFullRepeat(jobstr* job, const QorSys::filref& file, bool newJob, FullSRParameters& p,
                   bool checkBleed) {
  TivaneLib::ProcessingMode scope(true);
  int originV = 0, originH = 0;
  if (job && artque == 0) {
    originV = rulv(job);
    originH = rulh(job);
    scope.SetUndo(job, GetActionString("GENERATE"), kRepeatHistoryId);
  }
  if (job) AddActionToHistoryList(job, kRepeatHistoryId);
  return repfuldo(job, file, nullptr, originV, originH, 1.0, 0.0, 0.0, 1.0, newJob ? 1 : 0, p,
                  checkBleed);
}

int MakeFullRepeat(jobstr* job, const QorSys::FileSpec& file, const RepeatSettings& settings,
                   bool newJob, bool checkBleed) {
  QorSys::filref ref;
  ref.convertFromFileSpec(file);
  // With no job open the repeat goes into a new one.
  if (job)
    StepRepeat::MakeRepetitionLayer(job);
  else
    texfonini();
  // This local set takes the area and counts that repfuldo writes back, so the caller's settings
  // stay as they were.
  FullSRParameters parameters(settings);
  return makeFullRepeat(job, ref, newJob, parameters, checkBleed);
}
