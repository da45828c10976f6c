// The CAD link: angle and mirror, paths, the link record (block 43) with its
// bounds, and following transformations of the whole job.

#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/creator/cad_data_services.h>
#include <kernel/edit/transform.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/file_state.h>
#include <kernel/job/layers.h>
#include <kernel/picture/picture_search.h>

#include <appcore/preferences.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/sysio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

using namespace TestJobFile;

namespace {

using TivaneLib::CADData;
using TivaneLib::CADLineCreator;
using TivaneLib::FoldAngleData;

TEST(CADLinkData, AngleMirrorAndPaths) {
  CADData link;
  link.SetMirror(1);
  // The mirror is set first, so this call sees mirror 1 and angle 180. Mirroring across one axis
  // plus a half turn equals mirroring across the other, so the pair is reduced to angle 0 with
  // mirror 2.
  link.SetAngle(180);
  EXPECT_EQ(link.GetAngle(), 0);
  EXPECT_EQ(link.GetMirror(), 2);
  link.SetMirror(0);
  link.SetAngle(0);
  EXPECT_EQ(link.GetMirror(), 0);  // no reduction, no inversion
  // The normalising works on the text alone: "." is dropped and "y/.." cancels out. A leading ".."
  // has no folder before it to cancel, so it stays, as the next case shows.
  EXPECT_EQ(TivaneLib::NormaliseCADPath("x/./y/../z"), boost::filesystem::path("x/z"));
  EXPECT_EQ(TivaneLib::NormaliseCADPath("../../a"), boost::filesystem::path("../../a"));
  // From /A/jobs the way leads one folder up to /A and then down to cad. The result is written
  // with backslashes even though the input used slashes. An empty path stays empty instead of
  // turning into a way to the base folder.
  EXPECT_EQ(TivaneLib::RelativeCADPath("/A/cad/name.dml", "/A/jobs"), "..\\cad\\name.dml");
  EXPECT_EQ(TivaneLib::RelativeCADPath("", "/A/jobs"), "");
  // The box is given in absolute positions and kept relative to the origin, vertical value first:
  // 0 - 20 = -20 and 0 - 10 = -10, then 100 - 20 = 80 and 100 - 10 = 90.
  CADData moved("/d.dml", 10, 20, {0, 0, 100, 100});
  EXPECT_EQ(moved.GetBoundingBox(), (QorSys::tn_rectangle<int>{-20, -10, 80, 90}));
  moved.SetViewData("base", {1.5f}, {FoldAngleData{{1, 2, 3, 4, 5, 6}, 90}});
  // A move shifts the origin and the fold points together: 10 + 100 = 110 and 20 - 50 = -30 for
  // the origin, 1 + 100 = 101 and 2 - 50 = -48 for the first fold point. The points alternate
  // horizontal and vertical values.
  moved.Move(100, -50);
  EXPECT_EQ(moved.GetXOrigin(), 110);
  EXPECT_EQ(moved.GetYOrigin(), -30);
  EXPECT_EQ(moved.GetFoldAngleData()[0].points[0], 101);
  EXPECT_EQ(moved.GetFoldAngleData()[0].points[1], -48);
}

// Record and Read pass a link through real files, so a test can compare a written record or feed
// the reader bytes it built by hand.
class CADLinkTest : public JobFixture {
 protected:
  std::vector<uint8_t> Record(const CADData& link, const char* name) {
    const auto path = Path(name);
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    link.WriteToFile(mJob, &file);
    // Closed before the bytes are read back, so that nothing written is still waiting in the open
    // file.
    file.Close();
    return ReadBytes(path);
  }
  // False stands for two outcomes: the reader refused the record, or it ran into a FileError.
  // Tests that expect false do not tell them apart.
  bool Read(const std::vector<uint8_t>& bytes, CADData& link) {
    const auto path = Path("read.bin");
    WriteBytes(path, bytes);
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    bool ok = false;
    try {
      // The limit equals the size passed to the reader, so a read past the record fails instead of
      // running on. It refers to the file and ends with the try block, before the file is closed.
      QorSys::FileReadLimit limit(&file, static_cast<long>(bytes.size()));
      ok = link.ReadFromFile(mJob, &file, static_cast<long>(bytes.size()));
    } catch (const QorSys::FileError&) {
      ok = false;
    }
    file.Close();
    return ok;
  }
};

TEST_F(CADLinkTest, RecordRoundTripAndBounds) {
  // Just the folder is made, not name.dml, so the path expected below is the stored one, kept
  // although no design is found there.
  std::filesystem::create_directories(mFolder / "cad");
  CADData link((mFolder / "cad" / "name.dml").string(), 1000, 2000, {1000, 1500, 3000, 4000});
  link.SetViewData("front", {0.5f, 2.0f}, {FoldAngleData{{10, 20, 30, 40, 50, 60}, 45.5f}});
  // The last two arguments repeat the origin given to the constructor, so 1000 and 2000 remain the
  // expected origin after the round trip.
  link.SetTransformation(270, 1, 1000, 2000);
  link.SetPrintableAreaID("area");
  link.SetPrintableAreaCount(3);
  const auto bytes = Record(link, "link.bin");
  CADData read;
  ASSERT_TRUE(Read(bytes, read));
  EXPECT_EQ(read.GetPath(), boost::filesystem::path((mFolder / "cad" / "name.dml").string()));
  EXPECT_EQ(read.GetXOrigin(), 1000);
  EXPECT_EQ(read.GetYOrigin(), 2000);
  EXPECT_EQ(read.GetBaseFace(), "front");
  EXPECT_EQ(read.GetViewData(), link.GetViewData());
  EXPECT_EQ(read.GetFoldAngleData(), link.GetFoldAngleData());
  EXPECT_EQ(read.GetBoundingBox(), link.GetBoundingBox());
  EXPECT_EQ(read.GetAngle(), 270);
  EXPECT_EQ(read.GetMirror(), 1);
  EXPECT_EQ(read.GetPrintableAreaID(), "area");
  EXPECT_EQ(read.GetPrintableAreaCount(), 3);

  // Without the optional fields: box (0, 0, 1000, 1000), angle 0, mirror 0.
  Bytes shortRecord;
  shortRecord.i32(5).i32(6).text("").text("").i32(0).i32(0).i32(0);
  CADData defaults;
  ASSERT_TRUE(Read(shortRecord.data(), defaults));
  EXPECT_EQ(defaults.GetBoundingBox(), (QorSys::tn_rectangle<int>{0, 0, 1000, 1000}));
  EXPECT_EQ(defaults.GetAngle(), 0);
  EXPECT_EQ(defaults.GetMirror(), 0);
  // A negative angle is brought into 0-359.
  Bytes angled = shortRecord;
  // After the box (0, 0, 10, 10) comes a count of zero named properties and then the angle: -90 +
  // 360 = 270. The record ends there.
  angled.i32(0).i32(0).i32(10).i32(10).i32(0).i32(-90);
  ASSERT_TRUE(Read(angled.data(), defaults));
  EXPECT_EQ(defaults.GetAngle(), 270);
  // Counts that do not fit the bytes left are refused.
  Bytes views;
  // The count claims a million view values, but a single 32-bit number follows it. The count has
  // to be checked against the bytes left before anything is sized by it.
  views.i32(5).i32(6).text("").text("").i32(1000000).i32(0);
  CADData refused;
  EXPECT_FALSE(Read(views.data(), refused));
  Bytes folds;
  // No view values, then two folds announced with just two 32-bit numbers behind them, where each
  // fold needs six coordinates and an angle.
  folds.i32(5).i32(6).text("").text("").i32(0).i32(2).i32(1).i32(2);
  EXPECT_FALSE(Read(folds.data(), refused));
}

// The link's own named properties go with the record; a damaged property
// record loses the link (the reader says false), not the read of the file.
TEST_F(CADLinkTest, NamedPropertiesOfTheLink) {
  CADData link("name.dml", 10, 20, {10, 20, 110, 220});
  link.NamedProperties().set("Sheet", std::string("A"));
  link.NamedProperties().set("Ups", int32_t{4});
  link.SetTransformation(90, 2, 10, 20);
  const auto bytes = Record(link, "named.bin");
  CADData read;
  ASSERT_TRUE(Read(bytes, read));
  EXPECT_EQ(read.NamedProperties(), link.NamedProperties());
  EXPECT_EQ(read.GetAngle(), 90) << "the fields after the properties are read too";
  EXPECT_EQ(read.GetMirror(), 2);

  Bytes head;
  // The head stops right after the box (0, 0, 10, 10), so whatever is appended is read as the
  // property record, starting with its count.
  head.i32(5).i32(6).text("").text("").i32(0).i32(0).i32(0).i32(0).i32(0).i32(10).i32(10);
  struct Case {
    const char* name;
    Bytes properties;
  };
  // Each property is a key, a one-byte type and a value. The first case has a count and no
  // entries, the second a type the reader does not know, the third a text of 500 bytes with one
  // byte present.
  const Case damaged[] = {
      {"a count past the record", Bytes().i32(1000)},
      {"an unknown value type", Bytes().i32(1).text("k").u8(9).i32(0)},
      {"a text longer than the record", Bytes().i32(1).text("k").u8(3).i32(500).u8('x')},
  };
  for (const Case& c : damaged) {
    SCOPED_TRACE(c.name);
    Bytes record = head;
    record.append(c.properties.data());
    CADData refused;
    EXPECT_FALSE(Read(record.data(), refused));
  }
}

// A design file that is not where the link record says is looked for
// through the host's resolver, beside the job file and among the external
// files of the job's XMP packet; when none has it the user is told with the
// path and the link keeps it.
class CADLinkResolveTest : public CADLinkTest {
 protected:
  void SetUp() override {
    // The base comes first because the folder and the job used below belong to it.
    CADLinkTest::SetUp();
    mPrevious = QorGen::SetMessageSink(&mMessages);
    std::filesystem::create_directories(mFolder / "jobs");
    // The job belongs to a file of its own folder.
    QorSys::filref jobFile;
    jobFile.convertFromFileSpec(QorSys::FileSpec(mFolder / "jobs" / "job.qor"));
    mJob->fileState->fileRef = jobFile;
    // The record names cad/box.dml beside the record, which is not there.
    mRecord = Record(CADData((mFolder / "cad" / "box.dml").string(), 0, 0, {0, 0, 10, 10}),
                     "link.bin");
  }
  // The resolver and the XMP list are set through free functions and would outlast this fixture.
  // The resolver may still refer to locals of a finished test, and the message sink is a member
  // about to be destroyed, so they are taken out before the base is torn down.
  void TearDown() override {
    TivaneLib::SetShapesLinkResolveFunction({});
    SetXMPExternalPictures({});
    QorGen::SetMessageSink(mPrevious);
    CADLinkTest::TearDown();
  }
  std::filesystem::path Design(const char* folder) {
    std::filesystem::create_directories(mFolder / folder);
    const auto path = mFolder / folder / "box.dml";
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // path is returned.
    std::ofstream(path) << "design";
    return path;
  }
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
  std::vector<uint8_t> mRecord;
};

// The blocks build on each other: a design file made in one stays for the next. Each later block
// therefore shows that its place wins over those found before it, and reordering them would lose
// that.
TEST_F(CADLinkResolveTest, AMovedDesignIsFoundOrReported) {
  const std::string stored = (mFolder / "cad" / "box.dml").string();
  {
    SCOPED_TRACE("nowhere");
    CADData read;
    ASSERT_TRUE(Read(mRecord, read));
    EXPECT_EQ(read.GetPath().string(), stored);
    ASSERT_EQ(mMessages.Texts().size(), 1U);
    EXPECT_NE(mMessages.Texts()[0].find("COULD NOT RESOLVE CAD LINK"), std::string::npos);
    EXPECT_NE(mMessages.Texts()[0].find(stored), std::string::npos);
  }
  {
    SCOPED_TRACE("among the XMP packet's external files");
    const auto path = Design("server");
    // The list stays set for the following blocks, so the design beside the job file has a rival
    // to win against.
    SetXMPExternalPictures({"file://" + path.string()});
    CADData read;
    ASSERT_TRUE(Read(mRecord, read));
    EXPECT_EQ(read.GetPath().string(), path.string());
  }
  {
    SCOPED_TRACE("beside the job file, before the XMP packet");
    const auto path = Design("jobs");
    CADData read;
    ASSERT_TRUE(Read(mRecord, read));
    EXPECT_EQ(read.GetPath().string(), path.string());
  }
  {
    SCOPED_TRACE("where the host's resolver says, before anything else");
    const auto path = Design("resolved");
    std::string asked;
    TivaneLib::SetShapesLinkResolveFunction(
        [&](const QorSys::Uni16String& name, QorSys::FileSpec& file, bool flag) {
          asked = QorSys::Uni16ToUTF8String(name);
          EXPECT_FALSE(flag);
          file = QorSys::FileSpec(path);
          return true;
        });
    CADData read;
    ASSERT_TRUE(Read(mRecord, read));
    EXPECT_EQ(asked, stored);
    EXPECT_EQ(read.GetPath().string(), path.string());
  }
  {
    SCOPED_TRACE("where it still is");
    const auto path = Design("cad");
    // Removed before the read because the lambda refers to locals of the block above, which no
    // longer exist. The copies in server and jobs remain, so the result shows that the stored
    // place comes before both.
    TivaneLib::SetShapesLinkResolveFunction({});
    CADData read;
    ASSERT_TRUE(Read(mRecord, read));
    EXPECT_EQ(read.GetPath().string(), path.string());
  }
  // The one message is from the first block; the reads that found a design added none.
  EXPECT_EQ(mMessages.Texts().size(), 1U);
  {
    SCOPED_TRACE("a resolver that names a folder");
    // The resolver claims success but gives a folder. The read fails even though the design still
    // lies at its stored place, so there is no falling back.
    TivaneLib::SetShapesLinkResolveFunction(
        [&](const QorSys::Uni16String&, QorSys::FileSpec& file, bool) {
          file = QorSys::FileSpec(mFolder / "jobs");
          return true;
        });
    CADData read;
    EXPECT_FALSE(Read(mRecord, read));
  }
}

// The link also travels as a job preference: read into a job without link
// it is installed; a job with a link keeps its own.
TEST_F(CADLinkTest, TheLinkTravelsAsAJobPreference) {
  TivaneLib::CADController::Instance().Initialize();
  mJob->SetCADData(new CADData("pref.dml", 1200, 3400, {0, 0, 10, 10}), false);
  const auto path = Path("preferences.bin");
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    ASSERT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    TivaneCore::prfpartyp context;
    context.job = mJob;
    TivaneCore::WriteAllPreferences(&file, context, {TivaneCore::kJobPreferenceSet});
    file.Close();
  }
  const auto readInto = [&](jobstr* job, const std::vector<uint8_t>& bytes) {
    WriteBytes(path, bytes);
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    // ReadAllPreferences expects to start behind the block length, so it is consumed here.
    QorSys::FilRead32(&file);  // the block length
    TivaneCore::prfpartyp context;
    context.job = job;
    TivaneCore::ReadAllPreferences(&file, context);
    file.Close();
  };
  // Taken into memory first, because readInto writes to the same path.
  const std::vector<uint8_t> bytes = ReadBytes(path);
  jobstr* other = jobnew(false);
  ASSERT_NE(other, nullptr);
  readInto(other, bytes);
  ASSERT_NE(other->GetCADData(), nullptr);
  EXPECT_EQ(other->GetCADData()->GetXOrigin(), 1200);
  EXPECT_EQ(other->GetCADData()->GetYOrigin(), 3400);

  CADData* own = new CADData("own.dml", 1, 2, {0, 0, 10, 10});
  jobstr* linked = jobnew(false);
  linked->SetCADData(own, false);
  readInto(linked, bytes);
  // Compares pointers, not contents: the job must still hold the very object it was given, not an
  // equal or refilled one.
  EXPECT_EQ(linked->GetCADData(), own);

}

class CADTransformTest : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    mLayer = laynew(mJob, "Artwork", 0, nullptr);
    // Two lines are needed so that a test can select one and leave the other behind.
    for (int i = 0; i < 2; ++i) {
      QorDB::Path* line = QorDB::rec2pat(100 * i, 0, 100 * i + 10, 1000);
      QorDB::objins(mLayer, line);
      CADLineCreator::Add(line, mJob, 1, true);
      mLines.push_back(line);
    }
  }
  // Gives the job a new link in place of any earlier one, with a fresh state. The job holds the
  // returned pointer, and a transformation may replace the object, so callers fetch it again
  // afterwards.
  CADData* Link(const char* name, int angle) {
    auto* link = new CADData(name, 5000, 6000, {0, 0, 100, 100});
    link->SetViewData("", {}, {FoldAngleData{{1, 2, 3, 4, 5, 6}, 0}});
    link->SetTransformation(angle, 0, 5000, 6000);
    mJob->SetCADData(link, false);
    return link;
  }
  QorDB::Layer* mLayer = nullptr;
  std::vector<QorDB::Path*> mLines;
};

TEST_F(CADTransformTest, MoveFollowsRotationByQuarterTurnsFollows) {
  CADData* link = Link("/d/a.dml", 270);
  QorDB::selectAll(jobGetSpahan(mJob));
  // The offsets are vertical first: -50 moves the origin from 6000 to 5950, and 100 moves it from
  // 5000 to 5100. The fold points shift by the same amounts.
  transform(mJob, false, 1, 0, 0, -50, 100, 1, 0, 0, 1, 0x8820000, 0);
  link = mJob->GetCADData();
  EXPECT_EQ(link->GetXOrigin(), 5100);
  EXPECT_EQ(link->GetYOrigin(), 5950);
  EXPECT_EQ(link->GetFoldAngleData()[0].points[0], 101);
  EXPECT_EQ(link->GetFoldAngleData()[0].points[1], -48);
  EXPECT_FALSE(link->CADChanged());
  // A quarter turn with atan2 (c, a) = 90: 270 becomes 0, mirror stays 0.
  transform(mJob, false, 1, 0, 0, 0, 0, 0, -1, 1, 0, 0x8820000, 0);
  EXPECT_EQ(mJob->GetCADData()->GetAngle(), 0);
  EXPECT_EQ(mJob->GetCADData()->GetMirror(), 0);
  EXPECT_FALSE(mJob->GetCADData()->CADChanged());
  // 45 degrees cannot be followed.
  const double r = std::sqrt(0.5);
  transform(mJob, false, 1, 0, 0, 0, 0, r, -r, r, r, 0x8820000, 0);
  EXPECT_TRUE(mJob->GetCADData()->CADChanged());
}

TEST_F(CADTransformTest, MixedLinesMarkOutOfSyncAndBagLinksGo) {
  Link("/d/a.dml", 0);
  // With one of the two CAD lines left behind, even a plain move that the link could otherwise
  // follow marks it as changed.
  QorDB::select(mLines[0], true);
  transform(mJob, false, 1, 0, 0, 10, 10, 1, 0, 0, 1, 0x8820000, 0);
  EXPECT_TRUE(mJob->GetCADData()->CADChanged());
  Link("/d/a.bag", 0);
  QorDB::selectAll(jobGetSpahan(mJob));
  const double r = std::sqrt(0.5);
  // The same 45 degree turn that merely marks a .dml link as changed removes a .bag link from the
  // job.
  transform(mJob, false, 1, 0, 0, 0, 0, r, -r, r, r, 0x8820000, 0);
  EXPECT_EQ(mJob->GetCADData(), nullptr);
}

}  // namespace
