// The dialog's settings and their conversion into the parameter record.
#include <steprepeat/repeat_settings.h>

#include <steprepeat/startup.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct RepeatPatternCase {
  const char* name;
  int pattern;
  int full;
};

TEST(RepeatSettingsTest, PatternsGiveTheStaggerPatternAndWhetherShiftedLinesAreFull) {
  const RepeatPatternCase cases[] = {
      {"Rectangular", 0, 0},     {"Horizontal", 1, 1},     {"Horizontal Minus 1", 1, 0},
      {"Vertical", 2, 1},        {"Vertical Minus 1", 2, 0}, {"VerticalRound", 4, 0},
      {"HorizontalRound", 3, 0},
  };
  for (const RepeatPatternCase& c : cases) {
    // The settings start fresh for each case. The pattern is found by its name, so the model's
    // entry values need not match the stagger pattern; an unknown name leaves the default, which
    // the assertion below catches.
    RepeatSettings settings;
    for (const auto& entry : settings.patternModel.Entries())
      if (entry.name == c.name) settings.patternModel.SetValue(entry.value);
    ASSERT_EQ(settings.patternModel.GetSelectedName(), c.name);
    const FullSRParameters parameters(settings);
    EXPECT_EQ(parameters.staggerPattern, c.pattern) << c.name;
    EXPECT_EQ(parameters.staggerFull, c.full) << c.name;
  }
}

TEST(RepeatSettingsTest, DefaultsConvertToOneTrimBoxCellWithoutSteps) {
  // Braces are needed here: with round brackets the line would declare a function instead of a
  // variable.
  const FullSRParameters parameters{RepeatSettings()};
  EXPECT_EQ(parameters.boxKind, 4);
  EXPECT_EQ(parameters.rotation, 0);
  EXPECT_EQ(parameters.staggerPattern, 0);
  EXPECT_EQ(parameters.staggerFull, 0);
  EXPECT_EQ(parameters.rows, 1);
  EXPECT_EQ(parameters.columns, 1);
  EXPECT_EQ(parameters.stepV, 0);
  EXPECT_EQ(parameters.stepH, 0);
  EXPECT_EQ(parameters.staggerHalfStep, 1);
  EXPECT_EQ(parameters.groupRows, 1);
  EXPECT_GT(parameters.textSettings[1], 0) << "text settings reset to the defaults";
}

TEST(RepeatSettingsTest, AngleTakesDegreesOrQuarterTurns) {
  // 270 degrees and 3 quarter turns select the same entry, whose name is in degrees while its
  // value is the number of quarter turns.
  for (int value : {270, 3}) {
    RepeatSettings settings;
    settings.angleModel.SetValue(value);
    EXPECT_EQ(settings.angleModel.GetSelectedName(), "270") << value;
    EXPECT_EQ(FullSRParameters(settings).rotation, 3);
  }
  RepeatSettings settings;
  settings.angleModel.SetValue(45);
  EXPECT_EQ(settings.angleModel.GetValue(), 0) << "an unknown value changes nothing";
}

TEST(RepeatSettingsTest, CopiesKeepEveryFieldAndTheirOwnModels) {
  RepeatSettings settings;
  // Distinctive values, so that a field left out of the copy constructor or the assignment shows.
  settings.reserved = 17;
  settings.bleed = 9;
  settings.distortionH = 2.5f;
  settings.boxModel.SetValue(2);
  settings.angleModel.SetValue(180);
  RepeatSettings copy(settings);
  RepeatSettings assigned;
  assigned = settings;
  for (const RepeatSettings* s : {&copy, &assigned}) {
    EXPECT_EQ(s->reserved, 17);
    EXPECT_EQ(s->bleed, 9);
    EXPECT_FLOAT_EQ(s->distortionH, 2.5f);
    EXPECT_EQ(s->boxModel.GetSelectedName(), "BleedBox");
    EXPECT_EQ(s->angleModel.GetValue(), 2);
  }
  // Shared models would carry this change back to the original settings, which have to stay at 2
  // quarter turns.
  copy.angleModel.SetValue(90);
  EXPECT_EQ(settings.angleModel.GetValue(), 2) << "the copy's model is its own";
  settings.SetupDefaults();
  EXPECT_EQ(settings.boxModel.GetSelectedName(), "TrimBox");
  EXPECT_EQ(settings.bleed, 0);
}

TEST(RepeatSettingsTest, StartUpSucceedsAndStaysSucceeded) {
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_TivaneStepAndRepeat_ProcessorLib__());
  // A second call must report success as well, although the first has already done the start-up.
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_TivaneStepAndRepeat_ProcessorLib__());
}

}  // namespace
