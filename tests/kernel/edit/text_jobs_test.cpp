// Texts across a job: missing fonts replaced, the fonts texts use, texts
// copied into another job and texts along paths laid anew.

#include <kernel/edit/texts.h>

#include "tests/kernel/edit/boxes_test_util.h"
#include "tests/support/save_times.h"
#include "tests/support/test_fonts.h"
#include "tests/support/text_stream.h"

#include <appcore/font_caching.h>
#include <appcore/font_replacement.h>
#include <appcore/text_font_visitor.h>
#include <appcore/text_parameters.h>
#include <kernel/edit/transform.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <objectdb/objectdb.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using TivaneCore::kTextFont;
using TivaneCore::kTextMissingFont;

// Text streams are built by TextJobsStream from parameter changes and characters, turned into text
// objects, and read back here as pairs of code and value. The TextJobs fixture supplies a job
// whose font cache knows two test fonts and one font that does not exist. Most tests put texts
// into a layer, run one operation and look at the members still live. The undo test makes a job
// for each transformation and compares both saved bytes and the state of all leaf objects at each
// stage.
std::vector<std::pair<int, int32_t>> TextJobsParameters(const QorDB::Text* text) {
  return TestSupport::TextStreamParameters(text->getStream());
}

// A stream of (code, value) changes and characters: a code below 0 is a
// character (its negation).
QorDB::textyp* TextJobsStream(std::initializer_list<std::pair<int, int32_t>> items, int v = 0,
                              int h = 0) {
  // Returned as a raw pointer, which each test hands directly to createText or texcre.
  auto* stream = new QorDB::textyp();
  stream->header.originV = v;
  stream->header.originH = h;
  for (const auto& [code, value] : items) {
    if (code < 0) {
      // Negating the code gives the character back: {-'x', 0} adds 'x'. The value in such a pair
      // is not used.
      stream->AddChar(static_cast<uint8_t>(-code));
    } else {
      stream->AddParameterValue(code, value);
    }
  }
  // Added after all items, so the callers never list an end marker themselves.
  stream->AddEndMarker();
  return stream;
}

QorDB::Layer* TextJobsLayer(jobstr* job) {
  QorDB::Layer* layer = QorDB::laynew();
  QorDB::addontop(jobGetSpahan(job), layer);
  return layer;
}

// Replaced objects can stay in their list with the deleted property set, so a plain count of
// members would be too high. Only direct members are looked at; the contents of a group are not.
std::vector<QorDB::Object*> TextJobsLive(QorDB::List* list) {
  std::vector<QorDB::Object*> out;
  for (QorDB::Object* o = list->getHeader(); o; o = o->getNext()) {
    if (!o->hasProperties(QorDB::kPropDeleted, true)) out.push_back(o);
  }
  return out;
}

class TextJobs : public BoxesTest::JobFixture {
 protected:
  void SetUp() override {
    // The test fonts are chosen before the font list is reset and before the job is made, so that
    // the names added below are looked up among them.
    TestSupport::UseTestFonts();
    TivaneCore::ResetFontList();
    BoxesTest::JobFixture::SetUp();
    ASSERT_EQ(texfonini(), 0);
    mSans = mJob->fontCache->AddFont("DejaVuSans");
    mSerif = mJob->fontCache->AddFont("DejaVuSerif");
    // A font that cannot be found still gets a number in the cache, and texts can refer to it by
    // that number.
    mMissing = mJob->fontCache->AddFont("NoSuchFontAnywhere");
  }
  void TearDown() override {
    BoxesTest::JobFixture::TearDown();
    // Reset once more after the job has been torn down, so that later tests do not start with the
    // list used here.
    TivaneCore::ResetFontList();
  }
  // Numbers in the font cache of mJob. They have no meaning in another job, where the same font
  // may have a different number.
  int mSans = -1;
  int mSerif = -1;
  int mMissing = -1;
};

TEST_F(TextJobs, ReplaceMissingFonts) {
  struct Case {
    const char* name;
    bool listed;       // the list names the missing font
    bool useContours;  // and says contours stand for such texts
  };
  const Case cases[] = {
      {"empty list: nothing changes", false, false},
      {"the replacement goes in, the mark goes", true, false},
      {"the stored contours stand for the text", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case works on a new layer, so the count of live objects below covers that case alone
    // although earlier layers stay in the job.
    QorDB::Layer* layer = TextJobsLayer(mJob);
    // Read as the stand-in (serif) for the missing font; the list says sans.
    QorDB::Text* text = createText(
        mJob, TextJobsStream({{kTextMissingFont, mMissing}, {kTextFont, mSerif}, {-'x', 0}}),
        nullptr);
    QorDB::addontop(layer, text);
    // The list is made even when the case adds nothing to it, so the first case passes an empty
    // list and not a null one.
    auto list = std::make_shared<FontReplacementList>(mJob->fontCache);
    QorDB::Sequence* contours = nullptr;
    if (c.listed) {
      list->Add(mMissing, "NoSuchFontAnywhere", mSans);
      list->SetUseContoursWhenAvailable(c.useContours);
      contours = QorDB::gronew();
      QorDB::addontop(contours, QorDB::rec2pat(0, 0, 10, 10));
      // The contours are tied to the text only through the list and are in no layer yet. They are
      // kept in both listed cases, so the flag alone decides whether they take the text's place.
      list->RetainContoursObject(text, contours);
    }
    // The result is true even for the empty list, where nothing is replaced.
    EXPECT_TRUE(ReplaceMissingFonts(mJob, list, true, true));
    const std::vector<QorDB::Object*> live = TextJobsLive(layer);
    ASSERT_EQ(live.size(), 1u);
    if (!c.listed) {
      // Comparing pointers shows that the text itself was left in place, not exchanged for an
      // equal one.
      EXPECT_EQ(live[0], text);
    } else if (c.useContours) {
      EXPECT_EQ(live[0], contours);
    } else {
      ASSERT_TRUE(live[0]->isText());
      EXPECT_EQ(TextJobsParameters(live[0]->asText()),
                (std::vector<std::pair<int, int32_t>>{{kTextFont, mSans}}));
    }
  }
}

TEST_F(TextJobs, TextFontVisitorReportsTheFontsOfTheTexts) {
  QorDB::Layer* layer = TextJobsLayer(mJob);
  // Serif and sans each draw a character. The missing font is set and replaced by sans before
  // anything is drawn with it.
  QorDB::addontop(layer, createText(mJob,
                                    TextJobsStream({{kTextFont, mSerif},
                                                    {-'a', 0},
                                                    {kTextFont, mMissing},  // nothing drawn
                                                    {kTextFont, mSans},
                                                    {-'b', 0}}),
                                    nullptr));
  // Uses serif again, so that listing every change differs from listing each font once.
  QorDB::addontop(layer,
                  createText(mJob, TextJobsStream({{kTextFont, mSerif}, {-'c', 0}}), nullptr));
  struct Case {
    const char* name;
    bool distinct;
    bool drawnOnly;
    std::vector<int> expected;
  };
  // The four changes come in the order serif, missing, sans, serif. Reporting each font once drops
  // the second serif, and asking for drawn fonts also drops the missing one, which leaves serif
  // and sans.
  const Case cases[] = {
      {"every change", false, false, {mSerif, mMissing, mSans, mSerif}},
      {"each once", true, false, {mSerif, mMissing, mSans}},
      {"each once, drawn only", true, true, {mSerif, mSans}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> reported;
    TivaneCore::TextFontVisitor visitor(0x20000, 0, 0x20000, 0, c.distinct, c.drawnOnly);
    visitor.ProcessUsedFonts(jobGetSpahan(mJob), mJob->fontCache,
                             [&](const std::string& name, int number) {
                               // Name and number passed to the callback must belong together in
                               // the job's own cache.
                               EXPECT_EQ(name, mJob->fontCache->GetFontName(number));
                               reported.push_back(number);
                             });
    EXPECT_EQ(reported, c.expected);
  }
}

TEST_F(TextJobs, TextotexMovesByTheRulersAndTakesFontsByName) {
  // The two jobs get different borders, so that their rulers can differ and a copy without any
  // shift would be noticed.
  borset(mJob, 1000, 3000);
  jobstr* destination = jobnew(false);
  borset(destination, 2000, 7000);
  // With serif added first, sans cannot have the first number here, so a font number carried over
  // unchanged could name the wrong font.
  destination->fontCache->AddFont("DejaVuSerif");  // the first number there
  QorDB::Text* text =
      createText(mJob, TextJobsStream({{kTextFont, mSans}, {-'q', 0}}, 100, 200), nullptr);
  ASSERT_NE(text, nullptr);
  cliboatyp clipboard(destination, mJob);
  // The copy is not inserted into any list, so the unique_ptr has to free it.
  std::unique_ptr<QorDB::Object> copy(textotex(text, destination, mJob, &clipboard));
  ASSERT_NE(copy, nullptr);
  const QorDB::Text::Header& header = copy->asText()->getStreamHeader();
  // The origin keeps its distance from the ruler and not from the job's zero point. With ruler
  // values of 700 in the destination and 200 in the source, an origin of 100 would become 600.
  EXPECT_EQ(header.originV, 100 + rulv(destination) - rulv(mJob));
  EXPECT_EQ(header.originH, 200 + rulh(destination) - rulh(mJob));
  int font = -1;
  // Keeps the last font change found; -1 would remain if the copy had lost its font.
  for (const auto& [code, value] : TextJobsParameters(copy->asText())) {
    if (code == kTextFont) font = value;
  }
  EXPECT_EQ(destination->fontCache->GetFontName(font), "DejaVuSans");
  // The original was never put into a layer, so it is removed here by hand.
  QorDB::objrem(text);
}

TEST_F(TextJobs, TextsAlongPathsAreLaidAnewAndLoneHalvesDissolve) {
  QorDB::Layer* layer = TextJobsLayer(mJob);
  // A text on a path whose path was just changed (selected).
  QorDB::Path* path = QorDB::rec2pat(kJobCentre, kJobCentre, kJobCentre + 500, kJobCentre + 4000);
  // The group holds the path first and the text second, and the checks after the update expect the
  // same order.
  QorDB::Sequence* tied = QorDB::topnew();
  QorDB::addontop(tied, path);
  QorDB::Text* text =
      texcre(mJob, TextJobsStream({{kTextFont, mSans}, {-'o', 0}, {-'n', 0}}), path);
  ASSERT_NE(text, nullptr);
  QorDB::addontop(tied, text);
  QorDB::addontop(layer, tied);
  // The selected property is how the update can tell that this path was changed.
  path->setProperties(QorDB::kPropSelected, true);
  // A text-on-path group left with its text only.
  QorDB::Sequence* lone = QorDB::topnew();
  QorDB::Text* loneText =
      createText(mJob, TextJobsStream({{kTextFont, mSans}, {-'l', 0}}), nullptr);
  QorDB::addontop(lone, loneText);
  QorDB::addontop(layer, lone);

  texpatupd(mJob);

  const std::vector<QorDB::Object*> tiedMembers = TextJobsLive(tied);
  // The old text no longer counts as live and the new one has taken its position, so the group
  // still has two live members.
  ASSERT_EQ(tiedMembers.size(), 2u);
  EXPECT_EQ(tiedMembers[0], path);
  ASSERT_TRUE(tiedMembers[1]->isText());
  EXPECT_NE(tiedMembers[1], text) << "a new text stands for the old one";
  EXPECT_TRUE(tiedMembers[1]->hasProperties(QorDB::kPropNewlyShown, true));
  const QorDB::Text::Header& header = tiedMembers[1]->asText()->getStreamHeader();
  // The header takes its origin and box from the path's rectangle: top and left at kJobCentre,
  // height 500 and width 4000.
  EXPECT_EQ(header.originV, kJobCentre);
  EXPECT_EQ(header.originH, kJobCentre);
  EXPECT_EQ(header.boxHeight, 500);
  EXPECT_EQ(header.boxWidth, 4000);

  const std::vector<QorDB::Object*> top = TextJobsLive(layer);
  // The group with its path stays as it is, while the other is replaced by its text, so the layer
  // still has two live members.
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0], tied);
  ASSERT_TRUE(top[1]->isText()) << "the lone text replaces its group";
}

}  // namespace

// ---- Undo of a transformation keeps the texts --------------------------------------------

// The bytes of the job saved as `folder`/`stage`/job.job (a file name of its
// own is written into the file), without the times of the save.
std::string TextJobsSavedBytes(jobstr* job, const std::filesystem::path& folder,
                               const char* stage) {
  // Each stage gets a folder of its own, since the file name must be the same in all saves that
  // are compared.
  std::filesystem::create_directories(folder / stage);
  const std::filesystem::path path = folder / stage / "job.job";
  SaveTivaneFileOptions options;
  options.includeHidden = 1;
  EXPECT_EQ(dosaveas(job, 1, QorSys::FileSpec(path), nullptr, options, nullptr), 0);
  // Binary mode keeps the bytes as they are on disk, without conversion of line ends.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return TestSupport::WithoutSaveTimes(bytes);
}

// Every leaf below the job's tree (the boxes of lists are kept up to date
// lazily): (text?, box, deleted?, marked?).
std::vector<std::tuple<bool, int, int, int, int, bool, bool>> TextJobsState(jobstr* job) {
  std::vector<std::tuple<bool, int, int, int, int, bool, bool>> state;
  QorDB::ListScan scan(jobGetSpahan(job), 42);
  while (QorDB::Object* o = scan.next()) {
    // Lists are skipped but their members are still visited, so a group shows only through its
    // leaves.
    if (o->isList()) continue;
    const QorSys::tn_rectangle<int> box = QorDB::objrec(o);
    state.emplace_back(o->isText(), box.top, box.left, box.bottom, box.right,
                       o->hasProperties(QorDB::kPropDeleted, true),
                       o->hasProperties(QorDB::kPropTempMark, true));
  }
  return state;
}

// The entries of objects not hidden by an undoable deletion.
std::vector<std::tuple<bool, int, int, int, int, bool, bool>> Shown(
    const std::vector<std::tuple<bool, int, int, int, int, bool, bool>>& state) {
  std::vector<std::tuple<bool, int, int, int, int, bool, bool>> shown;
  for (const auto& entry : state) {
    // Entry 5 is the deleted flag. The mark in entry 6 stays in the comparison, so a temporary
    // mark left behind makes two states differ.
    if (!std::get<5>(entry)) shown.push_back(entry);
  }
  return shown;
}

TEST_F(TextJobs, UndoAndRedoOfEveryTransformationGiveBackTheJobWithItsTexts) {
  struct Case {
    const char* what;
    double dv, dh, a, b, c, d;
  };
  // dv and dh shift, and a to d form the matrix. The move keeps the unit matrix, the quarter turn
  // has only the entries off the diagonal, and scale 2 doubles both directions.
  const Case cases[] = {
      {"move", 1000, -2000, 1, 0, 0, 1},
      {"quarter turn", 0, 0, 0, -1, 1, 0},
      {"scale 2", 0, 0, 2, 0, 0, 2},
  };
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tivane_undo_texts_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new job for each case, so no undo steps or moved objects carry over from the
    // transformation before.
    jobstr* job = jobnew(false);
    ASSERT_NE(job, nullptr);
    borset(job, 200000, 200000);
    QorDB::Layer* layer = TextJobsLayer(job);
    // A plain path next to the texts, so the comparison covers both kinds of object.
    QorDB::objins(layer, QorDB::rec2pat(kJobCentre, kJobCentre, kJobCentre + 20000,
                                        kJobCentre + 30000));
    for (int i = 0; i < 2; ++i) {
      // texbeg, texadd and texend have to run in this order, as the text is collected between
      // them. The two texts start 5000 and 15000 below the top of the rectangle, which is 20000
      // high.
      ASSERT_EQ(texbeg(kJobCentre + 5000 + 10000 * i, kJobCentre + 1000), 0);
      std::vector<int> run(TivaneCore::kTextParameterCount);
      // Fills in all parameters first, so that only font and size need to be set for the run.
      TivaneCore::texparres(run.data());
      run[kTextFont] = texfon(job, "DejaVuSans");
      run[TivaneCore::kTextSize] = 4096;
      texadd(run.data(), i == 0 ? "Undo" : "keeps texts");
      QorDB::Object* text = texend(job);
      ASSERT_NE(text, nullptr);
      QorDB::objins(layer, text);
    }
    // Forgets the steps that built the job, so the first undo below takes back the transformation
    // and not the insertion of a text.
    UndoReset(job);
    const std::string before = TextJobsSavedBytes(job, folder, "before");
    const auto stateBefore = TextJobsState(job);
    {
      // The scope encloses the whole operation and must end before the job is saved or undone,
      // hence the block around it.
      TivaneLib::ProcessingMode scope(job, GetActionString("TRANSFORM"), 0, true);
      QorDB::selectAll(jobGetSpahan(job));
      transform(job, false, 1, kJobCentre, kJobCentre, c.dv, c.dh, c.a, c.b, c.c, c.d, 0x8820000,
                0);
      jobUpdateDatabase(job);
    }
    const std::string transformed = TextJobsSavedBytes(job, folder, "transformed");
    const auto stateTransformed = TextJobsState(job);
    // Makes sure the transformation had an effect; otherwise the comparisons after undo and redo
    // would pass without showing anything.
    EXPECT_TRUE(transformed != before);
    // Undo and redo, then undo again; the saves show what a user gets.
    UndoOperation(job);
    QorDB::deselectAll(jobGetSpahan(job));
    // Only shown objects are compared, because the ones hidden by the undo stay in the tree with
    // the deleted flag.
    EXPECT_EQ(Shown(TextJobsState(job)), Shown(stateBefore));
    GetUndoRedoOperations(job)->redo();
    QorDB::deselectAll(jobGetSpahan(job));
    EXPECT_EQ(Shown(TextJobsState(job)), Shown(stateTransformed));
    const std::string redone = TextJobsSavedBytes(job, folder, "redone");
    // Comparing inside EXPECT_TRUE keeps a failure short: it prints the two sizes and not the
    // contents of two binary files.
    EXPECT_TRUE(redone == transformed) << redone.size() << " bytes after redo, "
                                       << transformed.size() << " before undo";
    // The second undo starts from the redone state, so it also shows that a redo leaves a step
    // that can be undone again.
    UndoOperation(job);
    QorDB::deselectAll(jobGetSpahan(job));
    // The originals are shown again as they were: no mark of the walk.
    EXPECT_EQ(Shown(TextJobsState(job)), Shown(stateBefore));
    const std::string undone = TextJobsSavedBytes(job, folder, "undone");
    // The strictest check: apart from the times of saving, the file must match byte for byte the
    // one written before the transformation.
    EXPECT_TRUE(undone == before) << undone.size() << " bytes after undo, " << before.size()
                                  << " before";
    jobClose(job);
  }
  std::filesystem::remove_all(folder);
}
