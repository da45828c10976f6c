// Job files placed as pictures: records read once and again after
// invalidation, sizes and boxes, separation usage, separation previews and
// the files that cannot be read.
#include <kernel/picture/placed_job_files.h>

#include "tests/kernel/job/job_file_test_util.h"
#include "tests/kernel/picture/raster_fixtures.h"

#include "kernel/picture/picture_tables_p.h"
#include "kernel/picture/placed_job_files_p.h"

#include <kernel/job/file_state.h>
#include <kernel/job/layers.h>
#include <kernel/job/partial_reads.h>
#include <kernel/job/run_mode.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/eps_pictures.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_records_services.h>
#include <kernel/picture/picture_search.h>
#include <kernel/picture/picture_types.h>
#include <kernel/picture/pixel_draw.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/separation/color_sync.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <kernel/edit/boxes.h>

#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/drapix.h>
#include <sysio/sysio.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <vector>

namespace {

using TestJobFile::Bytes;
using TestJobFile::JobFixture;

// A version-20 job file of `height` x `width` database units with `blocks`.
Bytes PlacedJobBytes(int height, int width, const Bytes& blocks = Bytes{}) {
  // The sizes are widened to 64 bits before they are multiplied by 127, so 300 units are stored as
  // 38100. The blocks go between the header and the closing number.
  Bytes file =
      TestJobFile::Header('2', '0', QorDB::getppi(), int64_t{height} * 127, int64_t{width} * 127);
  return file.append(blocks.data()).i32(5);
}

// Adds placing by path to the job fixture, which supplies the job, its folder and the recorded
// messages.
class PlacedJobFileTest : public JobFixture {
 protected:
  // Places the file at `path` with artget: its index.
  int Place(const std::filesystem::path& path) {
    QorSys::fil file;
    QorSys::filerrrec record;
    // -99 stands for a file that could not be opened at all, and so differs from the -1 that
    // artget gives for one it cannot read.
    if (QorSys::openFile(&file, &record, QorSys::FileSpec(path)) != 0) return -99;
    const int index = artget(mJob, &file);
    file.Close();
    return index;
  }
  // Counts all records of the job, including those whose file could not be read.
  int TableSize() const { return static_cast<int>(getTivaneVector(mJob)->records.size()); }
};

TEST_F(PlacedJobFileTest, OneFilePlacedTwiceIsReadOnceAndAgainAfterInvalidation) {
  TestJobFile::WriteBytes(Path("a.job"), PlacedJobBytes(300, 200).data());
  const int first = Place(Path("a.job"));
  ASSERT_EQ(first, 0);
  int height = 0;
  int width = 0;
  artsiz(mJob, first, 1.0, &height, &width);
  EXPECT_EQ(height, 300);
  EXPECT_EQ(width, 200);

  // The file changes; placing it again finds the record without reading.
  TestJobFile::WriteBytes(Path("a.job"), PlacedJobBytes(600, 400).data());
  EXPECT_EQ(Place(Path("a.job")), first);
  EXPECT_EQ(TableSize(), 1);
  // The pic functions take a picture number, which for a job file is kJobPictureBase plus its
  // index; the art functions take the bare index.
  picsiz(mJob, kJobPictureBase + first, 1.0, &height, &width);
  EXPECT_EQ(height, 300) << "read once";

  TivaneLib::InvalidatePlacedPictures(mJob);
  EXPECT_EQ(Place(Path("a.job")), first);
  // The new file is 600 x 400, so half scale gives 300 x 200. The old record would give 150 x 100
  // here.
  artsiz(mJob, first, 0.5, &height, &width);
  EXPECT_EQ(height, 300) << "read again after invalidation, at half scale";
  EXPECT_EQ(width, 200);
  // Reading the file again clears the mark that the invalidation set.
  EXPECT_FALSE(artGetRecord(mJob, first)->invalid);
  EXPECT_EQ(artGetFileVersion(mJob, first), 20);
}

TEST_F(PlacedJobFileTest, BoxesSizesAndOrigin) {
  // Each entry is a box number followed by its four edges, and -1 ends the list. The 4 after it
  // agrees with the current box asked for at the end of the test.
  Bytes boxes;
  boxes.i32(0).i32(0).i32(300).i32(0).i32(200);    // media: top, bottom, left, right
  boxes.i32(4).i32(10).i32(290).i32(20).i32(180);  // trim
  boxes.i32(-1).i32(4);
  Bytes blocks;
  blocks.block(19, boxes);
  TestJobFile::WriteBytes(Path("b.job"), PlacedJobBytes(300, 200, blocks).data());
  const int index = Place(Path("b.job"));
  ASSERT_GE(index, 0);
  int height = 0;
  int width = 0;
  // Asked for a size, box 4 gives the full 300 units, not the 280 between the trim edges; artbox
  // below does return the trim edges for the same number.
  artsiz(mJob, index, 4, 1.0, &height, &width);
  EXPECT_EQ(height, 300) << "box 4 is the plain size";
  artsiz(mJob, index, 1, 1.0, &height, &width);
  EXPECT_EQ(height, -1) << "no CropBox";
  EXPECT_EQ(width, -1);
  // Where artsiz answers -1 for an absent box, this call falls back to the media box and returns
  // its number, 0.
  EXPECT_EQ(picsizdefault(mJob, kJobPictureBase + index, 1, 1.0, &height, &width), 0);
  EXPECT_EQ(height, 300);
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
  artbox(mJob, index, 4, 1.0, &top, &bottom, &left, &right);
  EXPECT_EQ(std::vector<int>({top, bottom, left, right}), std::vector<int>({10, 290, 20, 180}));
  artbox(mJob, index, 2, 1.0, &top, &bottom, &left, &right);
  // An absent box sets each of the four edges to -1, hence the sum of -4.
  EXPECT_EQ(top + bottom + left + right, -4);
  int v = 0;
  int h = 0;
  // The origin is the top left corner of the trim box, (10, 20), not that of the media box.
  picorigin(mJob, kJobPictureBase + index, &v, &h);
  EXPECT_EQ(v, 10);
  EXPECT_EQ(h, 20);
  // The offsets of the boxes from that origin, as paint records store them.
  EXPECT_EQ(picboxoffset(mJob, kJobPictureBase + index, 4, &v, &h), 4);
  EXPECT_EQ(std::vector<int>({v, h}), std::vector<int>({0, 0}));
  // An offset is the corner of the box minus the origin: 0 - 10 and 0 - 20 for the media box, and
  // zero for the trim box itself. The return value names the box that was used.
  EXPECT_EQ(picboxoffset(mJob, kJobPictureBase + index, 0, &v, &h), 0);
  EXPECT_EQ(std::vector<int>({v, h}), std::vector<int>({-10, -20}));
  EXPECT_EQ(picboxoffset(mJob, kJobPictureBase + index, 1, &v, &h), 0) << "no CropBox: media";
  int box = -1;
  picGetCurrentBox(mJob, kJobPictureBase + index, &box);
  EXPECT_EQ(box, 4);
}

TEST_F(PlacedJobFileTest, SeparationUsageAndSeparatedPreviewBytes) {
  TivaneLib::AddSeparation(mJob, "Cyan", -360.0F, 100, 0, 0, 0);
  Bytes runs;  // 0, 1, 255
  runs.u8(3).u8(0).u8(1).u8(255);
  Bytes separated;
  // The 72 comes back as separatedPreviewState once the preview has been drawn, which ties the
  // record to this block. The three pixel bytes follow at the end.
  separated.i32(1).u8(0).i32(72).i32(1).i32(3).append(runs.data());
  Bytes blocks;
  blocks.block(11, separated);
  TestJobFile::WriteBytes(Path("s.job"), PlacedJobBytes(30, 20, blocks).data());
  const int index = Place(Path("s.job"));
  ASSERT_GE(index, 0);
  EXPECT_TRUE(picHasSeparatedPreview(mJob, kJobPictureBase + index));
  arttyp* record = artGetRecord(mJob, index);
  ASSERT_NE(record, nullptr);
  // The file's first separation shows job slot 0, used only in soft masks.
  record->separationMapping.fill(-1);
  record->separationMapping[0] = 0;
  record->separationUsage[0] = 2;
  EXPECT_EQ(artsepuse(mJob, index, 0), 2);
  EXPECT_EQ(picsepuse(mJob, kJobPictureBase + index, 0), 2);
  EXPECT_EQ(artsepuse(mJob, index, 5), 0) << "an unmapped separation";

  pixenv environment;
  // The stored bytes 0, 1 and 255 are expected as 0, 255 and 1, which is each byte negated modulo
  // 256: 256 - 1 = 255 and 256 - 255 = 1.
  picpixsep(mJob, kJobPictureBase + index, &environment, 0, 0, 0, 1.0, 0.0, 0.0, 1.0, 1.0, 0, 0);
  const QorSys::drapix* preview = record->separationPreviews[0];
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(preview->GetPixels(), preview->GetPixels() + 3),
            (std::vector<uint8_t>{0, 255, 1}));
  EXPECT_EQ(record->separatedPreviewState, 72);
  // The drawing environment points at the very preview kept in the record, so that preview must
  // last as long as the environment is used.
  EXPECT_EQ(environment.source, preview);

  // A fresh environment is used, so the null source cannot be confused with the preview set by the
  // first call.
  pixenv none;
  picpixsep(mJob, kJobPictureBase + index, &none, 1, 0, 0, 1.0, 0.0, 0.0, 1.0, 1.0, 0, 0);
  EXPECT_EQ(none.source, nullptr) << "no position shows slot 1";
}

TEST_F(PlacedJobFileTest, FilesThatCannotBeReadKeepTheirRecord) {
  // The first bytes are those of a PDF, so the header check fails although the file opens.
  TestJobFile::WriteBytes(Path("not.job"), {'%', 'P', 'D', 'F', '-', '1', '.', '4', 0, 0, 0, 0});
  EXPECT_EQ(Place(Path("not.job")), -1);
  EXPECT_EQ(TableSize(), 1) << "the record stays";
  TestJobFile::WriteBytes(Path("cut.job"), PlacedJobBytes(30, 20).data());
  // The file starts out valid and is then cut to 20 bytes, so the start is right and the reading
  // breaks off.
  std::filesystem::resize_file(Path("cut.job"), 20);
  EXPECT_EQ(Place(Path("cut.job")), -1);
  EXPECT_EQ(TableSize(), 2);
  // Record 1 is the cut file. Fetching it again fails for as long as the file is unchanged, and an
  // index without a record gives the same answer instead of an error.
  EXPECT_FALSE(artRefetch(mJob, 1));
  EXPECT_FALSE(artRefetch(mJob, 7)) << "no record";
  std::filesystem::remove(Path("cut.job"));
  EXPECT_FALSE(artRefetch(mJob, 1)) << "a missing file";
}

TEST_F(PlacedJobFileTest, RecordsByReference) {
  QorSys::filref ref;
  QorSys::filrefnew(&ref, Path("gone.job").c_str());
  // The record is made from the reference alone; gone.job is never written. The same reference
  // finds it again whatever the last two arguments are.
  const int index = artref(mJob, ref, 0, 0);
  ASSERT_EQ(index, 0);
  EXPECT_EQ(artref(mJob, ref, 5, 5), index);
  EXPECT_EQ(artFind(mJob, ref), index);
  // Starting from 7 shows that the call sets both sizes to 0 for a file that was not found.
  int height = 7;
  int width = 7;
  picsiz(mJob, kJobPictureBase + index, 1.0, &height, &width);
  EXPECT_EQ(height + width, 0);
  // The size given here takes the place of the one the file cannot supply. The box query below
  // then answers with edges 0 to 100 and 0 to 50.
  EXPECT_TRUE(picSetSizeIfNotFound(mJob, kJobPictureBase + index, 100, 50));
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
  picboxdefault(mJob, kJobPictureBase + index, 0, 1.0, &top, &bottom, &left, &right);
  EXPECT_EQ(std::vector<int>({top, bottom, left, right}), std::vector<int>({0, 100, 0, 50}));

  TestJobFile::WriteBytes(Path("own.job"), PlacedJobBytes(30, 20).data());
  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_EQ(QorSys::openFile(&file, &record, QorSys::FileSpec(Path("own.job"))), 0);
  // Once the job is tied to own.job, a reference to that file is refused, so a job cannot be
  // placed in itself.
  jobsetfilref(mJob, &file);
  file.Close();
  QorSys::filref own;
  QorSys::filrefnew(&own, Path("own.job").c_str());
  EXPECT_EQ(artref(mJob, own, 1, 1), -1) << "the job's own file";
  EXPECT_EQ(artref(nullptr, ref, 1, 1), -1);
}

// A placed job file read without previews joins the missing-picture list of
// the reading under way, and a run without a user fails it when pictures are
// missing.
TEST_F(PlacedJobFileTest, ReadWithoutPreviewKeepsTheMissingListAndFailsUnattended) {
  jobstr* placed = jobnew(false);
  ASSERT_NE(placed, nullptr);
  SaveTivaneFileOptions options;
  ASSERT_EQ(dosaveas(placed, 1, QorSys::FileSpec(Path("plain.job")), nullptr, options, nullptr), 0);
  jobClose(placed);
  // Reads the saved job into a new one under the given run mode, with 0 for an attended run and 1
  // for one without a user, and puts the mode back. The checks inside use EXPECT because a lambda
  // that returns a value cannot hold ASSERT.
  const auto readPlaced = [&](int runMode) {
    const int previous = artque;
    artque = runMode;
    jobstr* child = jobnew(false);
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_EQ(QorSys::openFile(&file, &record, QorSys::FileSpec(Path("plain.job"))), 0);
    const int result = readTivaneNoPreview(child, &file);
    file.Close();
    jobClose(child);
    artque = previous;
    return result;
  };
  ClearMissingPictures();
  EXPECT_EQ(readPlaced(1), 0) << "nothing missing";
  QorSys::filref gone;
  QorSys::filrefnew(&gone, Path("gone.tif").c_str());
  // gone.tif has nothing to do with plain.job. The result of the read depends on the list as a
  // whole, not only on what this file adds to it.
  AddMissingPicture(gone);
  EXPECT_EQ(readPlaced(0), 0) << "a user is asked elsewhere";
  EXPECT_EQ(readPlaced(1), 1);
  // The count is still 1 after two reads: the list is neither emptied nor filled twice.
  EXPECT_EQ(picmiscou(), 1) << "the list of the reading under way is kept";
  // The list is shared with other tests, so it is emptied again.
  ClearMissingPictures();
  // The three preview switches, off for each read, are on again.
  EXPECT_TRUE(GetJobFilePreviewSwitch());
  EXPECT_TRUE(GetEpsPreviewSwitch());
  EXPECT_TRUE(GetRasterPreviewSwitch());
}

TEST_F(PlacedJobFileTest, ReadWithoutPreviewIntoAJobAndOutline) {
  jobstr* placed = jobnew(false);
  ASSERT_NE(placed, nullptr);
  // The separation exists only in the saved job, so finding it in the child below proves that the
  // content was read and not just the header.
  TivaneLib::AddSeparation(placed, "Orange", -360.0F, 0, 50, 100, 0);
  const int v = bortop(placed) + 100;
  const int h = borlef(placed) + 200;
  QorDB::Layer* art = laynew(placed, "Art", 0, nullptr);
  // The two rectangles run from v to v + 10 and from v + 5 to v + 20, and across from h to h + 10
  // and from h + 5 to h + 30. Together they span 20 by 30.
  QorDB::objins(art, QorDB::rec2pat(v, h, v + 10, h + 10));
  QorDB::objins(art, QorDB::rec2pat(v + 5, h + 5, v + 20, h + 30));
  SaveTivaneFileOptions options;
  ASSERT_EQ(dosaveas(placed, 1, QorSys::FileSpec(Path("p.job")), nullptr, options, nullptr), 0);
  jobClose(placed);

  jobstr* child = jobnew(false);
  ASSERT_NE(child, nullptr);
  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_EQ(QorSys::openFile(&file, &record, QorSys::FileSpec(Path("p.job"))), 0);
  EXPECT_EQ(readTivaneNoPreview(child, &file), 0);
  file.Close();
  EXPECT_TRUE(GetJobFilePreviewSwitch()) << "the switch is put back";
  EXPECT_GE(TivaneLib::FindSeparation(child, "Orange"), 0);
  jobClose(child);

  // The current job is set to a known one, so the checks on curjob show that artmas leaves it in
  // place, on success and on failure alike.
  jobsetcur(mJob);
  QorSys::filref ref;
  QorSys::filrefnew(&ref, Path("p.job").c_str());
  // The outline belongs to the caller, hence the owning pointer; the check for a null parent
  // confirms that no object tree holds it as well.
  std::unique_ptr<QorDB::Object> outline(artmas(mJob, ref));
  ASSERT_NE(outline, nullptr);
  const QorSys::tn_rectangle<int> box = QorDB::objrec(outline.get());
  EXPECT_EQ(box.bottom - box.top, 20) << "the union of the two overlapping squares";
  EXPECT_EQ(box.right - box.left, 30);
  EXPECT_EQ(outline->getParent(), nullptr);
  EXPECT_EQ(curjob, mJob);
  QorSys::filref missing;
  QorSys::filrefnew(&missing, Path("missing.job").c_str());
  EXPECT_EQ(artmas(mJob, missing), nullptr);
  EXPECT_EQ(curjob, mJob);
}

// What the paint queries learn of placed pictures from the picture kinds:
// a job file answers 3 and may be limited to its one separation, a TIFF 0,
// an EPS 2.
TEST_F(PlacedJobFileTest, PaintQueriesAskThePlacedPictureKinds) {
  TestJobFile::WriteBytes(Path("placed.job"), PlacedJobBytes(300, 200).data());
  const int jobFile = kJobPictureBase + Place(Path("placed.job"));
  ASSERT_TRUE(picisart(jobFile));
  // Writes the bytes and places the file, returning the picture number, or -100 when the file
  // cannot be opened.
  const auto placeFile = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    QorSys::fil file;
    QorSys::filerrrec error;
    if (QorSys::openFile(&file, &error, QorSys::FileSpec(Path(name))) != 0) return -100;
    return picget(mJob, &file, false, 0, -1, true);
  };
  const int tiff = placeFile("p.tif", RasterFixtureTiff(4, 3, 1, 0, 72));
  ASSERT_TRUE(picistif(tiff));
  // A header, a bounding box and an end are enough to be recognised as EPS; there is no preview
  // and no drawing.
  const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 10\n%%EOF\n";
  const int epsPicture = placeFile("p.eps", std::vector<uint8_t>(eps.begin(), eps.end()));
  ASSERT_TRUE(piciseps(epsPicture));
  ASSERT_GE(epsPicture, 0);
  // Makes a paint showing the picture, because the queries below take a paint index and not a
  // picture number.
  const auto placed = [&](int picture) {
    const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
    return painewepsf(mJob, 0, static_cast<uint16_t>(picture), geometry, 0, kOpaque, Normal,
                      kNoSoftMask, 0, 0);
  };
  EXPECT_EQ(paiisscieps(mJob, placed(jobFile)), 3);
  EXPECT_EQ(paiisscieps(mJob, placed(tiff)), 0);
  EXPECT_EQ(paiisscieps(mJob, placed(epsPicture)), 2);

  arttyp* record = artGetRecord(mJob, jobFile - kJobPictureBase);
  ASSERT_NE(record, nullptr);
  struct Case {
    // These slots go into the record of the job file even where the case asks about the TIFF or
    // the EPS, so those two are refused for their kind alone.
    std::vector<int> slots;  // job slots the file's separations show, in use
    int picture;
    bool flag;
    int expected;
  };
  // The answer is the slot plus one, so slot 5 gives 6 and 0 is left to mean no single separation.
  const Case cases[] = {
      {{2, 5}, jobFile, true, 0},  // more than one
      {{5}, jobFile, true, 6},     {{5}, jobFile, false, 0}, {{}, jobFile, true, 0},
      {{5}, tiff, true, 0},        // not a job file
      {{5}, epsPicture, true, 0},
  };
  for (const Case& c : cases) {
    // Clearing both arrays keeps the slots of the previous case from counting in this one.
    record->separationMapping.fill(-1);
    record->separationUsage.fill(0);
    for (size_t i = 0; i < c.slots.size(); ++i) {
      record->separationMapping[i] = c.slots[i];
      record->separationUsage[i] = 1;
    }
    EXPECT_EQ(paintGetSeparationForPlacedPicture(mJob, c.picture, c.flag), c.expected)
        << &c - cases;
  }
  // The job file now shows slot 5 only.
  EXPECT_TRUE(paintSeparationIsUsed(mJob, placed(jobFile), 5));
  EXPECT_FALSE(paintSeparationIsUsed(mJob, placed(jobFile), 2));
}

// A placed job file whose colour management differs from the job's is
// reported when its header is read: once, however often it is placed.
TEST_F(PlacedJobFileTest, DifferentColourManagementIsReportedOnce) {
  if (!mJob->colorSyncData) mJob->colorSyncData = new JobColorSyncData();
  JobColorSyncData& job = *mJob->colorSyncData;
  // This name is the job's side of the comparison; the placed files bring theirs in a block of
  // their own.
  job.mManager.GetProfileWithIdentifier(TivaneCore::kProfileWorkingSpace)->SetName("Coated Press");
  struct Case {
    const char* name;
    bool jobManaged;
    bool pictureManaged;
    const char* profile;
    bool stopOnDifference;  // unattended run that stops on a difference
    int severity;           // 0: nothing said
  };
  // The profile names count only when both sides are managed: with both off, different names say
  // nothing, and with one side off, equal names do not prevent the message.
  const Case cases[] = {
      {"managed picture, unmanaged job", false, true, "Coated Press", false, 2},
      {"both unmanaged", false, false, "Other", false, 0},
      {"both managed, same profile", true, true, "Coated Press", false, 0},
      {"both managed, other profile", true, true, "Uncoated", false, 2},
      {"unmanaged picture, managed job", true, false, "Coated Press", false, 2},
      {"unattended and stopping", false, true, "Coated Press", true, 4},
  };
  // Both settings are global to the program, so their values are kept here and put back after the
  // loop.
  const int queue = artque;
  const int stop = colsyngui::msVordoStopDifferentWS;
  int file = 0;
  for (const Case& c : cases) {
    job.mColorManagementOn = c.jobManaged ? 1 : 0;
    artque = c.stopOnDifference ? 1 : 0;
    colsyngui::msVordoStopDifferentWS = c.stopOnDifference ? 1 : 0;
    Bytes profile;
    // The block holds the managed flag as one byte, followed by the profile name.
    profile.u8(c.pictureManaged ? 1 : 0).text(c.profile);
    Bytes blocks;
    blocks.block(27, profile);
    // Each case needs a file name of its own: a path already placed is found in the table and its
    // header is not read again.
    const std::string name = "cm" + std::to_string(file++) + ".job";
    TestJobFile::WriteBytes(Path(name.c_str()), PlacedJobBytes(30, 20, blocks).data());
    mMessages.Clear();
    EXPECT_GE(Place(Path(name.c_str())), 0) << c.name;
    // The second placement finds the record of the first, so the count checked below must still be
    // one message.
    EXPECT_GE(Place(Path(name.c_str())), 0) << c.name;
    const std::vector<std::string> texts = mMessages.Texts();
    if (c.severity == 0) {
      EXPECT_TRUE(texts.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(texts.size(), 1u) << c.name;
    EXPECT_NE(texts[0].find("PROFILES DIFFERENT"), std::string::npos) << c.name << texts[0];
    // The severity is 2 for an ordinary report and rises to 4 when the unattended run is set to
    // stop on a difference.
    EXPECT_EQ(static_cast<int>(mMessages.Records()[0].severity), c.severity) << c.name;
  }
  artque = queue;
  colsyngui::msVordoStopDifferentWS = stop;
}

}  // namespace
