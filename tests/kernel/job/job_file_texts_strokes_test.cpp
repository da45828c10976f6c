// Texts and strokes through a save and a reopen: the fonts texts use are
// saved with the job, fonts missing on reading are replaced (by what the
// host's callback chooses, else fontconfig's stand-in), and a stroke whose
// miter limit output cannot express is drawn again with the limit 1.

#include "tests/kernel/job/job_file_test_util.h"
#include "tests/support/test_fonts.h"
#include "tests/support/text_stream.h"

#include <kernel/creator/strokes.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/texts.h>
#include <kernel/job/layers.h>

#include <appcore/font_caching.h>
#include <appcore/font_replacement.h>
#include <appcore/text_parameters.h>
#include <objectdb/objectdb.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

using namespace TestJobFile;

namespace {

// The parameter changes of a text, in order, as (code, value).
std::vector<std::pair<int, int32_t>> TextFileParameters(const QorDB::Text* text) {
  return TestSupport::TextStreamParameters(text->getStream());
}

// Each later match overwrites the earlier one, so the result is the last font change in the
// stream; a text that never sets a font gives -1.
int TextFileFont(const QorDB::Text* text) {
  int font = -1;
  for (const auto& [code, value] : TextFileParameters(text)) {
    if (code == TivaneCore::kTextFont) font = value;
  }
  return font;
}

// Only the code is compared, so a parameter counts as present whatever its value, even 0.
bool TextFileHasCode(const QorDB::Text* text, int wanted) {
  for (const auto& parameter : TextFileParameters(text)) {
    if (parameter.first == wanted) return true;
  }
  return false;
}

// The objects of a job's first layer that the test looks at.
std::vector<QorDB::Object*> TextFileObjects(jobstr* job, uint32_t kind) {
  // The result keeps the order of the scan. The font test relies on this when it takes the first
  // entry as the text added first.
  std::vector<QorDB::Object*> found;
  QorDB::ListScan scan(jobGetSpahan(job), kind, QorDB::kPropDeleted, 0);
  while (QorDB::Object* object = scan.next()) found.push_back(object);
  return found;
}

class JobFileTextsStrokes : public JobFixture {
 protected:
  void SetUp() override {
    // The fonts are set up before the base class starts the library and creates mJob, whose font
    // cache the tests fill.
    TestSupport::UseTestFonts();
    TivaneCore::ResetFontList();
    JobFixture::SetUp();
    ASSERT_EQ(texfonini(), 0);
    borset(mJob, 200000, 300000);
    mLayer = laynew(mJob, "art", 0, nullptr);
    ASSERT_NE(mLayer, nullptr);
  }
  void TearDown() override {
    // The callback installed last by the font test refers to a local variable of that test's loop,
    // so it must be replaced before another job is read. The stroke test saves no callback, so
    // there the default-constructed member is installed.
    SetFontReplacementCallBack(std::move(mPreviousCallBack));
    JobFixture::TearDown();
    TivaneCore::ResetFontList();
  }

  // Builds the stream in the order origin, font, characters, end marker, and puts the new text on
  // top of mLayer. The assertion leaves only this helper, so a caller runs on after a failure.
  void AddText(int font, const char* characters) {
    auto* stream = new QorDB::textyp();
    stream->header.originV = kJobCentre;
    stream->header.originH = kJobCentre;
    stream->AddParameterValue(TivaneCore::kTextFont, font);
    for (const char* c = characters; *c; ++c) stream->AddChar(static_cast<uint8_t>(*c));
    stream->AddEndMarker();
    QorDB::Text* text = createText(mJob, stream, nullptr);
    ASSERT_NE(text, nullptr);
    QorDB::addontop(mLayer, text);
  }

  // Saves mJob and reads the file into a second job, so mJob can be changed and saved again. The
  // caller closes the returned job; if an assertion ends the test earlier, the base TearDown does
  // so. The EXPECT checks do not stop a failed save from being followed by the read.
  jobstr* SaveAndReopen(ReadReport* report = nullptr) {
    const auto path = Path("texts.job");
    SaveTivaneFileOptions save;
    save.applicationName = "Tivane Test";
    save.includeHidden = 1;
    EXPECT_EQ(WriteJob(mJob, path, save), 0);
    jobstr* reopened = jobnew(false);
    ReadOptions options;
    options.readBoxes = 1;
    options.keepLayers = 1;
    options.applyLayerFlags = 1;
    EXPECT_EQ(ReadInto(reopened, path, options, nullptr, report), 0);
    return reopened;
  }

  QorDB::Layer* mLayer = nullptr;
  FontReplacementCallBack mPreviousCallBack;
};

TEST_F(JobFileTextsStrokes, UsedFontsAreSavedAndMissingFontsReplaced) {
  ASSERT_TRUE(mJob->fontCache->AddFont(7, "DejaVuSerif"));
  // Number 9 stands for a name that is not installed, so reading the file must replace it, while 7
  // must come back unchanged.
  ASSERT_TRUE(mJob->fontCache->AddFont(9, "NoSuchFontAnywhere"));
  AddText(7, "Kept");
  AddText(9, "Missing");

  struct Case {
    const char* name;
    bool callBack;  // the host chooses DejaVuSans for every missing font
  };
  for (const Case& c : {Case{"fontconfig's stand-in", false}, Case{"the host's choice", true}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> missingNames;
    FontReplacementCallBack callback;
    if (c.callBack) {
      callback = [&](std::shared_ptr<FontReplacementList> list, bool*) {
        // Each missing font is noted by name and given the number that the list's own cache
        // returns for DejaVuSans.
        for (BaseFontReplacement& entry : list->GetReplacements()) {
          missingNames.push_back(entry.GetMissingFontName());
          entry.SetReplacementFontNumber(list->GetFontCache()->AddFont("DejaVuSans"));
        }
      };
    }
    FontReplacementCallBack previous = SetFontReplacementCallBack(callback);
    // Only the first pass gets the callback that was there before the test; the second gets back
    // the empty one of the first. With the cases swapped, the lambda would be saved here and
    // installed again by TearDown.
    if (!c.callBack) mPreviousCallBack = std::move(previous);

    jobstr* reopened = SaveAndReopen();
    const std::vector<QorDB::Object*> texts = TextFileObjects(reopened, QorDB::kPropText);
    ASSERT_EQ(texts.size(), 2u);
    const TivaneCore::FontCaching* fonts = reopened->fontCache;
    // The fonts block carries the used font under its own number.
    EXPECT_EQ(fonts->GetFontName(7), "DejaVuSerif");
    EXPECT_EQ(TextFileFont(texts[0]->asText()), 7);
    // The missing font is replaced and its mark is gone; its name stays
    // known to the job.
    const QorDB::Text* missing = texts[1]->asText();
    // The number stored in the text means something only in the cache of the reopened job, so it
    // is turned into a name before comparing.
    const std::string used = fonts->GetFontName(TextFileFont(missing));
    EXPECT_FALSE(TextFileHasCode(missing, TivaneCore::kTextMissingFont));
    EXPECT_TRUE(TivaneCore::IsFontInstalled(used)) << used;
    if (c.callBack) {
      EXPECT_EQ(used, "DejaVuSans");
      // One entry proves that DejaVuSerif, which is installed, was not offered for replacement.
      EXPECT_EQ(missingNames, std::vector<std::string>{"NoSuchFontAnywhere"});
    } else {
      EXPECT_EQ(used, TivaneCore::GetSubstituteFontName("NoSuchFontAnywhere"));
    }
    jobClose(reopened);
  }
}

TEST_F(JobFileTextsStrokes, StrokeWithMiterLimitBelowOneIsRedrawnOnReading) {
  QorDB::Path* square = QorDB::rec2pat(kJobCentre, kJobCentre, kJobCentre + 1000, kJobCentre + 1000);
  QorDB::addontop(mLayer, square);
  // Filling every entry with kDashUnset gives the stroke no dash pattern; the array would
  // otherwise hold indeterminate values.
  double pattern[kDashPatternSize];
  for (double& p : pattern) p = kDashUnset;
  struct Case {
    const char* name;
    double miterLimit;
    bool repaired;
  };
  for (const Case& c : {Case{"limit 0.5", 0.5, true}, Case{"limit 4", 4.0, false}}) {
    SCOPED_TRACE(c.name);
    QorDB::Sequence* stroke = MakeStroke(mJob, square, 20, 20, c.miterLimit, 0, 0, pattern, -1);
    ASSERT_NE(stroke, nullptr);
    QorDB::addontop(mLayer, stroke);
    // A zeroed report for each pass keeps a repair counted in the first from showing up in the
    // second.
    ReadReport report{};
    jobstr* reopened = SaveAndReopen(&report);
    EXPECT_EQ(report.miterLimitsRepaired != 0, c.repaired);
    int strokes = 0;
    QorDB::ListScan scan(jobGetSpahan(reopened), 0x80000008, QorDB::kPropDeleted, 0);
    while (QorDB::Object* object = scan.nexgro()) {
      const crestroke* creator = GetStrokeCreator(object);
      // The scan can return objects that are not strokes; only those with a stroke creator are
      // checked.
      if (!creator) continue;
      ++strokes;
      EXPECT_NE(creator->GetGenerator(), nullptr);
      // A limit of 0.5 comes back as 1.0 and is reported as repaired; 4.0 comes back as 4.0 with
      // no repair.
      EXPECT_EQ(creator->GetMiterLimit(), c.repaired ? 1.0 : c.miterLimit);
    }
    // Without this count the test would pass even if the reopened job held no stroke, as the
    // checks in the loop would not run.
    EXPECT_EQ(strokes, 1);
    jobClose(reopened);
    // The stroke leaves mJob before the next pass, whose saved file must again hold exactly one.
    QorDB::objrem(stroke);
  }
}

}  // namespace
