// The screens of a job through a save and a reopen: the screens section that
// ends the separation table numbers the screens the way the paints' screen
// references expect, for the current version and every older target.

#include "tests/kernel/job/job_file_test_util.h"

#include "kernel/screening/screening_p.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TestJobFile;

namespace {

class JobFileScreens : public JobFixture, public ::testing::WithParamInterface<int> {
 protected:
  static ReadOptions Open() {
    ReadOptions options;
    options.readBoxes = 1;
    options.keepLayers = 1;
    return options;
  }

  // The screen of an object, by what travels in every version: name, dot
  // code, ruling, spot function and the angles of the job's separations.
  static std::string Describe(const jobstr* job, const QorDB::Object* object) {
    const paityp* paint = paipoi(job, object->getPaint());
    if (!paint) return "no paint";
    const scrtyp* screen = scrpoi(job, paint->scr);
    if (!screen) return "no screen";
    std::string text = screen->name + " dot " + std::to_string(screen->ps.dotCode) + " ruling " +
                       std::to_string(screen->ps.ruling) + " spot " + screen->ps.spotFunction;
    for (int i = 0; i < orderFreeJob(job); ++i) {
      text += " " + std::to_string(screen->ps.angles[jobSeparationMap(job)[i]]);
    }
    return text;
  }

  static std::vector<std::string> ScreensOfArtwork(jobstr* job) {
    initSeperationMap(job);
    std::vector<std::string> screens;
    const QorDB::Object* layer = jobGetSpahan(job)->getHeader();
    if (!layer) return screens;
    for (const QorDB::Object* o = layer->asList()->getHeader(); o; o = o->getNext()) {
      screens.push_back(Describe(job, o));
    }
    return screens;
  }
};

// Three screens used out of order, the first paint on a screen other than
// screen 0: each object comes back on the screen it had, by name and
// settings, in the current version (20) and for every older target.
TEST_P(JobFileScreens, ObjectsKeepTheirScreens) {
  const int target = GetParam();
  borset(mJob, 200000, 300000);
  TivaneLib::AddSeparation(mJob, "Cyan", 15.0F, 100, 0, 0, 0);
  TivaneLib::AddSeparation(mJob, "Magenta", 75.0F, 0, 100, 0, 0);
  TivaneLib::AddSeparation(mJob, "Yellow", 0.0F, 0, 0, 100, 0);
  initSeperationMap(mJob);
  ASSERT_TRUE(EnsureDefaultScreen(mJob));
  std::vector<float> angles(64, kNoScreenAngle);
  angles[0] = 45.0F;
  angles[1] = -30.0F;
  const uint16_t second = scrnew(mJob, "Second", 99, 133.0F, angles.data(), nullptr, "{dup mul}",
                                 false);
  angles[2] = 60.0F;
  const uint16_t third = scrnew(mJob, "Third", 2, 175.0F, angles.data(), nullptr, nullptr, false);
  ASSERT_NE(second, kNoScreen);
  ASSERT_NE(third, kNoScreen);

  QorDB::Layer* layer = laynew(mJob, "Artwork", 0, nullptr);
  const uint8_t values[64] = {50, 20, 0};
  int offset = 0;
  for (const uint16_t screen : {second, third, uint16_t{0}, second, third, second}) {
    const uint16_t paint =
        painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, screen, false);
    const int v = bortop(mJob) + 100 + offset;
    const int h = borlef(mJob) + 100;
    QorDB::Path* path = QorDB::rec2pat(v, h, v + 50, h + 50);
    path->setPaint(paint);
    QorDB::objins(layer, path);
    offset += 100;
  }
  const std::vector<std::string> written = ScreensOfArtwork(mJob);
  ASSERT_EQ(written.size(), 6u);
  EXPECT_EQ(written[0].rfind("Second", 0), 0u);

  SaveTivaneFileOptions save;
  save.applicationName = "Tivane Test";
  const auto path = Path("screens.job");
  const bool older = target < 20;
  ASSERT_EQ(WriteJob(mJob, path, save, older ? 1 : 0, 0, older ? target : 0), 0);
  // Version 14 paint records carry no screen reference: every object comes
  // back on the file's default screen, screen 0.
  const std::vector<std::string> expected =
      target == 14 ? std::vector<std::string>(written.size(), written[2]) : written;
  jobstr* read = jobnew(false);
  ASSERT_EQ(ReadInto(read, path, Open()), 0);
  EXPECT_EQ(ScreensOfArtwork(read), expected);

  // Saved again from the job read, the screens still agree (the numbers the
  // read left behind are not taken for this file's).
  const auto again = Path("again.job");
  ASSERT_EQ(WriteJob(read, again, save, older ? 1 : 0, 0, older ? target : 0), 0);
  jobstr* reread = jobnew(false);
  ASSERT_EQ(ReadInto(reread, again, Open()), 0);
  EXPECT_EQ(ScreensOfArtwork(reread), expected);
}

INSTANTIATE_TEST_SUITE_P(TargetVersions, JobFileScreens, ::testing::Range(14, 21));

}  // namespace
