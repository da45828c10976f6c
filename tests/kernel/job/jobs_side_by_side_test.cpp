// Several jobs open in one process: what an edit of one job makes may not
// depend on whether the job was switched away from (to another open job, or
// deactivated alone) since its previous edit. Each edit is followed by a
// transformation of everything; the job, its tree as read back, and the job
// saved after it are the same byte for byte (but the times of the save) with
// and without the switch. (Activation counts the screens the texts use from
// their outlines, which builds the outlines of texts an edit made anew.)

#include "tests/kernel/edit/undo_artwork.h"
#include "tests/support/save_times.h"
#include "tests/support/test_fonts.h"

#include <appcore/text_parameters.h>
#include <kernel/creator/creator_services.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/texts.h>
#include <kernel/edit/transform.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/startup.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/separation/cm_converter.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include <genlib/colour_link.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <syslib/file_spec.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kPage = 200000;
// Lies outside the 0 to 100 percent range. Flat gives it to the slots its caller does not name,
// and a caller may pass it as a percentage to leave a slot out, as MakeJob does with the spot.
constexpr uint8_t kNotPainted = 255;

QorSys::Uni16String Wide(const char* text) { return QorSys::UTF8ToUni16String(text); }

// Chains two CMYK profiles in the order of the add calls. Both are read from the Ghostscript
// folder of the machine, so the colour conversion edit needs them installed there.
std::shared_ptr<QorGen::colsynlnk> PressLink() {
  auto load = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    // The parentheses around the first iterator keep this from being parsed as the declaration of
    // a function.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    return QorGen::ColourProfile::FromICC(bytes.data(), bytes.size());
  };
  auto link = std::make_shared<QorGen::colsynlnk>();
  link->add(load("/usr/share/color/icc/ghostscript/default_cmyk.icc"), 0, QorGen::kSpaceCMYK);
  link->add(load("/usr/share/color/icc/ghostscript/ps_cmyk.icc"), 0, QorGen::kSpaceCMYK);
  return link;
}

// The order matters: the comparison at the end of the test casts a run's index back to this type.
// kNone must stay first, and the test's loop must list the values in this same order.
enum class Switch { kNone, kOtherJob, kDeactivate };

const char* SwitchName(Switch s) {
  switch (s) {
    case Switch::kNone:
      return "without a switch";
    case Switch::kOtherJob:
      return "switched to another job and back";
    case Switch::kDeactivate:
      return "deactivated and activated";
  }
  return "";
}

// The members are public because the edits are lambdas that reach them through a
// JobsSideBySideTest reference. From the class that TEST_F derives, protected members could not be
// used that way.
class JobsSideBySideTest : public ::testing::Test {
 public:
  void SetUp() override {
    TestSupport::UseTestFonts();
    TivaneLibInitialize();
    mPrevious = QorGen::SetMessageSink(&mMessages);
    UndoRedoOperations::SetNumberOfUndoSteps(10);
    // The process id keeps test processes that run at the same time out of each other's folder.
    // Clearing it first drops what an earlier process with the same id may have left.
    mFolder = std::filesystem::temp_directory_path() /
              ("tivane_side_by_side_" + std::to_string(getpid()));
    std::filesystem::remove_all(mFolder);
    std::filesystem::create_directories(mFolder);
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    // Restored only after the jobs are closed, so messages sent while closing still reach
    // mMessages.
    QorGen::SetMessageSink(mPrevious);
    // With an error code, remove_all reports a failed clean-up here instead of throwing out of
    // TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }

  // Builds the 64-entry table for painewflat. For example, {{process[0], 60}, {process[1], 40}}
  // puts 60 and 40 in those two slots and leaves 255 in the other 62. Slots must lie in 0 to 63,
  // as they index the array directly.
  uint16_t Flat(jobstr* job, std::initializer_list<std::pair<int, int>> slotPercents) {
    std::array<uint8_t, 64> values{};
    values.fill(kNotPainted);
    for (const auto& [slot, percent] : slotPercents) {
      values[static_cast<size_t>(slot)] = static_cast<uint8_t>(percent);
    }
    return painewflat(job, 0, values.data(), kOpaque, Normal, kNoSoftMask, 0, false);
  }

  // A text of DejaVu Sans in `paint`, as the editor makes it.
  QorDB::Object* MakeText(jobstr* job, int v, int h, const char* characters, int size,
                          uint16_t paint) {
    // On a refused start there is no text to end, so the null goes back to the caller, which
    // checks for it before inserting. The text made here is not yet in any layer; the caller
    // inserts it.
    if (texbeg(v, h) != 0) return nullptr;
    std::vector<int> run(TivaneCore::kTextParameterCount);
    // Gets the whole parameter table, so it comes before the font, size and paint are filled in.
    TivaneCore::texparres(run.data());
    run[TivaneCore::kTextFont] = texfon(job, "DejaVuSans");
    run[TivaneCore::kTextSize] = size;
    run[TivaneCore::kTextPaint] = paint;
    texadd(run.data(), characters);
    QorDB::Object* text = texend(job);
    // The paint goes on the object as well as into the run; the text replace edit later reads it
    // back from the object.
    if (text) text->setPaint(paint);
    return text;
  }

  // A job with the process inks and a spot, paths in mixed inks and two
  // texts, the first of them remembered.
  jobstr* MakeJob() {
    jobstr* job = jobnew(false);
    EXPECT_NE(job, nullptr);
    borset(job, kPage, kPage);
    SeparationsController::Instance().AddCMYKSeparations(job);
    const int spot = TivaneLib::AddSeparation(job, "Spot 1", 45.0F, 10, 60, 20, 0);
    std::array<int, 4> process{};
    // Paints are keyed by separation slot, so the slot of each process ink is looked up rather
    // than assumed.
    for (int i = 0; i < 4; ++i) process[static_cast<size_t>(i)] = sepgetcmyk(job, i);
    QorDB::Layer* layer = laynew(job, "Layer 1", 0, nullptr);
    const int top = bortop(job);
    const int left = borlef(job);
    // Path i is 15000 high and starts 20000 below the one before, which leaves gaps of 5000. The
    // last spans 110000 to 125000 from the top, clear of the first text at 140000.
    for (int i = 0; i < 6; ++i) {
      QorDB::Path* path = QorDB::rec2pat(top + 10000 + 20000 * i, left + 10000,
                                         top + 25000 + 20000 * i, left + 60000 + 5000 * i);
      // Two neighbouring process inks per path, wrapping round after the fourth: path 0 has 20 and
      // 70 percent of inks 0 and 1, path 3 has 50 and 55 percent of inks 3 and 0. Only path 5 also
      // carries the spot, at 40 percent.
      path->setPaint(Flat(job, {{process[static_cast<size_t>(i % 4)], 20 + 10 * i},
                                {process[static_cast<size_t>((i + 1) % 4)], 70 - 5 * i},
                                {spot, i == 5 ? 40 : kNotPainted}}));
      QorDB::objins(layer, path);
    }
    QorDB::Object* first = MakeText(job, top + 140000, left + 20000, "Jobs side by side", 4096,
                                    Flat(job, {{process[3], 100}}));
    EXPECT_NE(first, nullptr);
    QorDB::objins(layer, first);
    QorDB::Object* second = MakeText(job, top + 170000, left + 30000, "AVAWAY fi ffl", 6000,
                                     Flat(job, {{process[0], 60}, {process[1], 40}}));
    EXPECT_NE(second, nullptr);
    QorDB::objins(layer, second);
    { TivaneLib::ProcessingMode next(job, Wide("NEXT"), 0, true); }
    QorDB::deselectAll(jobGetSpahan(job));
    return job;
  }

  // The job saved by MakeJob opened afresh, as the editor opens a file in a
  // window of its own: made, read and activated.
  jobstr* OpenJob(const std::filesystem::path& path) {
    jobstr* job = jobnew(false);
    EXPECT_NE(job, nullptr);
    // EXPECT_NE lets the function run on, and ASSERT_NE cannot be used in a function that returns
    // a value, hence the separate return.
    if (!job) return nullptr;
    ReadOptions read;
    read.keepLayers = 1;
    EXPECT_EQ(filstr::OpenFile(job, QorSys::FileSpec(path), read, nullptr), 0);
    jobnewwin(job);
    // Points mLayer, mText and mProcess at the job just opened. An edit must therefore run on the
    // job opened last, and the pointers are stale once that job is closed.
    Find(job);
    return job;
  }

  // The live tree of the job saved at `path`, read into a job of its own.
  std::vector<std::string> ReadBack(const std::filesystem::path& path) {
    jobstr* back = jobnew(false);
    EXPECT_NE(back, nullptr);
    if (!back) return {};
    ReadOptions read;
    read.keepLayers = 1;
    EXPECT_EQ(filstr::OpenFile(back, QorSys::FileSpec(path), read, nullptr), 0);
    // Taken while the job is still open; the strings stay valid after it is closed.
    std::vector<std::string> tree = TestArtwork::Snapshot(back);
    jobClose(back);
    return tree;
  }

  // The first layer, the process slots and the text that draws `kFirstText`.
  void Find(jobstr* job) {
    // Both loops below stop as soon as their member is set, so a pointer left from an earlier job
    // would end the search before it began.
    mLayer = nullptr;
    mText = nullptr;
    for (QorDB::Object* o = jobGetSpahan(job)->getHeader(); o && !mLayer; o = o->getNext()) {
      if (o->isLayer()) mLayer = static_cast<QorDB::Layer*>(o);
    }
    ASSERT_NE(mLayer, nullptr);
    for (int i = 0; i < 4; ++i) mProcess[static_cast<size_t>(i)] = sepgetcmyk(job, i);
    // Looks only at the direct children of the layer; a text inside a nested object would not be
    // found.
    for (QorDB::Object* o = mLayer->getHeader(); o && !mText; o = o->getNext()) {
      if (o->isText()) mText = o;
    }
    ASSERT_NE(mText, nullptr);
  }

  // The bytes of the job saved as `stage`/job.job (the file's name is written
  // into it), without the times of the save.
  std::string SavedBytes(jobstr* job, const std::string& stage) {
    // A folder for each stage lets every save use the same file name, so the name in the file
    // cannot make two saves differ.
    std::filesystem::create_directories(mFolder / stage);
    const std::filesystem::path path = mFolder / stage / "job.job";
    SaveTivaneFileOptions options;
    EXPECT_EQ(dosaveas(job, 1, QorSys::FileSpec(path), nullptr, options, nullptr), 0);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return TestSupport::WithoutSaveTimes(bytes);
  }

  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
  std::filesystem::path mFolder;
  // Belongs to the tree of the job opened last. An edit that replaces the text must store the new
  // one here.
  QorDB::Object* mText = nullptr;
  QorDB::Layer* mLayer = nullptr;
  std::array<int, 4> mProcess{};
};

// An edit gets the fixture too, because it reads the layer, text and slots that Find stored and
// may replace the text.
struct Edit {
  const char* name;
  std::function<void(JobsSideBySideTest&, jobstr*)> run;
};

struct Transformation {
  const char* name;
  std::function<void(jobstr*)> run;
};

// Everything selected, transformed about the centre of the border and moved
// by (dv, dh), as one step.
void TransformAll(jobstr* job, double a, double b, double c, double d, double dv = 0,
                  double dh = 0) {
  // Lives until the function returns, so selecting, transforming and updating all fall within the
  // one step.
  TivaneLib::ProcessingMode scope(job, GetActionString("TRANSFORM"), 0, true);
  QorDB::selectAll(jobGetSpahan(job));
  // Halfway between opposite edges: with a border 200000 high, 100000 below its top.
  const int cv = (bortop(job) + borbot(job)) / 2;
  const int ch = (borlef(job) + borrit(job)) / 2;
  transform(job, false, 1, cv, ch, dv, dh, a, b, c, d, 0x8820000, 0);
  jobUpdateDatabase(job);
}

}  // namespace

// Three edits, five transformations and three kinds of switch make 45 runs, each on a job freshly
// opened from the same template, so no run builds on another.
TEST_F(JobsSideBySideTest, AnEditGivesTheSameJobWhetherOrNotItsJobWasSwitchedAway) {
  const Edit edits[] = {
      {"colour conversion",
       [](JobsSideBySideTest&, jobstr* job) {
         TivaneLib::ProcessingMode scope(job, GetActionString("CONVERT COLORS"), 0, true);
         CM::Converter::Settings settings;
         settings.link = PressLink();
         settings.otherColourMode = 0;
         CM::Converter converter(job, settings, 0);
         // Declared after the scope, so the state and the converter are destroyed before the step
         // ends.
         CM::ConverterState state(job, false);
         converter.GetImpl().ConvertObjects(job, state);
         // The inserter is finished before replaceall runs; keep this order.
         state.GetInserter().Finish();
         replaceall(job);
       }},
      {"text paint",
       [](JobsSideBySideTest& t, jobstr* job) {
         TivaneLib::ProcessingMode scope(job, Wide("TEXT PAINT"), 0, true);
         const uint16_t paint = t.Flat(job, {{t.mProcess[0], 100}, {t.mProcess[2], 30}});
         // The callback ignores its argument, so each paint it is asked about maps to the same new
         // one. The result is a separate text, which the lines below put in place of the old.
         QorDB::Text* copy = texmappai(t.mText->asText(), [&](int) { return paint; });
         ASSERT_NE(copy, nullptr);
         QorDB::objins(t.mLayer, copy);
         QorDB::deselect(t.mText);
         // With true the removal is the undoable kind, which keeps the old text in the tree,
         // flagged as deleted.
         QorDB::remove(t.mText, true);
         t.mText = copy;
         jobUpdateDatabase(job);
       }},
      {"text replace",
       [](JobsSideBySideTest& t, jobstr* job) {
         TivaneLib::ProcessingMode scope(job, Wide("TEXT"), 0, true);
         // Refers into the old text, so the origin is read before that text is removed. The new
         // text starts at the same point.
         const QorDB::Text::Header& header = t.mText->asText()->getStreamHeader();
         QorDB::Object* text = t.MakeText(job, header.originV, header.originH, "Wavy Tolkien",
                                          4096, t.mText->getPaint());
         ASSERT_NE(text, nullptr);
         QorDB::objins(t.mLayer, text);
         QorDB::deselect(t.mText);
         QorDB::remove(t.mText, true);
         t.mText = text;
         jobUpdateDatabase(job);
       }},
  };
  // The determinants are -1 for the mirror, 1 for the quarter turn and 0.375 for the scale. The
  // move keeps the identity matrix and uses only the offsets.
  const Transformation transformations[] = {
      {"mirror", [](jobstr* job) { TransformAll(job, 1, 0, 0, -1); }},
      {"verso",
       [](jobstr* job) {
         TivaneLib::ProcessingMode scope(job, GetActionString("TRANSFORM"), 0, true);
         QorDB::selectAll(jobGetSpahan(job));
         makeVerso(job);
         jobUpdateDatabase(job);
       }},
      {"quarter turn", [](jobstr* job) { TransformAll(job, 0, -1, 1, 0); }},
      {"scale", [](jobstr* job) { TransformAll(job, 0.5, 0, 0, 0.75); }},
      {"move", [](jobstr* job) { TransformAll(job, 1, 0, 0, 1, 3000, -2000); }},
  };
  {
    jobstr* made = MakeJob();
    ASSERT_NE(made, nullptr);
    SavedBytes(made, "template");
    jobClose(made);
  }
  const std::filesystem::path templ = mFolder / "template" / "job.job";
  // The other open job, opened first and left open throughout.
  jobstr* other = OpenJob(templ);
  ASSERT_NE(other, nullptr);
  // Counts on across all the loops, so no two runs save into the same folder.
  int run = 0;
  for (const Edit& edit : edits) {
    for (const Transformation& transformation : transformations) {
      // Entry 0 of both lists is the run without a switch, against which the others are compared.
      std::vector<std::string> saved;
      std::vector<std::vector<std::string>> trees;
      for (Switch s : {Switch::kNone, Switch::kOtherJob, Switch::kDeactivate}) {
        SCOPED_TRACE(std::string(edit.name) + ", " + transformation.name + ", " +
                     SwitchName(s));
        jobstr* job = OpenJob(templ);
        ASSERT_NE(job, nullptr);
        edit.run(*this, job);
        switch (s) {
          case Switch::kNone:
            break;
          case Switch::kOtherJob:
            jobact(other, true);
            jobact(job, true);
            break;
          case Switch::kDeactivate:
            jobdea(job);
            jobact(job, true);
            break;
        }
        transformation.run(job);
        // Done before both the save and the snapshot, so neither is taken with everything still
        // selected.
        QorDB::deselectAll(jobGetSpahan(job));
        const std::string stage = "run" + std::to_string(run++);
        saved.push_back(SavedBytes(job, stage));
        trees.push_back(TestArtwork::Snapshot(job));
        const std::vector<std::string> readBack = ReadBack(mFolder / stage / "job.job");
        // Each entry holds the live tree followed by the tree read from the saved file, so one
        // comparison covers both.
        trees.back().insert(trees.back().end(), readBack.begin(), readBack.end());
        // ReadBack has made and closed a job of its own, so this one is activated again before it
        // is closed.
        jobact(job, true);
        jobClose(job);
        // The next run then starts with the other job active.
        jobact(other, true);
      }
      for (size_t i = 1; i < saved.size(); ++i) {
        // Ends at the first differing byte, or at the shorter length if one file begins with the
        // whole of the other: "abcd" and "abXd" give 2.
        size_t at = 0;
        while (at < saved[0].size() && at < saved[i].size() && saved[0][at] == saved[i][at]) ++at;
        EXPECT_TRUE(TestArtwork::SameArtwork(trees[i], trees[0]))
            << edit.name << ", " << transformation.name << ": "
            << SwitchName(static_cast<Switch>(i));
        // A plain comparison inside EXPECT_TRUE keeps a failure from printing both files in full,
        // as EXPECT_EQ would.
        EXPECT_TRUE(saved[i] == saved[0])
            << edit.name << ", " << transformation.name << ": "
            << SwitchName(static_cast<Switch>(i)) << " saves " << saved[i].size()
            << " bytes, first difference at " << at << ", without a switch " << saved[0].size();
      }
    }
  }
}
