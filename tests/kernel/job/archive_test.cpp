// The archive of a job: entries without duplicates or fonts, selection by
// kind, block 24 in both character sets, damaged blocks, the picture kinds
// by file signature, the job file round trip and the revert event; and the
// file selector's output names kept unique in the job's picture archive.
#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/job/archive.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_record.h>
#include <kernel/separation/color_sync.h>

#include "kernel/picture/picture_tables_p.h"

#include <genlib/event.h>
#include <objectdb/objectdb.h>
#include <sysio/output_set.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using TestJobFile::JobFixture;
using TestJobFile::ReadBytes;
using TestJobFile::WriteBytes;

QorSys::filref ArchiveRef(const std::filesystem::path& path) {
  QorSys::filref ref;
  QorSys::filrefnew(&ref, path.c_str());
  return ref;
}

class ArchiveTest : public JobFixture {
 protected:
  void TearDown() override {
    filsavall = mSavedFilsavall;
    JobFixture::TearDown();
  }

  // Writes the archive as block 24 content of `version` and gives the bytes.
  std::vector<uint8_t> BlockBytes(const Archive& archive, int version) {
    const auto path = Path("block24.bin");
    QorSys::fil file;
    EXPECT_EQ(QorSys::saveFile(&file, nullptr, QorSys::FileSpec(path), 0), 0);
    archive.writeTo(&file, version);
    EXPECT_EQ(file.Close(), 0);
    return ReadBytes(path);
  }

  // Reads block 24 content of `version` into `archive`; false when the read
  // ended in a file error (a block cut short).
  bool ReadBlock(Archive& archive, const std::vector<uint8_t>& bytes, int version) {
    const auto path = Path("read24.bin");
    WriteBytes(path, bytes);
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_EQ(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    bool ok = true;
    try {
      archive.readFrom(&file, version);
    } catch (const QorSys::FileError&) {
      ok = false;
    }
    file.Close();
    return ok;
  }

  int mSavedFilsavall = filsavall;
};

TEST_F(ArchiveTest, AddKeepsOneEntryPerFileAndRefusesFontsAndEmptyReferences) {
  Archive archive;
  const QorSys::filref ref = ArchiveRef(Path("pic.tif"));
  EXPECT_TRUE(archive.addFile(ref, ArchiveFile::ARCHIVE_TIFF));
  EXPECT_FALSE(archive.addFile(ref, ArchiveFile::ARCHIVE_PICTURE)) << "a duplicate";
  EXPECT_FALSE(archive.addFile(ArchiveRef(Path("f.ttf")), ArchiveFile::ARCHIVE_FONT));
  EXPECT_FALSE(archive.addFile(ArchiveRef(Path("g.otf")), ArchiveFile::ARCHIVE_FONT | 0x4));
  EXPECT_FALSE(archive.addFile(QorSys::filref(), ArchiveFile::ARCHIVE_OTHER));
  ASSERT_EQ(archive.getFileCount(), 1);
  EXPECT_STREQ(archive.getFileAt(0)->getName(), "pic.tif") << "named after the file";
  EXPECT_EQ(archive.getFileAt(0)->getType(), ArchiveFile::ARCHIVE_TIFF);
  EXPECT_FALSE(archive.removeFile(ArchiveRef(Path("other.tif"))));
  EXPECT_TRUE(archive.removeFile(ref));
  EXPECT_EQ(archive.getFileCount(), 0);
}

TEST_F(ArchiveTest, SelectionByKindSharesTheLowBits) {
  Archive all;
  const struct {
    const char* name;
    int type;
  } entries[] = {{"a.tif", ArchiveFile::ARCHIVE_TIFF},    {"b.pdf", ArchiveFile::ARCHIVE_PDF},
                 {"c.eps", ArchiveFile::ARCHIVE_EPS},     {"d.job", ArchiveFile::ARCHIVE_TIVANE},
                 {"e.jpg", ArchiveFile::ARCHIVE_PICTURE}, {"f.pdf", ArchiveFile::ARCHIVE_IMPORTED_PDF}};
  for (const auto& e : entries) ASSERT_TRUE(all.addFile(ArchiveRef(Path(e.name)), e.type));
  const struct {
    int flags;
    std::vector<std::string> names;
  } cases[] = {
      {ArchiveFile::ARCHIVE_PICTURE, {"a.tif", "e.jpg"}},
      {ArchiveFile::ARCHIVE_OTHER, {"b.pdf", "c.eps", "f.pdf"}},
      {ArchiveFile::ARCHIVE_IMPORTED, {"f.pdf"}},
      {ArchiveFile::ALL, {"a.tif", "b.pdf", "c.eps", "d.job", "e.jpg", "f.pdf"}},
  };
  for (const auto& c : cases) {
    const Archive picked(&all, c.flags);
    std::vector<std::string> names;
    for (int i = 0; i < picked.getFileCount(); ++i) names.emplace_back(picked.getFileAt(i)->getName());
    EXPECT_EQ(names, c.names) << std::hex << c.flags;
  }
}

TEST_F(ArchiveTest, BlockBytesByVersionAndPathSwitch) {
  const std::filesystem::path path = Path("caf\xC3\xA9.tif");
  const std::string full = path.string();
  std::string fullPlatform = full.substr(0, full.size() - 6) + "\xE9.tif";
  const struct {
    int version;
    int filsavallValue;
    std::string first;
  } cases[] = {
      {18, 0, "caf\xE9.tif"},
      {20, 0, "caf\xC3\xA9.tif"},
      {18, 1, fullPlatform},
      {20, 1, full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " filsavall " << c.filsavallValue);
    filsavall = c.filsavallValue;
    Archive archive;
    ASSERT_TRUE(archive.addFile(ArchiveRef(path), ArchiveFile::ARCHIVE_TIFF));
    TestSupport::Bytes expected;
    expected.i32(1).text(c.first).i32(ArchiveFile::ARCHIVE_TIFF).text("caf\xC3\xA9.tif");
    EXPECT_EQ(BlockBytes(archive, c.version), expected.data());

    Archive back;
    ASSERT_TRUE(ReadBlock(back, expected.data(), c.version));
    ASSERT_EQ(back.getFileCount(), 1);
    EXPECT_STREQ(back.getFileAt(0)->getName(), "caf\xC3\xA9.tif");
    EXPECT_EQ(back.getFileAt(0)->getType(), ArchiveFile::ARCHIVE_TIFF);
    // A bare name becomes a reference in the current folder, a path itself.
    EXPECT_EQ(back.getFileAt(0)->getRef().getNameAsUtf8(), "caf\xC3\xA9.tif");
    if (c.filsavallValue != 0) {
      EXPECT_EQ(back.getFileAt(0)->getRef(), ArchiveRef(path));
    }
  }
}

TEST_F(ArchiveTest, DamagedBlocksEndAtTheBlockAndKeepWhatWasRead) {
  auto entry = [](TestSupport::Bytes& b, const std::string& name, int type) {
    b.text("/x/" + name).i32(type).text(name);
  };
  TestSupport::Bytes huge;  // a count far beyond the entries there
  huge.i32(0x7FFFFFFF);
  entry(huge, "one.tif", 4);
  entry(huge, "two.tif", 4);
  TestSupport::Bytes negative;
  negative.i32(-5);
  entry(negative, "no.tif", 4);
  TestSupport::Bytes dropped;  // a duplicate and a font are dropped
  dropped.i32(3);
  entry(dropped, "a.tif", 4);
  entry(dropped, "a.tif", 8);
  entry(dropped, "f.ttf", 0x10);
  TestSupport::Bytes cut;  // the second entry ends inside its type
  cut.i32(2);
  entry(cut, "one.tif", 4);
  cut.text("/x/two.tif").u8(0);
  TestSupport::Bytes longName;  // a name longer than its field is cut at a character
  longName.i32(1).text("/x/l.tif").i32(4).text(std::string(254, 'n') + "\xC3\xA9" + "tail");
  const struct {
    const char* what;
    const TestSupport::Bytes& bytes;
    bool ok;
    int count;
  } cases[] = {{"huge count", huge, true, 2},    {"negative count", negative, true, 0},
               {"duplicates", dropped, true, 1}, {"cut entry", cut, false, 1},
               {"long name", longName, true, 1}};
  for (const auto& c : cases) {
    Archive archive;
    EXPECT_EQ(ReadBlock(archive, c.bytes.data(), 20), c.ok) << c.what;
    EXPECT_EQ(archive.getFileCount(), c.count) << c.what;
  }
  Archive archive;
  ReadBlock(archive, longName.data(), 20);
  EXPECT_EQ(std::string(archive.getFileAt(0)->getName()), std::string(254, 'n'))
      << "the two-byte character at the cut is dropped whole";
}

TEST_F(ArchiveTest, PictureKindFromTheFirstBytes) {
  const struct {
    const char* name;
    std::string head;
    int kind;
  } cases[] = {{"a.psd", "8BPS....", ArchiveFile::ARCHIVE_TIFF},
               {"b.tif", std::string("II*\0", 4), ArchiveFile::ARCHIVE_TIFF},
               {"c.tif", std::string("MM\0*", 4), ArchiveFile::ARCHIVE_TIFF},
               {"d.eps", "%!PS-Adobe", ArchiveFile::ARCHIVE_EPS},
               {"e.pdf", "%PDF-1.4", ArchiveFile::ARCHIVE_PICTURE},
               {"f.bin", "I", ArchiveFile::ARCHIVE_PICTURE}};
  for (const auto& c : cases) {
    WriteBytes(Path(c.name), std::vector<uint8_t>(c.head.begin(), c.head.end()));
    EXPECT_EQ(ArchivePictureKind(ArchiveRef(Path(c.name))), c.kind) << c.name;
  }
  EXPECT_EQ(ArchivePictureKind(ArchiveRef(Path("missing.tif"))), ArchiveFile::ARCHIVE_PICTURE);
}

TEST_F(ArchiveTest, JobFileKeepsItsArchiveAndRevertEmptiesIt) {
  ASSERT_NE(mJob->archive, nullptr);
  filsavall = 1;
  ASSERT_TRUE(mJob->archive->addFile(ArchiveRef(Path("imported.pdf")),
                                     ArchiveFile::ARCHIVE_IMPORTED_PDF));
  SaveTivaneFileOptions options;
  ASSERT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(Path("a.job")), nullptr, options, nullptr), 0);
  jobstr* reopened = jobnew(false);
  ASSERT_NE(reopened, nullptr);
  ReadOptions open;
  ASSERT_EQ(filstr::OpenFile(reopened, QorSys::FileSpec(Path("a.job")), open, nullptr), 0);
  ASSERT_EQ(reopened->archive->getFileCount(), 1);
  EXPECT_EQ(reopened->archive->getFileAt(0)->getRef(), ArchiveRef(Path("imported.pdf")));
  EXPECT_EQ(reopened->archive->getFileAt(0)->getType(), ArchiveFile::ARCHIVE_IMPORTED_PDF);

  // The archive of the job collects the job file and what was read.
  const Archive collected(reopened);
  ASSERT_EQ(collected.getFileCount(), 2);
  EXPECT_EQ(collected.getFileAt(0)->getType(), ArchiveFile::ARCHIVE_TIVANE);
  EXPECT_EQ(collected.getFileAt(0)->getRef(), ArchiveRef(Path("a.job")));

  QorGen::EventController::Instance().Send(QorGen::Event(kJobEventReverted, reopened));
  ASSERT_NE(reopened->archive, nullptr);
  EXPECT_EQ(reopened->archive->getFileCount(), 0);
}

TEST_F(ArchiveTest, PlacedPicturesAndJobFilesByKind) {
  jobstr* placed = jobnew(false);
  SaveTivaneFileOptions options;
  ASSERT_EQ(dosaveas(placed, 1, QorSys::FileSpec(Path("placed.job")), nullptr, options, nullptr),
            0);
  QorDB::Layer* layer = laynew(mJob, "Art", 0, nullptr);
  const struct {
    PictureKind kind;
    const char* name;
    bool deleted;
  } pictures[] = {{PictureKind::kRaster, "pic.tif", false},
                  {PictureKind::kPdf, "doc.pdf", false},
                  {PictureKind::kJob, "placed.job", false},
                  {PictureKind::kEps, "gone.eps", true}};
  for (const auto& p : pictures) {
    auto record = std::make_unique<picturetyp>();
    record->fileRef = ArchiveRef(Path(p.name));
    const int picture = AddPictureRecord(mJob, p.kind, std::move(record));
    ASSERT_GE(picture, 0);
    const uint16_t paint = painewrec(mJob, kPaintPlaced, 0, 0, 0, static_cast<uint16_t>(picture),
                                     0, 0, 0, 0, 0, 0, 0, 0, kOpaque, Normal, kNoSoftMask, 0, false);
    QorDB::Path* path = QorDB::rec2pat(0, 0, 10, 10);
    path->setPaint(paint);
    path->setProperties(QorDB::kPropDeleted, p.deleted);
    QorDB::objins(layer, path);
  }
  auto kinds = [](const Archive& archive) {
    std::vector<std::pair<std::string, int>> out;
    for (int i = 0; i < archive.getFileCount(); ++i) {
      out.emplace_back(archive.getFileAt(i)->getName(), archive.getFileAt(i)->getType());
    }
    return out;
  };
  using Kinds = std::vector<std::pair<std::string, int>>;
  // Each kind of placed file by its kind (the job file is read into a child
  // whose files join); the deleted object's picture is left out.
  EXPECT_EQ(kinds(Archive(mJob)), (Kinds{{"pic.tif", ArchiveFile::ARCHIVE_TIFF},
                                         {"doc.pdf", ArchiveFile::ARCHIVE_PDF},
                                         {"placed.job", ArchiveFile::ARCHIVE_TIVANE}}));
  EXPECT_EQ(kinds(Archive(mJob, ArchiveFile::ARCHIVE_PICTURE, 0x20000, 0)),
            (Kinds{{"pic.tif", ArchiveFile::ARCHIVE_TIFF}, {"doc.pdf", ArchiveFile::ARCHIVE_PDF}}))
      << "placed job files only with their kind asked for";
}

// Asked for colour profiles, the archive takes the profile files of the
// job's colour management, the working space first; slots without a file
// add nothing.
TEST_F(ArchiveTest, ColourProfilesOfTheJobWorkingSpaceFirst) {
  if (!mJob->colorSyncData) mJob->colorSyncData = new JobColorSyncData();
  TivaneCore::ColorSyncManager& manager = mJob->colorSyncData->mManager;
  const struct {
    uint32_t slot;
    const char* name;
  } files[] = {{TivaneCore::kProfilePress, "press.icc"},
               {TivaneCore::kProfileRGBSource, "rgb.icc"},
               {TivaneCore::kProfileWorkingSpace, "working.icc"}};
  for (const auto& f : files) {
    std::ofstream(Path(f.name)) << "icc";
    manager.GetProfileWithIdentifier(f.slot)->SetFileRef(ArchiveRef(Path(f.name)));
  }
  const Archive archive(mJob, ArchiveFile::ARCHIVE_COLOUR_PROFILE, 0x20000, 0);
  std::vector<std::string> names;
  for (int i = 0; i < archive.getFileCount(); ++i) {
    EXPECT_EQ(archive.getFileAt(i)->getType(), ArchiveFile::ARCHIVE_COLOUR_PROFILE);
    names.emplace_back(archive.getFileAt(i)->getName());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"working.icc", "rgb.icc", "press.icc"}));
  EXPECT_EQ(Archive(mJob, ArchiveFile::ARCHIVE_PICTURE, 0x20000, 0).getFileCount(), 0);
}

// A selector the test can build and probe.
class ArchiveTestSelector : public FileSelector {
 public:
  using FileSelector::resizeResultName;
  void SetResultName(const std::string& name) { mResultName = name; }
};

class FileSelectorTest : public JobFixture {
 protected:
  // Makes the next file, closes it and gives its name ("" on failure).
  std::string Next(int* result = nullptr) {
    QorSys::filref unused;
    const int r = mSelector.newFile(unused);
    if (result) *result = r;
    if (r != FileSelector::cNoError) return "";
    QorSys::fil file;
    mSelector.getFile(&file);
    QorSys::filref made;
    QorSys::filrefnew(&made, &file);
    EXPECT_EQ(file.Close(), 0);
    return made.getNameAsUtf8();
  }
  void Start(const char* base) {
    mSelector.startNewActivity(mJob);
    mSelector.setFolderName(mFolder.string());
    mSelector.setBaseFileName(base);
  }

  ArchiveTestSelector mSelector;
};

TEST_F(FileSelectorTest, NamesCountUpAndSkipTheArchiveAndReuseADeletedNumber) {
  Start("label");
  EXPECT_EQ(Next(), "label_1.tif");
  EXPECT_EQ(Next(), "label_2.tif");
  EXPECT_TRUE(std::filesystem::exists(Path("label_2.tif")));
  // Forgetting the last file, once it is gone, gives its number out again.
  std::filesystem::remove(Path("label_2.tif"));
  mSelector.deleteFile(ArchiveRef(Path("label_2.tif")), false);
  EXPECT_EQ(Next(), "label_2.tif");
  // With the check, a file that still exists keeps its number taken.
  mSelector.deleteFile(ArchiveRef(Path("label_2.tif")), true);
  EXPECT_EQ(Next(), "label_3.tif");
  // A file that is not the last one changes nothing.
  mSelector.deleteFile(ArchiveRef(Path("label_1.tif")), false);
  EXPECT_EQ(Next(), "label_4.tif");
  // A file someone else put under the next name is passed over.
  std::ofstream(Path("label_5.tif")) << "another's";
  EXPECT_EQ(Next(), "label_6.tif");
  std::string kept;
  std::getline(std::ifstream(Path("label_5.tif")), kept);
  EXPECT_EQ(kept, "another's");

  // A first name already in the job's archive is skipped by counting on.
  ASSERT_TRUE(mJob->archive->addFile(ArchiveRef(Path("tag_1.tif")), ArchiveFile::ARCHIVE_TIFF));
  ASSERT_TRUE(mJob->archive->addFile(ArchiveRef(Path("tag_2.tif")), ArchiveFile::ARCHIVE_TIFF));
  jobstr* other = jobnew(false);  // another job starts the activity again
  mSelector.startNewActivity(other);
  mSelector.startNewActivity(mJob);
  mSelector.setFolderName(mFolder.string());
  mSelector.setBaseFileName("tag");
  EXPECT_EQ(Next(), "tag_3.tif");
  EXPECT_EQ(Next(), "tag_4.tif");
}

TEST_F(FileSelectorTest, PageNumbersJpegAndTheMissingFolder) {
  Start("art");
  mSelector.setPageNumber("2");
  EXPECT_EQ(Next(), "art_p2_1.tif");
  EXPECT_EQ(Next(), "art_p2_2.tif");
  mSelector.setImageTypeIsJpeg(true);
  EXPECT_EQ(mSelector.GetResultName(), "art_p2_2.jpg");
  mSelector.setImageTypeIsJpeg(false);
  EXPECT_EQ(mSelector.GetResultName(), "art_p2_2.tif");

  Start("pic");
  mSelector.setImageTypeIsJpeg(true);
  EXPECT_EQ(Next(), "pic_1.jpg");

  // Without a folder the base selector cannot ask the user: an I/O error.
  mSelector.startNewActivity(mJob);
  mSelector.setBaseFileName("lost");
  int result = 0;
  EXPECT_EQ(Next(&result), "");
  EXPECT_EQ(result, FileSelector::cIoError);
}

TEST_F(FileSelectorTest, TemporaryFilesAreDeletedTogether) {
  mSelector.startNewActivity(mJob);
  mSelector.setUseTempFiles(true);
  std::vector<std::filesystem::path> made;
  for (int i = 0; i < 3; ++i) {
    QorSys::filref unused;
    ASSERT_EQ(mSelector.newFile(unused), FileSelector::cNoError);
    QorSys::fil file;
    mSelector.getFile(&file);
    QorSys::filref ref;
    QorSys::filrefnew(&ref, &file);
    file.Close();
    made.emplace_back(ref.getFullPathAsUtf8());
  }
  EXPECT_NE(made[0], made[1]);
  for (const auto& p : made) EXPECT_TRUE(std::filesystem::exists(p)) << p;
  mSelector.RemoveTempFiles();
  for (const auto& p : made) EXPECT_FALSE(std::filesystem::exists(p)) << p;
}

// While an output set holds the new files, their names are taken although
// no file is there yet; the replaced files of an earlier series are given
// out again, and those not given out again are the series' rest only.
TEST_F(FileSelectorTest, NamesReadThroughTheOutputSetAndReplaceAnEarlierSeries) {
  const auto text = [&](const char* name) {
    std::string line;
    std::getline(std::ifstream(Path(name)), line);
    return line;
  };
  for (const char* name : {"label_1.tif", "label_2.tif", "label_3.tif", "label_9.tif", "x_1.tif"}) {
    std::ofstream(Path(name)) << "earlier " << name;
  }
  {
    QorSys::OutputSet set(mFolder.string());
    mSelector.setReplacedFiles(
        {Path("label_1.tif"), Path("label_2.tif"), Path("label_3.tif"), Path("x_1.tif")});
    Start("label");
    EXPECT_EQ(Next(), "label_1.tif");
    EXPECT_EQ(Next(), "label_2.tif");
    // The earlier file stays until the set commits.
    EXPECT_EQ(text("label_1.tif"), "earlier label_1.tif");
    EXPECT_EQ(mSelector.UnusedReplacedFiles(), std::vector<std::string>{Path("label_3.tif")});
    mSelector.setReplacedFiles({});
    // A file not replaced is passed over.
    EXPECT_EQ(Next(), "label_4.tif");
    set.Discard();
  }
  for (const char* name : {"label_1.tif", "label_2.tif", "label_3.tif"}) {
    EXPECT_EQ(text(name), std::string("earlier ") + name);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("label_4.tif")));

  // A new activity counts on past the names the set holds.
  {
    QorSys::OutputSet set(mFolder.string());
    Start("fresh");
    EXPECT_EQ(Next(), "fresh_1.tif");
    EXPECT_FALSE(std::filesystem::exists(Path("fresh_1.tif")));
    jobstr* other = jobnew(false);
    mSelector.startNewActivity(other);
    mSelector.setFolderName(mFolder.string());
    mSelector.setBaseFileName("fresh");
    EXPECT_EQ(Next(), "fresh_2.tif");
    EXPECT_TRUE(set.Commit()) << set.Error();
  }
  EXPECT_TRUE(std::filesystem::exists(Path("fresh_1.tif")));
  EXPECT_TRUE(std::filesystem::exists(Path("fresh_2.tif")));
}

TEST_F(FileSelectorTest, CutsNeverSplitACharacter) {
  const struct {
    std::string name;
    int length;
    std::string expected;
  } cases[] = {
      {"abcdef", 4, "abcd"},
      {"ab\xC3\xA9" "cd", 3, "ab\xC3\xA9"},                   // é is one code unit
      {"ab\xF0\x9F\x98\x80" "cd", 3, "ab"},                   // a pair is dropped whole
      {"ab\xF0\x9F\x98\x80" "cd", 4, "ab\xF0\x9F\x98\x80"},
      {"short", 10, "short"},
  };
  for (const auto& c : cases) {
    mSelector.SetResultName(c.name);
    mSelector.resizeResultName(c.length);
    EXPECT_EQ(mSelector.GetResultName(), c.expected) << c.name << " " << c.length;
  }
}

}  // namespace
