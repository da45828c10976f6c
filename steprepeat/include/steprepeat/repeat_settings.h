// The settings of a full step and repeat as the host's dialog edits them
// (`RepeatSettings`), and the parameter record the full repeat and the
// repetition fill work from (`FullSRParameters`).
#pragma once

#include <steprepeat/steprepeat_export.h>

#include <genlib/popup_data_model.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A popup of the settings dialog: the application's popup model, chosen and
// read by value, with a virtual SetValue that the angle popup overrides.
class STEPREPEAT_API RepeatPopupModel : public QorGen::PopupDataModel {
 public:
  RepeatPopupModel() = default;
  explicit RepeatPopupModel(std::vector<Entry> entries)
      : QorGen::PopupDataModel(std::move(entries)) {}
  virtual ~RepeatPopupModel() = default;
  RepeatPopupModel(const RepeatPopupModel&) = default;
  RepeatPopupModel& operator=(const RepeatPopupModel&) = default;

  // The value (not the list position) of the chosen entry; 0 with none.
  int GetSelection() const { return GetSelectedValue(0); }
  // Chooses the entry with the value; an unknown value changes nothing.
  void SetSelection(int value) { SelectValue(value); }
  virtual int GetValue() const { return GetSelection(); }
  virtual void SetValue(int value) { SetSelection(value); }
  const std::vector<Entry>& Entries() const { return GetEntries(); }
};

class STEPREPEAT_API RepeatSettings {
 public:
  // The rotation in quarter turns; a value in degrees selects its entry.
  class STEPREPEAT_API AngleModel : public RepeatPopupModel {
   public:
    AngleModel();
    void SetValue(int value) override;
  };

  RepeatSettings();
  RepeatSettings(const RepeatSettings& other) = default;
  RepeatSettings& operator=(const RepeatSettings& other) = default;
  ~RepeatSettings() = default;

  void SetupDefaults();

  RepeatPopupModel boxModel;
  AngleModel angleModel;
  RepeatPopupModel patternModel;

  int32_t areaV = 0;
  int32_t areaH = 0;
  int32_t reserved = 0;
  int32_t cutMarks = 0;
  int32_t bleedFromFile = 0;
  int32_t gapV = 0;
  int32_t gapH = 0;
  int32_t staggerOffset = 0;
  int32_t staggerProgressive = 0;
  int32_t staggerWrap = 0;
  int32_t noAreaClip = 0;
  int32_t staggerHalfStep = 1;
  int32_t fillArea = 0;
  int32_t groupRows = 1;
  int32_t groupColumns = 1;
  int32_t stepV = 0;
  int32_t stepH = 0;
  int32_t groupGapV = 0;
  int32_t groupGapH = 0;
  int32_t rows = 1;
  int32_t columns = 1;
  float distortionV = 0;
  float distortionH = 0;
  int32_t separation = 0;
  int32_t turnRows = 0;
  int32_t turnColumns = 0;
  int32_t bleed = 0;
};

// The parameters of one full repeat. The full repeat writes the computed
// extents (and, when filling an area, the fitted counts) back into it.
struct STEPREPEAT_API FullSRParameters {
  FullSRParameters();
  // The defaults, then the values of the dialog's settings.
  explicit FullSRParameters(const RepeatSettings& settings);

  int32_t fillArea = 0;
  int32_t rows = 1;
  int32_t columns = 1;
  int32_t rotation = 0;
  int32_t boxKind = 4;
  int32_t bleedFromFile = 0;
  int32_t bleed = 0;
  int32_t areaV = 0;
  int32_t areaH = 0;
  int32_t stepV = 0;
  int32_t stepH = 0;
  int32_t gapV = 0;
  int32_t gapH = 0;
  int32_t turnRows = 0;
  int32_t turnColumns = 0;
  int32_t groupGapV = 0;
  int32_t groupGapH = 0;
  int32_t groupRows = 1;
  int32_t groupColumns = 1;
  int32_t staggerPattern = 0;
  int32_t staggerFull = 0;
  int32_t staggerOffset = 0;
  int32_t staggerHalfStep = 1;
  float distortionV = 0;
  float distortionH = 0;
  int32_t marginV = 0;
  int32_t marginH = 0;
  double m11 = 1.0;
  double m12 = 0.0;
  double m21 = 0.0;
  double m22 = 1.0;
  int32_t staggerWrap = 0;
  int32_t noAreaClip = 0;
  int32_t staggerProgressive = 0;
  int32_t useClippingPath = 0;
  int32_t pictureInfo = 0;
  int32_t cutMarks = 0;
  int32_t separation = 0;
  int32_t singleSeparation = 0;
  int32_t textSettings[50] = {};
};
