/*
 * Turns the repeat settings, with the current values of their popup models, into the flat
 * parameter set that a repeat works from. SetupDefaults brings a settings object to a single copy
 * without gaps. The FullSRParameters constructor then copies the fields once, so later changes to
 * the settings do not reach parameters already built.
 */
#include <steprepeat/repeat_settings.h>

#include <appcore/text_parameters.h>

RepeatSettings::AngleModel::AngleModel()
    : RepeatPopupModel({{0, "0"}, {1, "90"}, {2, "180"}, {3, "270"}}) {}

// Takes an angle in degrees or the model's own value from 0 to 3: 270 becomes 3, while 2 passes
// through unchanged and already means 180.
void RepeatSettings::AngleModel::SetValue(int value) {
  switch (value) {
    case 90: value = 1; break;
    case 180: value = 2; break;
    case 270: value = 3; break;
    default: break;
  }
  RepeatPopupModel::SetValue(value);
}

RepeatSettings::RepeatSettings()
    : boxModel({{0, "MediaBox"}, {1, "CropBox"}, {2, "BleedBox"}, {4, "TrimBox"}, {3, "ArtBox"}}),
      patternModel({{0, "Rectangular"},
                    {1, "Horizontal Minus 1"},
                    {2, "Vertical Minus 1"},
                    {5, "Horizontal"},
                    {6, "Vertical"},
                    {3, "HorizontalRound"},
                    {4, "VerticalRound"}}) {
  SetupDefaults();
}

void RepeatSettings::SetupDefaults() {
  boxModel.SetSelection(4);
  angleModel.SetSelection(0);
  patternModel.SetSelection(0);
  areaV = areaH = reserved = cutMarks = bleedFromFile = 0;
  gapV = gapH = staggerOffset = staggerProgressive = staggerWrap = noAreaClip = 0;
  staggerHalfStep = 1;
  fillArea = 0;
  groupRows = groupColumns = 1;
  stepV = stepH = groupGapV = groupGapH = 0;
  rows = columns = 1;
  distortionV = distortionH = 0;
  separation = turnRows = turnColumns = bleed = 0;
}

FullSRParameters::FullSRParameters() { TivaneCore::texparres(textSettings); }

// Delegating fills textSettings first, which no line below does.
FullSRParameters::FullSRParameters(const RepeatSettings& settings) : FullSRParameters() {
  fillArea = settings.fillArea;
  rows = settings.rows;
  columns = settings.columns;
  rotation = settings.angleModel.GetValue();
  boxKind = settings.boxModel.GetValue();
  bleedFromFile = settings.bleedFromFile;
  bleed = settings.bleed;
  areaV = settings.areaV;
  areaH = settings.areaH;
  stepV = settings.stepV;
  stepH = settings.stepH;
  gapV = settings.gapV;
  gapH = settings.gapH;
  turnRows = settings.turnRows;
  turnColumns = settings.turnColumns;
  groupGapV = settings.groupGapV;
  groupGapH = settings.groupGapH;
  groupRows = settings.groupRows;
  groupColumns = settings.groupColumns;
  const int pattern = settings.patternModel.GetValue();
  // The popup values 5 and 6 are patterns 1 and 2 with full lines: 6 becomes pattern 2 with
  // staggerFull 1, while 2 stays pattern 2 with staggerFull 0.
  staggerPattern = pattern < 5 ? pattern : pattern - 4;
  staggerFull = pattern >= 5 ? 1 : 0;
  staggerOffset = settings.staggerOffset;
  staggerHalfStep = settings.staggerHalfStep;
  distortionV = settings.distortionV;
  distortionH = settings.distortionH;
  staggerWrap = settings.staggerWrap;
  noAreaClip = settings.noAreaClip;
  staggerProgressive = settings.staggerProgressive;
  useClippingPath = 0;
  pictureInfo = 0;
  cutMarks = settings.cutMarks;
  separation = settings.separation;
}
