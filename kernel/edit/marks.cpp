/*
 * Draws printer's marks round a rectangle: crop lines, registration targets, a line of job text
 * and, on request, the marks of another file stretched to fit. regmarksobjUsingSettings picks the
 * rectangle and hands it to regmarksobj, which collects the marks in one group, transforms that
 * group and tags the result so that regObjectIsMark knows it again. When the crop or media box
 * grows to take in the marks, the old boxes stay in two statics shared by the whole process.
 * regmarksRestoreBoxes puts them back, and must run before the next regmarksobj, which overwrites
 * them. Marks from a file go through StretchVisitor, which replaces objects instead of editing
 * them in place, so that undo still has the old ones.
 */
#include <kernel/edit/marks.h>

#include <kernel/creator/repetition_creators.h>
#include <kernel/creator/shape_paths.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/text_creator.h>
#include <kernel/edit/text_outlines.h>
#include <kernel/edit/texts.h>
#include <kernel/edit/transform.h>
#include <kernel/edit/transform_options.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/softmask_visitors.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>
#include <kernel/screening/screening_services.h>
#include <kernel/separation/color_sync.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_parameters.h>

#include <appcore/font_caching.h>
#include <appcore/text_parameters.h>
#include <genlib/units.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <syslib/datetime.h>
#include <syslib/debug.h>
#include <syslib/numbers.h>
#include <syslib/text.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using MarksRect = QorSys::tn_rectangle<int>;

constexpr uint16_t kMarksPaint = 1;
constexpr uint32_t kMarksKindMask = 0x80000028;

// The boxes the last regmarksobj changed, for regmarksRestoreBoxes.
MarksRect& SavedMediaBox() {
  // The inverted box means "nothing saved". It is empty for MarksRectEmpty and neutral for
  // MarksUnion: joined with top 10 and bottom 30 it gives min(0x7FFFFFFF, 10) = 10 and
  // max(-0x7FFFFFFF, 30) = 30.
  static MarksRect box{0x7FFFFFFF, 0x7FFFFFFF, static_cast<int>(0x80000001),
                       static_cast<int>(0x80000001)};
  return box;
}
MarksRect& SavedCropBox() {
  static MarksRect box{0x7FFFFFFF, 0x7FFFFFFF, static_cast<int>(0x80000001),
                       static_cast<int>(0x80000001)};
  return box;
}
void ResetSavedBox(MarksRect& box) {
  box.top = box.left = 0x7FFFFFFF;
  box.bottom = box.right = static_cast<int>(0x80000001);
}
// A box without height or width counts as empty too, not just an inverted one.
bool MarksRectEmpty(const MarksRect& r) { return r.top >= r.bottom || r.left >= r.right; }
MarksRect MarksUnion(const MarksRect& a, const MarksRect& b) {
  return {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
          std::max(a.right, b.right)};
}

// A rectangle path of the mark paint on top of `list` (the current list
// when null).
void MarksBox(jobstr* job, int top, int bottom, int left, int right, QorDB::List* list = nullptr) {
  QorDB::Path* path = patbox(job, top, bottom, left, right);
  if (!path) return;
  path->setPaint(kMarksPaint, false);
  if (list) {
    QorDB::addontop(list, path);
  } else {
    QorDB::addontop(path);
  }
}

// A cross with a ring round its centre, in a group of its own on top of the current list. With
// 7200 units per inch the arms reach 900 units from (v, h), the lines are 24 wide and the two
// circles have radii 438 and 462. Below 600 units per inch `thin` becomes 0 and the bars lose
// their width.
void RegistrationTarget(jobstr* job, int v, int h) {
  const int ppi = QorDB::getppi();
  const int bar = ppi / 8;
  const int thin = ppi / 600;
  QorDB::Sequence* group = QorDB::gronew();
  MarksBox(job, v - bar, v + bar, h - thin, h + thin, group);
  MarksBox(job, v - thin, v + thin, h - bar, h + bar, group);
  // Both circles go into one compound, so that they form a ring and not two discs on top of each
  // other.
  QorDB::Sequence* ring = QorDB::comnew();
  ring->setPaint(kMarksPaint, false);
  const int r = ppi / 16;
  for (const int radius : {r - thin, r + thin}) {
    QorDB::Path* circle = patell(job, v, h, radius, radius);
    if (!circle) continue;
    circle->setPaint(kMarksPaint, false);
    QorDB::addontop(ring, circle);
  }
  QorDB::addontop(group, ring);
  QorDB::addontop(group);
}

// Crop segments at a corner: 0 left, 1 right, 2 above, 3 below.
void CropSegment(jobstr* job, int side, int v, int h, QorDB::List* list) {
  // A segment starts 1/8 inch from the corner and ends at 3/8 inch, so the line is 1/4 inch long
  // and never touches the corner itself. getMargin counts on the 3/8 inch.
  const int ppi = QorDB::getppi();
  const int thin = ppi / 600;
  const int near = ppi / 8;
  const int far = ppi * 3 / 8;
  switch (side) {
    case 0:
      MarksBox(job, v - thin, v + thin, h - far, h - near, list);
      break;
    case 1:
      MarksBox(job, v - thin, v + thin, h + near, h + far, list);
      break;
    case 2:
      MarksBox(job, v - far, v - near, h - thin, h + thin, list);
      break;
    default:
      MarksBox(job, v + near, v + far, h - thin, h + thin, list);
      break;
  }
}

// Gives an object the mark creator; a group's members too.
void TagMark(jobstr* job, QorDB::Object* object) {
  // Each object gets a creator of its own, none is shared between a group and its members. The
  // recursion reaches groups inside groups, such as the targets within the marks group.
  if (!object) return;
  if (object->hasProperties(QorDB::kPropPath | QorDB::kPropCompound, true)) {
    QorDB::updateObjectCreator(object, new RegmarkCreator(job));
  } else if (object->hasProperties(QorDB::kPropContainer, true)) {
    QorDB::updateObjectCreator(object, new RegmarkCreator(job));
    QorDB::List* list = object->asList();
    QorDB::queryseq members(list);
    while (QorDB::Object* member = members.quenex()) TagMark(job, member);
    members.queend();
  }
}

// 16-bit text as the characters of a text: Windows-1252, the kernel's text
// encoding ('?' for a character it cannot hold). Mac Roman bytes would read
// as other characters there.
std::string MarksNarrow(const QorSys::Uni16String& text) {
  return QorSys::Uni16ToPlatformString(text);
}

// Adds runs to the text that texbeg has opened. Paint and link are entries of the parameter array
// that texadd is given, so they must be set before Add and hold for later runs until they are set
// again. The array belongs to the caller and must outlive the builder.
class MarksTextBuilder {
 public:
  MarksTextBuilder(jobstr* job, int* parameters) : mJob(job), mParameters(parameters) {}

  void Add(const std::string& text) { texadd(mParameters, text.c_str()); }
  void SetPaint(uint16_t paint) { mParameters[TivaneCore::kTextPaint] = paint; }
  void SetLink(int parameter) { mParameters[TivaneCore::kTextVariable] = parameter; }
  // The paint of colour 1 linked to a parameter.
  uint16_t LinkedPaint(int parameter) {
    uint8_t values[64];
    const uint8_t* full = colsep(mJob, 1);
    // Without values for colour 1 all 64 entries become 100, so the paint can still be made.
    for (int i = 0; i < 64; ++i) values[i] = full ? full[i] : 100;
    return painewflatpar(mJob, 0, values, parameter, kOpaque, Normal, kNoSoftMask, 0xFFFE, true);
  }
  // A run linked to a parameter, followed by `after` in the plain paint.
  void LinkedRun(int parameter, const std::string& text, const std::string& after) {
    SetPaint(LinkedPaint(parameter));
    SetLink(parameter);
    Add(text);
    // The link ends before `after` is added, so a parameter update replaces the text alone and the
    // separating space stays. The paint goes back to kMarksPaint last, ready for the next unlinked
    // run.
    SetLink(0);
    Add(after);
    SetPaint(kMarksPaint);
  }

 private:
  jobstr* mJob;
  int* mParameters;
};

void MarksText(jobstr* job, const MarksSettings& settings, const ExtraMarksSettings& extra, int v,
               int h, const std::string& fileName, int parameterGroup, bool skipEmpty) {
  // Every run goes into one text between texbeg and texend, in the order of the blocks below. Each
  // block ends its run with a space, except the extra file at the end of the line.
  std::vector<int> parameters(TivaneCore::kTextParameterCount);
  TivaneCore::texparres(parameters.data());
  texfonini();
  parameters[TivaneCore::kTextFont] = TivaneCore::fondef(job->fontCache);
  // Six points in job units: with 7200 units per inch, 6 * 7200 / 72 = 600.
  parameters[TivaneCore::kTextSize] = QorSys::muldiv(6, QorDB::getppi(), 72);
  // The hook comes after the default font and size, so it can change them, and before the two
  // entries below, which hold whatever it sets.
  if (settings.customTextSettings) settings.SetupTextSettings(job, parameters.data());
  parameters[2] = static_cast<int>(0x80000000);
  parameters[TivaneCore::kTextPaint] = kMarksPaint;
  // The font is tested first: without one no text is opened, and so none needs closing.
  if (parameters[TivaneCore::kTextFont] < 0 || texbeg(v, h) != 0) return;
  MarksTextBuilder text(job, parameters.data());

  if (!settings.customText.IsEmpty()) {
    text.Add(settings.customText.Get());
    text.Add(" ");
  }
  if (!fileName.empty()) text.LinkedRun(0x1010000, fileName, " ");
  if (settings.showJobVersion) {
    char digits[16];
    // The sign is dropped, and 16 characters are enough for the ten digits of the largest int. The
    // 0 flag has no width to fill, so 7 prints as "7".
    std::snprintf(digits, sizeof digits, "%0d", std::abs(job->versionCounter));
    text.LinkedRun(0x1020000, digits, " ");
  }
  if (settings.showDateTime) {
    // The clock is read once, so date and time belong to the same moment even at midnight.
    const QorSys::DateTime now = QorSys::DateTime::Now();
    const std::string stamp = MarksNarrow(QorSys::Locale::GetString(now.GetDate(), 0)) + " " +
                              MarksNarrow(QorSys::Locale::GetString(now.GetTime(), 0));
    text.LinkedRun(0x3000000, stamp, " ");
  }
  if (settings.showSeparationNames) {
    const int count = sepfrejob(job);
    for (int i = 0; i < count; ++i) {
      // `i` counts in sorted order while `slot` is the separation's own place. The link parameter
      // is derived from `i`, paint and name from `slot`; the range test keeps `slot` inside the 64
      // values.
      const int slot = sepsor(job, i);
      if (slot < 0 || slot >= 64) continue;
      const char* name = sepnampoi(job, slot);
      if (!name || !*name || !(sepisused(job, slot, false) & 1)) continue;
      const int parameter = getIndexedSeparationParID(getSeparationQorlinkOrder(job, i));
      uint8_t values[64];
      std::fill(values, values + 64, uint8_t{255});
      // Only this separation's entry differs from the rest, so each name is painted by its own
      // separation.
      values[slot] = 100;
      text.SetPaint(
          painewflatpar(job, 0, values, parameter, kOpaque, Normal, kNoSoftMask, 0xFFFE, false));
      text.SetLink(parameter);
      // The UTF-8 name as the characters of a text.
      text.Add(QorSys::utf8ToPlatformString(GetSeparationName(job, slot)));
      text.SetLink(0);
      text.Add(" ");
    }
  }
  // The loop leaves the paint of the last separation behind; without this the profile name would
  // be printed in it.
  text.SetPaint(kMarksPaint);
  text.SetLink(0);
  if (settings.showColourProfile && job->colorSyncData) {
    // The name of the job's colour-management settings, in brackets.
    const std::string& set = job->colorSyncData->mManager.mSettingsName;
    if (!set.empty()) text.Add("(" + set + ") ");
  }
  if (settings.showDistortion) {
    // Parameter group 1 links to a different set of ids than all other groups, here and for the
    // extra file below.
    const int pv = parameterGroup == 1 ? 0xA010100 : 0x4010100;
    const int ph = parameterGroup == 1 ? 0xA010200 : 0x4010200;
    const struct {
      float value;
      int parameter;
      const char* label;
    } distortions[] = {{extra.verticalDistortion, pv, " V"},
                       {extra.horizontalDistortion, ph, " H"}};
    for (const auto& d : distortions) {
      // A distortion of 0 is left out only on request; otherwise it is printed, which leaves a
      // linked run for a later value. Label and percent sign stay outside the link, so an update
      // changes just the number.
      if (skipEmpty && d.value == 0.0f) continue;
      text.SetPaint(text.LinkedPaint(d.parameter));
      text.Add(d.label);
      text.SetLink(d.parameter);
      text.Add(QorGen::doutostr(d.value, -1, 4, true));
      text.SetLink(0);
      text.Add("%  ");
    }
    text.SetPaint(kMarksPaint);
    text.SetLink(0);
  }
  // Without skipEmpty a missing file still gives a linked "---", so that the parameter has a run
  // to fill later.
  if (settings.showExtraFile && !(skipEmpty && extra.extraFile.isEmpty())) {
    const int pf = parameterGroup == 1 ? 0xA020000 : 0x4020000;
    const std::string name = extra.extraFile.isEmpty()
                                 ? std::string("---")
                                 : QorSys::utf8ToPlatformCString(extra.extraFile.getNameAsUtf8());
    text.SetPaint(text.LinkedPaint(pf));
    text.SetLink(pf);
    text.Add(name);
    text.SetLink(0);
  }
  QorDB::Object* made = texend(job);
  if (made) AddMarksText(settings, made->asText());
}

// Puts `made` where `old` stands; `old` stays hidden by an undoable
// deletion next to it, for the undo history.
void MarksReplace(jobstr* job, QorDB::Object* old, QorDB::Object* made) {
  // Either way `old` and `made` end up as neighbours in the list before `old` is deleted, which
  // the undo history needs to find its place again.
  if (ReplaceObject(job, old, made, 0, true)) {
    QorDB::insertbefore(made, old);
  } else {
    QorDB::insert(old, made);
  }
  QorDB::remove(old, true);
}

// Whether any item of the text line is wanted (the custom text aside).
bool MarksWantText(const MarksSettings& s) {
  // Callers that also care for the custom text have to test it themselves, as regmarksobj does.
  return s.showFileName || s.showJobVersion || s.showDateTime || s.showSeparationNames ||
         s.showColourProfile || s.showDistortion || s.showExtraFile;
}

}  // namespace

// ---- Settings ----------------------------------------------------------------

MarksSettings::MarksSettings()
    : markedBox({{0, "Current"},
                 {1, "MediaBox"},
                 {2, "CropBox"},
                 {3, "BleedBox"},
                 {4, "TrimBox"},
                 {5, "ArtBox"}}),
      marksOutput({{0, "For PS"}, {1, "For PDF"}}) {
  marksOutput.SetSelectedIndex(1);
}

MarksSettings::~MarksSettings() = default;

void MarksSettings::SetupDefaults() {
  showFileName = 1;
  showJobVersion = 0;
  showDateTime = 1;
  showSeparationNames = 1;
  showDistortion = 0;
  showExtraFile = 0;
  showColourProfile = 0;
  textToOutlines = 0;
  customTextSettings = 0;
  textInside = 0;
  cropMarks = 1;
  registrationMarks = 1;
  registrationCentred = 0;
  marksFromFile = 0;
  reservedFlag = 0;
  // Value 2 is the CropBox entry of the list built in the constructor; values are not the box
  // numbers getbox takes, see regmarksobjUsingSettings.
  markedBox.SelectValue(2);
  adjustCropBox = 0;
  extendMediaBox = 0;
  marksOutput.SelectValue(1);
  customText.Clear();
  marksFile.clear();
}

// Leaves the parameters as they are, so the font and size chosen by MarksText stand.
void MarksSettings::SetupTextSettings(jobstr*, int*) const {}

int MarksSettings::getMargin() const {
  // Only a text line inside the rectangle needs no room around it. Everything else gets 3/8 inch,
  // which is where crop segments end and also the outer reach of a target: its centre lies 1/4
  // inch out and its arm adds 1/8.
  if (!registrationMarks && !cropMarks && MarksWantText(*this) && textInside && !marksFromFile)
    return 0;
  return QorDB::getppi() * 3 / 8;
}

// ---- The creator -------------------------------------------------------------

RegmarkCreator::RegmarkCreator(jobstr* job) : Creator(job, kCreatorRegmark) {}
// A copied creator starts with file index 0 instead of taking over the one of `other`.
RegmarkCreator::RegmarkCreator(const RegmarkCreator& other) : Creator(other) { SetFileIndex(0); }
RegmarkCreator::~RegmarkCreator() = default;
Creator* RegmarkCreator::Clone() const { return new RegmarkCreator(GetJob()); }
Creator* RegmarkCreator::Copy(cliboatyp* context) {
  // On the clipboard the new creator belongs to the job being pasted into; without a context it
  // stays with its own job.
  return new RegmarkCreator(context ? context->destination : GetJob());
}

bool regObjectIsMark(const QorDB::Object* object) {
  const QorDB::ObjectCreator* creator = object ? object->getObjectCreator() : nullptr;
  return creator && creator->getID() == kCreatorRegmark;
}

// ---- Marks -------------------------------------------------------------------

void AddMarksText(const MarksSettings& settings, QorDB::Text* text) {
  // Takes over `text`. With outlines the text is disposed of once it has been vectorized, so if
  // that yields nothing, nothing is added. The result goes into the current list, which is the
  // marks group while regmarksobj runs.
  if (!text) return;
  QorDB::Object* result = text;
  if (settings.textToOutlines) {
    result = texvectorize(text);
    QorDB::objrem(text);
  }
  if (result) QorDB::addontop(result);
}

// Builds the marks for `rect` and returns them as one object, transformed by the matrix a, b, c, d
// about the rectangle's top left corner. Null comes back only without a job. Afterwards the saved
// boxes hold just those boxes that were really changed.
QorDB::Object* regmarksobj(jobstr* job, MarksSettings& settings, const ExtraMarksSettings& extra,
                           QorDB::Object* placed, const MarksRect& rect, double a, double b,
                           double c, double d, int kind, int parameterGroup, bool readOption,
                           bool skipEmpty) {
  if (!job) return nullptr;
  MarksRect& savedMedia = SavedMediaBox();
  MarksRect& savedCrop = SavedCropBox();
  // Clears what an earlier call left, so a box that getbox cannot deliver stays marked as not
  // saved.
  ResetSavedBox(savedMedia);
  ResetSavedBox(savedCrop);
  const bool hadMedia = getbox(job, 0, savedMedia);
  const bool hadCrop = getbox(job, 1, savedCrop);

  const crefil* fill = nullptr;
  if (kind == 6 && placed) {
    // The cast gives null for a creator of another type, and the text line then shows the job's
    // name.
    fill = dynamic_cast<const crefil*>(QorDB::getValidObjectCreator(placed));
  }
  QorDB::Sequence* group = nullptr;
  const auto openGroup = [&] {
    group = QorDB::gronew();
    // The group joins the current list first and becomes the current list itself after that. From
    // here to lispop, everything added without an explicit list lands in it.
    QorDB::addontop(group);
    QorDB::lispus(group);
  };
  // For kind 0 the group is open before the marks file is read, so the file's marks go into it.
  // Other kinds keep the file's layers, so their group is opened only after the reading.
  if (kind == 0) openGroup();

  if (settings.marksFromFile && !settings.marksFile.isEmpty()) {
    QorSys::fil file;
    if (QorSys::filope(&file, nullptr, settings.marksFile) == 0) {
      // The stretching in regmarksFromFile works on the job's selection, so objects selected
      // before must not be part of it.
      QorDB::deselectAll(jobGetSpahan(job));
      regmarksFromFile(job, &file, rect, kind != 0 ? 1 : 0, readOption);
    } else if (artque == 1) {
      QorSys::debug("Could not open marks file %s",
                    QorSys::filrefToGeneric(settings.marksFile).c_str());
    }
    QorSys::filclo(&file);
  }
  if (kind != 0) openGroup();

  if (settings.registrationMarks) {
    const int q = QorDB::getppi() / 4;
    // Added in 64 bits because the sum can pass the int range: 2000000000 + 2100000000 does, while
    // half of it, 2050000000, fits again.
    const int midV = static_cast<int>((int64_t{rect.top} + rect.bottom) / 2);
    const int midH = static_cast<int>((int64_t{rect.left} + rect.right) / 2);
    if (settings.registrationCentred) {
      // Targets sit 1/4 inch outside the edges. As their arms are 1/8 inch long, 1/8 inch stays
      // free between target and rectangle.
      RegistrationTarget(job, rect.top - q, midH);
      RegistrationTarget(job, rect.bottom + q, midH);
      RegistrationTarget(job, midV, rect.left - q);
      RegistrationTarget(job, midV, rect.right + q);
    } else {
      RegistrationTarget(job, rect.top - q, rect.left - q);
      RegistrationTarget(job, rect.bottom + q, rect.right + q);
      RegistrationTarget(job, rect.top - q, rect.right + q);
      RegistrationTarget(job, rect.bottom + q, rect.left - q);
    }
  }
  if (MarksWantText(settings) || !settings.customText.IsEmpty()) {
    std::string fileName;
    if (settings.showFileName) {
      // A placed object that is not a file fill falls back on the job's name.
      const QorSys::filref* repeated = fill ? &fill->GetFile() : nullptr;
      fileName = repeated ? QorSys::utf8ToPlatformCString(repeated->getNameAsUtf8())
                          : QorSys::utf8ToPlatformCString(filnam(job) ? filnam(job) : "");
    }
    const int ppi = QorDB::getppi();
    // v grows downwards, so inside means 1/8 inch above the bottom edge and outside 1/4 inch below
    // it. Kind 6 puts the text outside whatever the setting says.
    const int v = settings.textInside && kind != 6 ? rect.bottom - ppi / 8 : rect.bottom + ppi / 4;
    MarksText(job, settings, extra, v, rect.left + ppi / 8, fileName, parameterGroup, skipEmpty);
  }
  if (settings.cropMarks) {
    // Two segments per corner, one level and one upright, each pointing away from the rectangle.
    CropSegment(job, 0, rect.top, rect.left, nullptr);
    CropSegment(job, 0, rect.bottom, rect.left, nullptr);
    CropSegment(job, 1, rect.top, rect.right, nullptr);
    CropSegment(job, 1, rect.bottom, rect.right, nullptr);
    CropSegment(job, 2, rect.top, rect.left, nullptr);
    CropSegment(job, 2, rect.top, rect.right, nullptr);
    CropSegment(job, 3, rect.bottom, rect.left, nullptr);
    CropSegment(job, 3, rect.bottom, rect.right, nullptr);
  }

  QorDB::lispop();
  QorDB::objext(group);
  QorDB::Object* result = grolintra(job, group, rect.top, rect.left, 0, 0, a, b, c, d, true, false);
  if (!result) {
    // Nothing could be copied (an empty group): the group itself is the result.
    result = group;
  } else {
    QorDB::List* resultList = result->asList();
    if (resultList) {
      // The untransformed group moves into the result and is deleted there undoably. A result that
      // is no list cannot hold it, so in that case it is disposed of for good.
      QorDB::addontop(resultList, group);
      QorDB::remove(group, true);
    } else {
      QorDB::objrem(group);
    }
  }

  if (settings.adjustCropBox) {
    MarksRect m{};
    QorDB::List* resultList = result->asList();
    if (resultList) {
      measureallgen(resultList, m, 40, 0x20000, 0, 0x20000, 0);
    } else {
      m = result->getBoundingBox();
    }
    // Without a crop box savedCrop is still the neutral inverted box, so `u` is just the extent of
    // the marks. With a crop box of 0 to 1000 and marks from -270 to 1270, `u` runs from -270 to
    // 1270.
    const MarksRect u = MarksUnion(m, savedCrop);
    if (hadCrop) {
      setbox(job, 1, u, true, false, true);
    } else {
      // No crop box was changed, so there must be nothing for regmarksRestoreBoxes to put back.
      ResetSavedBox(savedCrop);
    }
    if (settings.extendMediaBox && hadMedia &&
        (u.top < savedMedia.top || u.left < savedMedia.left || u.bottom > savedMedia.bottom ||
         u.right > savedMedia.right)) {
      setbox(job, 0, MarksUnion(savedMedia, u), true, false, true);
      // Returning here skips the reset below, which keeps savedMedia for regmarksRestoreBoxes. On
      // every other path the media box is unchanged and its saved copy is dropped.
      TagMark(job, result);
      return result;
    }
  } else {
    ResetSavedBox(savedCrop);
  }
  ResetSavedBox(savedMedia);
  TagMark(job, result);
  return result;
}

// Kinds 5 and -1 mark the selection if it can be measured. Otherwise the box chosen in the
// settings counts, and borrec supplies the rectangle for "Current" or for a box the job does not
// have.
QorDB::Object* regmarksobjUsingSettings(jobstr* job, MarksSettings& settings,
                                        const ExtraMarksSettings& extra, int kind,
                                        int parameterGroup, bool readOption, bool skipEmpty) {
  if (!job) return nullptr;
  MarksRect rect{0, 0, 0, 0};
  bool found = false;
  if (kind == 5 || kind == -1) found = selmea(jobGetSpahan(job), rect) != 0;
  if (!found) {
    // Translates the values of markedBox to getbox numbers, which have the last two the other way
    // round: value 4, TrimBox, becomes 4, but value 5, ArtBox, becomes 3, and 3, BleedBox, becomes
    // 2. The -1 stands for "Current".
    static constexpr int kMarkedBoxIndex[] = {-1, 0, 1, 2, 4, 3};
    const int value = settings.markedBox.GetSelectedValue(0);
    const int index = value >= 1 && value <= 5 ? kMarkedBoxIndex[value] : -1;
    if (index < 0 || !getbox(job, index, rect)) borrec(job, rect);
  }
  return regmarksobj(job, settings, extra, nullptr, rect, 1, 0, 0, 1, kind, parameterGroup,
                     readOption, skipEmpty);
}

// Each saved box is cleared once it is set, so a second call changes nothing.
void regmarksRestoreBoxes(jobstr* job) {
  MarksRect& savedMedia = SavedMediaBox();
  MarksRect& savedCrop = SavedCropBox();
  if (!MarksRectEmpty(savedMedia)) {
    setbox(job, 0, savedMedia, true, false, true);
    ResetSavedBox(savedMedia);
  }
  if (!MarksRectEmpty(savedCrop)) {
    setbox(job, 1, savedCrop, true, false, true);
    ResetSavedBox(savedCrop);
  }
}

// Marks the edges of top..bottom and left..right at the lines v, v + dv, h and h + dh. The group
// is returned without being put into a list; that is left to the caller.
QorDB::Sequence* cutMark(jobstr* job, int top, int bottom, int left, int right, int v, int h,
                         int dv, int dh) {
  QorDB::Sequence* group = QorDB::gronew();
  // Rows and columns in 64 bits: v + dv may pass the int range.
  const int64_t rows[] = {int64_t{v}, int64_t{v} + dv};
  const int64_t columns[] = {int64_t{h}, int64_t{h} + dh};
  for (const int64_t row : rows) {
    // Lines outside the area are dropped, those on its edge count. In an area of 0 to 1000, v =
    // 200 with dv = 900 keeps 200 and drops 1100. After this test the cast back to int loses
    // nothing.
    if (row < top || row > bottom) continue;
    CropSegment(job, 0, static_cast<int>(row), left, group);
    CropSegment(job, 1, static_cast<int>(row), right, group);
  }
  for (const int64_t column : columns) {
    if (column < left || column > right) continue;
    CropSegment(job, 2, top, static_cast<int>(column), group);
    CropSegment(job, 3, bottom, static_cast<int>(column), group);
  }
  QorDB::ListScan scan(group, kMarksKindMask, QorDB::kPropDeleted, 0);
  while (QorDB::Object* object = scan.next()) object->setPaint(kMarksPaint, true);
  TagMark(job, group);
  return group;
}

// ---- Marks files -------------------------------------------------------------

StretchVisitor::StretchVisitor(jobstr* job, int top, int left, int dv, int dh, int height,
                               int width)
    : TNObjectVisitor(0x30000, 0x10000, 0x8820000, 0),
      mJob(job),
      mTop(top),
      mLeft(left),
      mDv(dv),
      mDh(dh),
      // Bands in 64 bits: a file's size and the rectangle may be anywhere
      // in the int range.
      mFirstBandV(int64_t{top} + height / 4),
      mFirstBandH(int64_t{left} + width / 4),
      mSecondBandV(int64_t{top} + height / 4 + height / 2),
      mSecondBandH(int64_t{left} + width / 4 + width / 2) {}

namespace {

// One coordinate of a marks file on the rectangle: about the ruler origin,
// moved by none, half or all of the growth by its band; 64 bits, clamped.
int StretchAxis(int value, int corner, int ruler, int64_t firstBand, int64_t secondBand,
                int growth) {
  // Moves the value from the ruler origin to the rectangle's corner, then shifts it by band. For a
  // file 400 high, corner and ruler at 0 and a growth of 100, the bands end at 100 and 300: 50
  // stays, 200 becomes 250 and 350 becomes 450. So marks near the edges keep their shape and the
  // middle takes up the growth. A value right on a limit belongs to the lower band.
  const int64_t s = int64_t{value} + corner - ruler;
  int64_t out = s;
  if (s > secondBand) {
    out = s + growth;
  } else if (s > firstBand) {
    out = s + growth / 2;
  }
  return static_cast<int>(std::clamp<int64_t>(out, INT32_MIN, INT32_MAX));
}

}  // namespace

// The ruler origin is read anew on each call, so it must not move while the visitor is at work.
int StretchVisitor::StretchV(int v) const {
  return StretchAxis(v, mTop, rulv(mJob), mFirstBandV, mSecondBandV, mDv);
}

int StretchVisitor::StretchH(int h) const {
  return StretchAxis(h, mLeft, rulh(mJob), mFirstBandH, mSecondBandH, mDh);
}

// Hands the creator of `old` on to the replacement. Its anchor is stretched like any other point,
// while sv scales the first matrix pair and sh the second. This comes before MarksReplace, which
// deletes `old`.
void StretchVisitor::Replace(QorDB::Object* old, QorDB::Object* replacement, double sv, double sh) {
  QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(old);
  if (creator) {
    int v = 0;
    int h = 0;
    double m[4];
    old->getCreatorTransformation(v, h, m);
    QorDB::setObjectCreator(replacement, creator);
    replacement->setCreatorTransformation(StretchV(v), StretchH(h), m[0] * sv, m[1] * sv, m[2] * sh,
                                          m[3] * sh);
  }
  MarksReplace(mJob, old, replacement);
}

bool StretchVisitor::VisitCompound(QorDB::Sequence*) { return true; }

// Runs after the members have been replaced, and takes over the paint of the first live path. The
// replaced members are still in the list, marked as deleted, and would give the old paint if they
// were not passed over.
void StretchVisitor::EndVisitCompound(QorDB::Sequence* compound) {
  for (QorDB::Object* member = compound->getHeader(); member; member = member->getNext()) {
    if (member->isPath() && !member->hasProperties(QorDB::kPropDeleted, true)) {
      compound->setPaint(member->getPaint(), false);
      return;
    }
  }
}

// A group from creator module 3 is moved in one piece if stretching leaves its size alone. With
// the bands of StretchAxis at 100 and 300 and a growth of 100, a box from 120 to 200 becomes 170
// to 250 and moves whole, while one from 50 to 200 becomes 50 to 250 and is opened up. Returning
// false keeps the visitor away from the members.
bool StretchVisitor::VisitGroup(QorDB::Sequence* group) {
  const QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(group);
  if (!creator || creator->getModule() != 3) return true;
  const MarksRect box = group->getBoundingBox();
  const int top = StretchV(box.top);
  const int left = StretchH(box.left);
  const int bottom = StretchV(box.bottom);
  const int right = StretchH(box.right);
  if (int64_t{bottom} - top != int64_t{box.bottom} - box.top ||
      int64_t{right} - left != int64_t{box.right} - box.left) {
    return true;  // across bands: its members are stretched one by one
  }
  const int dv = top - box.top;
  const int dh = left - box.left;
  if (dv == 0 && dh == 0) return false;
  QorDB::Object* moved =
      grolintra(mJob, group, rulv(mJob), rulh(mJob), dv, dh, 1, 0, 0, 1, false, false);
  if (!moved) return false;
  int v = 0;
  int h = 0;
  double m[4];
  group->getCreatorTransformation(v, h, m);
  // The group was only shifted, so its creator gets a new anchor but keeps its matrix.
  moved->setCreatorTransformation(StretchV(v), StretchH(h), m[0], m[1], m[2], m[3]);
  MarksReplace(mJob, group, moved);
  return false;
}

// Builds a new path from the stretched points and leaves the old one untouched for undo. Control
// points of curves are stretched by the same rule as end points, so a curve can change shape where
// it crosses a band.
bool StretchVisitor::VisitPath(QorDB::Path* path) {
  const MarksRect oldBox = path->getBoundingBox();
  QorDB::Path* stretched = new QorDB::Path();
  std::vector<QorDB::PathSegment> segments = path->getSegments();
  for (QorDB::PathSegment& segment : segments) {
    const int count = segment.kind == QorDB::SegmentKind::kCurve ? 3 : 1;
    for (int i = 0; i < count; ++i) {
      segment.points[i].v = StretchV(segment.points[i].v);
      segment.points[i].h = StretchH(segment.points[i].h);
    }
  }
  stretched->setSegments(std::move(segments), path->isClosed());
  QorDB::flaset(stretched, path->getProperties() & 0x4500000);
  const MarksRect newBox = stretched->getBoundingBox();
  TransformOptions options(false);
  // The paint is shifted as far as the top left corner of the path moved, so that a paint with a
  // position stays in step with it.
  stretched->setPaint(pailintra(mJob, path->getPaint(), 0, 0, newBox.top - oldBox.top,
                                newBox.left - oldBox.left, 1, 0, 0, 1, options),
                      false);
  // A path without height or width keeps its scale along that side.
  const int64_t oldHeight = int64_t{oldBox.bottom} - oldBox.top;
  const int64_t oldWidth = int64_t{oldBox.right} - oldBox.left;
  const double sv =
      oldHeight == 0 ? 1.0 : static_cast<double>(int64_t{newBox.bottom} - newBox.top) / oldHeight;
  const double sh =
      oldWidth == 0 ? 1.0 : static_cast<double>(int64_t{newBox.right} - newBox.left) / oldWidth;
  Replace(path, stretched, sv, sh);
  return false;
}

// Only the origin is stretched and the text follows as a whole, so its type size never changes. An
// origin that goes from 200 to 250 moves the text by 50. If texmov gives nothing, the old text
// stays where it was.
bool StretchVisitor::VisitText(QorDB::Text* text) {
  const int v = text->getStreamHeader().originV;
  const int h = text->getStreamHeader().originH;
  QorDB::Text* moved = texmov(mJob, text, StretchV(v) - v, StretchH(h) - h, true);
  if (!moved) return false;
  moved->setPaint(text->getPaint(), false);
  Replace(text, moved, 1, 1);
  return false;
}

// Returns 0 when the marks were read and fitted, -1 without a job or file, or else the error of
// ReadTivaneFile, in which case nothing is stretched. The caller must clear the selection first,
// as regmarksobj does.
int regmarksFromFile(jobstr* job, QorSys::fil* file, const MarksRect& rect, int readInsert,
                     bool readOption) {
  if (!job || !file) return -1;
  // Marks go into the list the caller opened (its group) unless the file's
  // layers are kept; no preferences, boxes or job version of the marks file.
  ReadOptions options = ReadOptions::AllClear();
  options.readHostBlock = 1;
  options.layersByName = readOption ? 1 : 0;
  options.keepLayers = readInsert != 0 ? 1 : 0;
  options.mapSeparationsOnly = 1;
  options.applyLayerFlags = 1;
  options.resetCancelAll = 1;
  TivaneReadInfo info;
  const int result = ReadTivaneFile(job, file, info, options, nullptr);
  if (result != 0) return result;
  QorSys::filpos(file, 0L);
  // The growth is the rectangle's size less the file's, known only once the file has been read. It
  // is negative for a larger file: 300 for 400 gives -100, and the outer band moves inwards.
  StretchVisitor stretch(job, rect.top, rect.left,
                         static_cast<int>(std::clamp<int64_t>(
                             int64_t{rect.bottom} - rect.top - info.height, INT32_MIN, INT32_MAX)),
                         static_cast<int>(std::clamp<int64_t>(
                             int64_t{rect.right} - rect.left - info.width, INT32_MIN, INT32_MAX)),
                         info.height, info.width);
  QorDB::AcceptVisitor(stretch, jobGetSpahan(job));
  jobContainsScreeningParameters(job, kScreeningInfoCompute);
  // Parameters are updated before the texts are fitted, since an update can change what a linked
  // text says and so how much room it takes.
  parupdjob(job);
  TivaneLib::FitTextVisitor fit(job);
  QorDB::AcceptVisitor(fit, jobGetSpahan(job));
  return 0;
}
