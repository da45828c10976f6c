#include <steprepeat/repeat_settings.h>

#include <appcore/text_parameters.h>

int RepeatPopupModel::GetSelection() const {
  if (mSelected < 0 || mSelected >= static_cast<int>(mEntries.size())) return 0;
  return mEntries[static_cast<size_t>(mSelected)].value;
}

void RepeatPopupModel::SetSelection(int value) {
  for (size_t i = 0; i < mEntries.size(); ++i) {
    if (mEntries[i].value == value) {
      mSelected = static_cast<int>(i);
      return;
    }
  }
}

std::string RepeatPopupModel::GetSelectedName() const {
  if (mSelected < 0 || mSelected >= static_cast<int>(mEntries.size())) return {};
  return mEntries[static_cast<size_t>(mSelected)].name;
}

RepeatSettings::AngleModel::AngleModel()
    : RepeatPopupModel({{"0", 0}, {"90", 1}, {"180", 2}, {"270", 3}}) {}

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
    : boxModel({{"MediaBox", 0}, {"CropBox", 1}, {"BleedBox", 2}, {"TrimBox", 4}, {"ArtBox", 3}}),
      patternModel({{"Rectangular", 0},
                    {"Horizontal Minus 1", 1},
                    {"Vertical Minus 1", 2},
                    {"Horizontal", 5},
                    {"Vertical", 6},
                    {"HorizontalRound", 3},
                    {"VerticalRound", 4}}) {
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
