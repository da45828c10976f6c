// Picture records in the job file: the bytes written for each target
// version, back-references, the reading of old and damaged records, and the
// search of picRead for a file that is not where the record names it.

#include "kernel/picture/picture_kinds_p.h"
#include "kernel/picture/picture_references_p.h"
#include "kernel/picture/picture_tables_p.h"

#include <kernel/job/file_selector.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/startup.h>
#include <kernel/picture/pdf_pictures.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_records_services.h>
#include <kernel/picture/picture_search.h>
#include <kernel/picture/picture_types.h>
#include <kernel/picture/raster_pictures.h>

#include <appcore/color_profile.h>
#include <genlib/message.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <sysio/filref.h>

#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Counts the questions for missing pictures; never finds one.
class PictureRecordsSelector : public FileSelector {
 public:
  // Returns -1 as the answer of a user who chose nothing and leaves the reference as it is, so a
  // read pass has to go on with the picture missing.
  int BrowseForPicture(jobstr*, const std::string&, QorSys::filref&) override {
    ++mAsked;
    return -1;
  }
  // Registers the selector for the whole process and also returns it, so a test can read the count
  // afterwards. TearDown takes it out again.
  static std::shared_ptr<PictureRecordsSelector> Install() {
    auto selector = std::make_shared<PictureRecordsSelector>();
    SetFileSelector(selector);
    return selector;
  }
  static void Remove() { SetFileSelector(nullptr); }
  int mAsked = 0;
};

// Gives each test a new job and two folders, one for the job file that is written and one for the
// job file that is read. As they differ, a picture beside the written job is not beside the read
// one unless the test moves it there. The fixture also collects messages and puts the process-wide
// picture settings back afterwards.
class PictureRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    // The process number keeps test processes that run side by side out of each other's folders.
    mFolder = std::filesystem::temp_directory_path() /
              ("picture_records_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder / "write");
    std::filesystem::create_directories(mFolder / "read");
    mPrevious = QorGen::SetMessageSink(&mMessages);
    mArtque = artque;
  }
  // The search settings, the list of missing pictures and the selector outlive a test, so each is
  // reset here or it would change what the next test finds. The loop closes whatever jobs are
  // still open, including those that a test made besides mJob.
  void TearDown() override {
    artque = mArtque;
    PictureRecordsSelector::Remove();
    ClearImageReplacementMapping();
    setPictureRootFolderList({});
    SetPictureRootFolder(nullptr);
    setPictureFileMapping(nullptr);
    ClearMissingPictures();
    // The sink is a member of the fixture, so it must be unhooked before the fixture is destroyed.
    QorGen::SetMessageSink(mPrevious);
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    std::filesystem::remove_all(mFolder);
  }
  static QorSys::filref Ref(const std::filesystem::path& path) {
    QorSys::filref ref;
    ref.SetPath(path.string());
    return ref;
  }
  // Writes a minimal EPS file with a bounding box of 72 by 36, makes the folders it needs and
  // returns the path, so the call can stand inside an expression.
  std::filesystem::path Eps(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n%%EOF\n";
    return path;
  }
  // Writes records through a write pass into write/job.job: its bytes.
  std::vector<uint8_t> WriteRecords(bool older, int version,
                                    const std::function<void(QorSys::fil*)>& write) {
    const std::filesystem::path path = mFolder / "write" / "job.job";
    {
      QorSys::fil file;
      EXPECT_EQ(QorSys::filsav(&file, nullptr, Ref(path), QorSys::kFileTypeJob), 0);
      // picwriini and picwriexi enclose a write pass. Back-references count the references written
      // within it, so all records of one pass must go through a single callback.
      picwriini(&file, older ? 1 : 0, 0, version);
      write(&file);
      picwriexi();
      // The file has to be closed before the stream below reads it, or bytes still buffered could
      // be absent from the result.
      EXPECT_EQ(file.Close(), 0);
    }
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // Reads records from `bytes` stored as read/job.job in a read pass.
  void ReadRecords(const std::vector<uint8_t>& bytes, int version,
                   const std::function<void(QorSys::fil*)>& read) {
    const std::filesystem::path path = mFolder / "read" / "job.job";
    // The stream is a temporary, destroyed at the end of the statement. That flushes and closes
    // the file before filope opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    QorSys::fil file;
    // A failed ASSERT leaves only this function, not the test that called it. The callback is then
    // never run, which is why callers start from values that fail their own checks.
    ASSERT_EQ(QorSys::filope(&file, nullptr, Ref(path)), 0);
    picreaini(&file, version, ReadOptions{});
    read(&file);
    picreaexi();
  }
  // One record of `stored` written at version 20 and read back.
  int RoundTrip(const QorSys::filref& stored, bool interactive = false) {
    // The kind byte 1 and the reference are written by hand rather than with picwri, so the stored
    // path can name a file that no picture in the job has.
    const std::vector<uint8_t> bytes = WriteRecords(false, 20, [&](QorSys::fil* file) {
      QorSys::FilWrite8(file, 1);
      picwriref(file, stored, false, 20);
    });
    // No picture number is negative, so -100 fails the callers' checks if the record is never
    // read.
    int picture = -100;
    ReadRecords(bytes, 20, [&](QorSys::fil* file) { picture = picRead(mJob, file, interactive, nullptr); });
    return picture;
  }
  // Puts a record straight into the table of its kind, without picget. The file named under the
  // test folder need not exist.
  int AddRecord(PictureKind kind, std::unique_ptr<picturetyp> record, const std::string& name) {
    record->fileRef = Ref(mFolder / name);
    return AddPictureRecord(mJob, kind, std::move(record));
  }

  jobstr* mJob = nullptr;
  std::filesystem::path mFolder;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
  int mArtque = 0;
};

TEST_F(PictureRecordsTest, TwoPaintsOfOneFileStoreItOnceAndReadAsOne) {
  const std::filesystem::path eps = Eps(mFolder / "write" / "a.eps");
  const int picture = picget(mJob, Ref(eps), 0, 0, 0);
  ASSERT_GE(picture, 0);
  std::vector<bool> back;
  const std::vector<uint8_t> bytes = WriteRecords(false, 20, [&](QorSys::fil* file) {
    back.push_back(picwri(mJob, file, picture));
    back.push_back(picwri(mJob, file, picture));
  });
  // The result tells whether the reference was written as a back-reference: false for the first
  // paint, which stores it whole, and true for the second.
  EXPECT_EQ(back, (std::vector<bool>{false, true}));
  ASSERT_GT(bytes.size(), 6u);
  // Kind 1, then the 16-bit tag 0, which announces a reference stored whole.
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 0);
  // The second record is three bytes: kind 1 and tag 1, the number of the first reference.
  // References count from 1 because tag 0 is taken.
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 3, bytes.end()), (std::vector<uint8_t>{1, 0, 1}));

  // The stored path leads nowhere after the move, so the read pass has to find the file beside the
  // job file.
  std::filesystem::rename(eps, mFolder / "read" / "a.eps");
  std::vector<int> numbers;
  ReadRecords(bytes, 20, [&](QorSys::fil* file) {
    numbers.push_back(picRead(mJob, file, false, nullptr));
    numbers.push_back(picRead(mJob, file, false, nullptr));
  });
  ASSERT_EQ(numbers.size(), 2u);
  EXPECT_GE(numbers[0], 0);
  EXPECT_EQ(numbers[0], numbers[1]);
  EXPECT_EQ(*picfilref(mJob, numbers[0]), Ref(mFolder / "read" / "a.eps"));
  EXPECT_TRUE(picfound(mJob, numbers[0]));
}

TEST_F(PictureRecordsTest, TargetVersionsDecideWhatIsWritten) {
  const int pdf = AddRecord(PictureKind::kPdf, std::make_unique<QorPDF::pdftyp>(), "a.pdf");
  const int foreign = AddRecord(PictureKind::kForeign, std::make_unique<xfotyp>(), "a.ct");
  ASSERT_GE(pdf, 40000);
  ASSERT_GE(foreign, 30000);
  struct Case {
    const char* what;
    bool older;
    int version;
    std::function<void(QorSys::fil*)> write;
    std::vector<uint8_t> head;  // the first bytes; empty: nothing at all
  };
  // Each target version gets only what it can read. An empty reference takes no bytes in version
  // 14 and the tag FF FF from 15. A PDF leaves nothing at all in 16 and has kind 5 in 17. A
  // foreign raster has kind 2 in 14 and kind 4 in 15. A number that is no picture becomes the
  // single byte 0.
  const std::vector<Case> cases = {
      {"empty reference, v14", true, 14, [](QorSys::fil* f) { picwriref(f, {}, true, 14); }, {}},
      {"empty reference, v15", true, 15, [](QorSys::fil* f) { picwriref(f, {}, true, 15); },
       {0xFF, 0xFF}},
      {"empty reference, current", false, 20, [](QorSys::fil* f) { picwriref(f, {}, false, -1); },
       {0xFF, 0xFF}},
      {"PDF, v16", true, 16, [&](QorSys::fil* f) { picwri(mJob, f, pdf); }, {}},
      {"PDF, v17", true, 17, [&](QorSys::fil* f) { picwri(mJob, f, pdf); }, {5, 0, 0}},
      {"foreign raster, v14", true, 14, [&](QorSys::fil* f) { picwri(mJob, f, foreign); },
       {2, 0, 0}},
      {"foreign raster, v15", true, 15, [&](QorSys::fil* f) { picwri(mJob, f, foreign); },
       {4, 0, 0}},
      {"no picture", false, 20, [&](QorSys::fil* f) { picwri(mJob, f, 65535); }, {0}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = WriteRecords(c.older, c.version, c.write);
    // An empty head asks for no output whatsoever, which a comparison of the first bytes alone
    // could not show.
    if (c.head.empty()) {
      EXPECT_TRUE(bytes.empty()) << c.what;
      continue;
    }
    ASSERT_GE(bytes.size(), c.head.size()) << c.what;
    // Only the first bytes are compared, because the stored reference after them depends on the
    // test folder.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(c.head.size())),
              c.head)
        << c.what;
  }
}

TEST_F(PictureRecordsTest, OldAndDamagedRecordsReadSafely) {
  // Version 8: an old location record instead of the reference; the
  // picture has no file and keeps the stored kind.
  int picture = -100;
  // Kind 1 comes first, then a byte 1, the length 0 0 0 3 and the text abc. The second record is
  // kind 2 followed by a byte 0, with no location. It reads correctly only if the first one was
  // consumed to its exact end.
  ReadRecords({1, 1, 0, 0, 0, 3, 'a', 'b', 'c', 2, 0}, 8, [&](QorSys::fil* file) {
    picture = picRead(mJob, file, false, nullptr);
    EXPECT_EQ(picRead(mJob, file, false, nullptr) >= 10000, true);
    EXPECT_EQ(file->GetErrorCode(), 0);
  });
  // Kind 1 has the numbers below 10000, while the kind 2 record above had to get 10000 or more.
  EXPECT_GE(picture, 0);
  EXPECT_LT(picture, 10000);
  EXPECT_TRUE(picfilref(mJob, picture)->isEmpty());

  // An old location longer than the file.
  ReadRecords({1, 1, 0x7F, 0, 0, 0, 'a'}, 8, [&](QorSys::fil* file) {
    // The length 7F 00 00 00 promises 2130706432 bytes where one is left. The failure shows in the
    // file's error code.
    picRead(mJob, file, false, nullptr);
    EXPECT_EQ(file->GetErrorCode(), QorSys::kFilErrBadRecord);
  });

  // A back-reference beyond the references read is an empty reference.
  ReadRecords({0x00, 0x07}, 20, [&](QorSys::fil* file) {
    QorSys::filref ref = Ref(mFolder / "x");
    QorSys::filref alternative = ref;
    // Both references start out naming a file, so finding them empty proves that the call cleared
    // them. Tag 7 points to nothing, as no reference was read before it.
    picReadRef(file, ref, &alternative);
    EXPECT_TRUE(ref.isEmpty());
    EXPECT_TRUE(alternative.isEmpty());
  });

  // Kind 0 is no picture; an unknown kind cannot be read.
  ReadRecords({0, 9, 0xFF, 0xFF}, 20, [&](QorSys::fil* file) {
    // The byte 0 is the whole record, so the next call starts at the 9. The two results differ so
    // that a caller can tell a paint without a picture from data it cannot interpret.
    EXPECT_EQ(picRead(mJob, file, false, nullptr), kNoPicture);
    EXPECT_EQ(picRead(mJob, file, false, nullptr), kPictureRecordUnreadable);
  });
}

TEST_F(PictureRecordsTest, ReferencesPastTheLastBackReferenceAreWrittenWhole) {
  // One pass past the range of the 16-bit tag. Tag 0 means stored whole and FF FF means empty,
  // which leaves 1 to 65534 for back-references, that is, indexes 0 to 65533.
  constexpr int kCount = 65536;
  std::vector<QorSys::filref> refs;
  refs.reserve(kCount);
  for (int i = 0; i < kCount; ++i) refs.push_back(Ref("/p/" + std::to_string(i)));
  std::vector<bool> back;
  const std::vector<uint8_t> bytes = WriteRecords(false, 20, [&](QorSys::fil* file) {
    for (const QorSys::filref& ref : refs) picwriref(file, ref, false, 20);
    back.push_back(picwriref(file, refs[65533], false, 20));  // tag 65534
    // Index 65534 would need tag 65535, which is FF FF and would be read back as an empty
    // reference.
    back.push_back(picwriref(file, refs[65534], false, 20));  // written whole
    back.push_back(picwriref(file, refs[65535], false, 20));  // written whole
  });
  EXPECT_EQ(back, (std::vector<bool>{true, false, false}));
  ReadRecords(bytes, 20, [&](QorSys::fil* file) {
    QorSys::filref ref;
    // The reader numbers references as it meets them, so all of them must be read in order before
    // a back-reference can be resolved.
    for (int i = 0; i < kCount; ++i) picReadRef(file, ref, nullptr);
    EXPECT_EQ(ref, refs[65535]);
    for (const int i : {65533, 65534, 65535}) {
      picReadRef(file, ref, nullptr);
      EXPECT_EQ(ref, refs[static_cast<size_t>(i)]) << i;
    }
    EXPECT_EQ(file->GetErrorCode(), 0);
  });
}

TEST_F(PictureRecordsTest, TheSearchTriesEachPlaceInTurn) {
  const std::filesystem::path other = mFolder / "other";
  // A folder that does not exist, so a path stored under it can never be found directly and the
  // search has to use the setting under test.
  const std::filesystem::path gone = "/nonexistent-picture-folder/sub";
  struct Case {
    const char* what;
    std::filesystem::path stored;
    std::filesystem::path real;  // where the file is
    std::function<void()> setUp;
  };
  // Each row sets up one place of the search. In the third, only the folder of the replacement
  // counts: y.eps was replaced, yet r2.eps is found next to it. In the fifth, the cleaned name has
  // an underscore for the # and no blank at the end.
  const std::vector<Case> cases = {
      {"where it was", other / "direct.eps", other / "direct.eps", [] {}},
      {"replacement of the reference", gone / "r1.eps", other / "chosen.eps",
       [&] { UpdateImageReplacementMapping({{Ref(gone / "r1.eps"), Ref(other / "chosen.eps")}}); }},
      {"folder of the first replacement", gone / "r2.eps", other / "r2.eps",
       [&] { UpdateImageReplacementMapping({{Ref("/x/y.eps"), Ref(other / "y.eps")}}); }},
      {"beside the job file", gone / "beside.eps", mFolder / "read" / "beside.eps", [] {}},
      {"cleaned name beside the job file", gone / "a#b.eps ", mFolder / "read" / "a_b.eps", [] {}},
      {"root folder list", gone / "listed.eps", other / "deep" / "listed.eps",
       [&] { setPictureRootFolderList({Ref(other / "deep")}); }},
      {"mapping of a drive", "/C:/pics/mapped.eps", other / "pics" / "mapped.eps",
       [&] {
         // The prefix matches although the stored path has a capital C and forward slashes. What
         // is left, pics/mapped.eps, is put after the target. The list is allocated on the heap
         // because it must outlast this function, until TearDown sets null.
         auto* mappings = new std::vector<FileMapping*>{new FileMapping{"c:\\", other.string() + "/"}};
         setPictureFileMapping(mappings);
       }},
      {"mapping of a server", "/srv/share/unc.eps", other / "unc.eps",
       [&] {
         // The server name in backslashes matches the stored /srv/share. Here the target has no
         // slash at its end, unlike the one for the drive.
         auto* mappings = new std::vector<FileMapping*>{new FileMapping{"\\\\srv\\share", other.string()}};
         setPictureFileMapping(mappings);
       }},
      {"picture root folder", gone / "rooted.eps", other / "rooted.eps",
       [&] {
         // This reference dies when the function returns, but the search runs later, so the setter
         // has to take a copy.
         const QorSys::filref root = Ref(other);
         SetPictureRootFolder(&root);
       }},
  };
  for (const Case& c : cases) {
    // Starts afresh for each row, or a folder found or a setting made by an earlier one could find
    // the file for the next. The folder name depends only on the process, so the paths built above
    // remain valid; the file must be made after this, since TearDown deletes the folder.
    TearDown();
    SetUp();
    Eps(c.real);
    c.setUp();
    const int picture = RoundTrip(Ref(c.stored));
    ASSERT_GE(picture, 0) << c.what;
    ASSERT_LT(picture, 10000) << c.what;
    EXPECT_EQ(picfilref(mJob, picture)->getFullPathAsUtf8(), c.real.string()) << c.what;
    EXPECT_TRUE(picfound(mJob, picture)) << c.what;
  }
}

TEST_F(PictureRecordsTest, TheLastFoundFolderServesTheNextRecords) {
  const std::filesystem::path gone = "/nonexistent-picture-folder";
  const std::filesystem::path found = mFolder / "found";
  Eps(found / "one.eps");
  Eps(found / "two.eps");
  setPictureRootFolderList({Ref(found)});
  const std::vector<uint8_t> bytes = WriteRecords(false, 20, [&](QorSys::fil* file) {
    QorSys::FilWrite8(file, 1);
    picwriref(file, Ref(gone / "one.eps"), false, 20);
    QorSys::FilWrite8(file, 1);
    picwriref(file, Ref(gone / "two.eps"), false, 20);
  });
  ReadRecords(bytes, 20, [&](QorSys::fil* file) {
    EXPECT_GE(picRead(mJob, file, false, nullptr), 0);
    // With the list emptied between the two reads, two.eps can be found only through the folder
    // remembered from one.eps in the same pass.
    setPictureRootFolderList({});
    const int second = picRead(mJob, file, false, nullptr);
    ASSERT_GE(second, 0);
    EXPECT_EQ(*picfilref(mJob, second), Ref(found / "two.eps"));
    EXPECT_TRUE(picfound(mJob, second));
  });
}

TEST_F(PictureRecordsTest, AMissingFileOfTenPaintsIsSearchedAndListedOnce) {
  const std::shared_ptr<PictureRecordsSelector> selector = PictureRecordsSelector::Install();
  const QorSys::filref missing = Ref("/nonexistent-picture-folder/lost.eps");
  const std::vector<uint8_t> bytes = WriteRecords(false, 20, [&](QorSys::fil* file) {
    // The first turn stores the reference whole and the other nine store back-references to it.
    for (int i = 0; i < 10; ++i) {
      QorSys::FilWrite8(file, 1);
      picwriref(file, missing, false, 20);
    }
  });
  std::vector<int> numbers;
  ReadRecords(bytes, 20, [&](QorSys::fil* file) {
    // Interactive, so a file found nowhere is asked for through the selector.
    for (int i = 0; i < 10; ++i) numbers.push_back(picRead(mJob, file, true, nullptr));
  });
  EXPECT_EQ(selector->mAsked, 1);
  EXPECT_EQ(picmiscou(), 1);
  EXPECT_EQ(mMessages.Records().size(), 1u);
  ASSERT_EQ(numbers.size(), 10u);
  EXPECT_GE(numbers[0], 0);
  // All ten paints share one picture. It has a valid number and keeps the stored reference,
  // although picfound says that its file is missing.
  for (const int n : numbers) EXPECT_EQ(n, numbers[0]);
  EXPECT_FALSE(picfound(mJob, numbers[0]));
  EXPECT_EQ(*picfilref(mJob, numbers[0]), missing);

  std::vector<QorSys::filref> listed;
  GetMissingPictures(listed);
  EXPECT_EQ(listed, std::vector<QorSys::filref>{missing});
  // Fetching the list also empties it, so the same file is not reported twice.
  GetMissingPictures(listed);
  EXPECT_TRUE(listed.empty());
}

TEST_F(PictureRecordsTest, TheProfileFieldIsCheckedOnlyWithAProfileSet) {
  artque = 1;
  TivaneCore::ColorProfileSet* profiles = mJob->colorProfiles;
  // The job has no profile set just for this read, and the field holds 3. Without a set there is
  // nothing to check it against, so no message may appear. The pointer is put back before TearDown
  // closes the job.
  mJob->colorProfiles = nullptr;
  ReadRecords({0x00, 0x03}, 20, [&](QorSys::fil* file) { picreacolsyn(mJob, file, 0); });
  mJob->colorProfiles = profiles;
  EXPECT_TRUE(mMessages.Records().empty());
}

// Stored previews: the picture's reduced preview as a thumbnail, read back
// into the picture that reads it (white pixels transparent); the unknown
// picture and one without a preview store two zeros; previews of older
// writers (a count of 0 with the other not) still read, and counts that
// cannot be right make the record unreadable without damaging the file.
TEST_F(PictureRecordsTest, StoredPreviewsGoThroughTheThumbnailRecord) {
  // One picture provides the preview, one receives it, and one stays without.
  const int written = AddRecord(PictureKind::kRaster, std::make_unique<tfftyp>(), "w.tif");
  const int read = AddRecord(PictureKind::kRaster, std::make_unique<tfftyp>(), "r.tif");
  const int bare = AddRecord(PictureKind::kRaster, std::make_unique<tfftyp>(), "b.tif");
  ASSERT_GE(bare, 0);
  QorSys::drapix* reduced = QorSys::drapixall(2, 3);
  ASSERT_NE(reduced, nullptr);
  // Six pixels of four bytes, each with its own values: pixel 4 holds 0, 40, 41, 42. A swapped
  // channel or a shifted row would show.
  for (int i = 0; i < 6; ++i) {
    uint8_t* p = reduced->GetPixels() + i * 4;
    p[0] = 0;
    p[1] = static_cast<uint8_t>(10 * i);
    p[2] = static_cast<uint8_t>(10 * i + 1);
    p[3] = static_cast<uint8_t>(10 * i + 2);
  }
  std::fill_n(reduced->GetPixels() + 5 * 4, 4, uint8_t{255});  // white
  // The test uses this buffer again in the comparison below, so the record must keep the pixmap it
  // is given and not replace it meanwhile.
  picGetRecord(mJob, written)->SetReducedPreview(reduced);

  const std::vector<uint8_t> bytes = WriteRecords(false, 20, [&](QorSys::fil* file) {
    picPreviewWrite(mJob, file, written);
    picPreviewWrite(mJob, file, bare);
    picPreviewWrite(mJob, file, kNoPicture);
  });
  // Two 4-byte counts and 2 x 3 pixels of three bytes make 8 + 18. The other two pictures store
  // just their counts, 8 bytes each.
  ASSERT_EQ(bytes.size(), 8u + 18u + 8u + 8u);
  // Rows and columns are stored with the high byte first. The pixel data then starts with 0, 1, 2,
  // the colours of pixel 0; its leading byte is not stored.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 11),
            (std::vector<uint8_t>{0, 0, 0, 2, 0, 0, 0, 3, 0, 1, 2}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 26, bytes.end()), std::vector<uint8_t>(16, 0));

  ReadRecords(bytes, 20, [&](QorSys::fil* file) {
    EXPECT_TRUE(picPreviewRead(mJob, file, read, false));
    EXPECT_TRUE(picPreviewRead(mJob, file, read, false));  // empty: the preview stays
    EXPECT_TRUE(picPreviewRead(mJob, file, read, false));
    EXPECT_EQ(file->GetErrorCode(), 0);
  });
  const QorSys::drapix* back = picPreview(mJob, read);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetHeight(), 2);
  ASSERT_EQ(back->GetWidth(), 3);
  // The first five pixels, 20 bytes, come back unchanged, with the leading byte set to 0 again by
  // the reader. The sixth was white and gets 255 there, which marks it as transparent.
  EXPECT_TRUE(std::equal(back->GetPixels(), back->GetPixels() + 20, reduced->GetPixels()));
  EXPECT_EQ(back->GetPixels()[20], 255);
  // Discarded, the preview is read past and not kept.
  ReadRecords(bytes, 20, [&](QorSys::fil* file) {
    EXPECT_TRUE(picPreviewRead(mJob, file, bare, true));
    // 26 is the end of the first record, 8 + 18. A discarded preview must still be passed over in
    // full, or the next record would be read from inside it.
    EXPECT_EQ(QorSys::filpos(static_cast<const QorSys::fil*>(file)), 26);
  });
  EXPECT_EQ(picPreview(mJob, bare), nullptr);

  // A count of 0 ends the record after the 8 bytes of counts, and the 9 behind it stays unread.
  // The fourth row needs 1 x 2 x 3 = 6 bytes and has 5. In the last, 2147483647 squared times 3 is
  // about 1.38e19, more than a signed 64-bit number holds, so the size must be checked without
  // overflowing.
  const struct {
    std::vector<uint8_t> stored;
    bool readable;
    long after;  // position after the read
  } olderCases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 5, 9}, true, 8},             // rows 0
      {{0, 0, 0, 5, 0, 0, 0, 0, 9}, true, 8},             // columns 0
      {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}, false, -1},  // negative
      {{0, 0, 0, 1, 0, 0, 0, 2, 1, 2, 3, 4, 5}, false, -1},  // past the end
      {{0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}, false, -1},  // past 64 bits
  };
  for (const auto& c : olderCases) {
    ReadRecords(c.stored, 20, [&](QorSys::fil* file) {
      EXPECT_EQ(picPreviewRead(mJob, file, bare, false), c.readable);
      // The position is checked only for readable records; -1 marks those that are refused.
      if (c.after >= 0) {
        EXPECT_EQ(QorSys::filpos(static_cast<const QorSys::fil*>(file)), c.after);
      }
      // A refused preview does not set the file's error code, so the caller can decide whether to
      // go on.
      EXPECT_EQ(file->GetErrorCode(), 0);
    });
  }
  EXPECT_EQ(picPreview(mJob, bare), nullptr);
}

// The page of a placed PDF is not in its picture record but in the paint's
// page field after it: read back, the picture the record placed takes that
// page and keeps its number (it was placed again as a second picture, its
// page 0 left unused). A file found nowhere keeps its pages as well.
TEST_F(PictureRecordsTest, APdfPageReadBackKeepsItsNumberAndPage) {
  const std::filesystem::path pdf = mFolder / "write" / "pages.pdf";
  // Works on a copy, because the file is deleted further down.
  std::filesystem::copy_file(
      std::filesystem::path(TestSupport::SourceDir()) / "tests/fileinfo/data/pdf/inks7.pdf", pdf);
  const int placed = picget(mJob, Ref(pdf), 0, 0, 1);
  ASSERT_EQ(placed, kPdfPictureBase);
  ASSERT_EQ(pictureGetPage(mJob, placed), 1);
  // Another page of the same file is a picture of its own, with the next number.
  const int first = picget(mJob, Ref(pdf), 0, 0, 0);
  ASSERT_EQ(first, kPdfPictureBase + 1);
  // Paints of pages 1, 1 and 0: a record and the page field each.
  const std::vector<uint8_t> bytes = WriteRecords(false, 20, [&](QorSys::fil* file) {
    for (const int picture : {placed, placed, first}) {
      picwri(mJob, file, picture);
      QorSys::FilWrite16(file, pictureGetPage(mJob, picture));
    }
  });
  // Reads the three paints into the given job as a job reader would: the record gives a picture,
  // and the 16-bit page field right behind it then settles which page that picture shows. The
  // field has to be read each time, or the next record would start two bytes early.
  const auto readBack = [&](jobstr* job) {
    std::vector<std::pair<int, int>> read;
    ReadRecords(bytes, 20, [&](QorSys::fil* file) {
      for (int i = 0; i < 3; ++i) {
        const int picture = picRead(job, file, false, nullptr);
        const int paged = picGetDifferentPage(job, picture, QorSys::FilRead16(file));
        read.emplace_back(paged, pictureGetPage(job, paged));
      }
    });
    return read;
  };
  // The first paint turns the picture just placed to page 1 and keeps its number. The second finds
  // it there already. The third needs page 0, which page 1 must not give way to, so it gets the
  // next number.
  const std::vector<std::pair<int, int>> expected = {
      {kPdfPictureBase, 1}, {kPdfPictureBase, 1}, {kPdfPictureBase + 1, 0}};
  // A new job, since mJob already holds both pages and would hide a picture placed once too often.
  jobstr* reopened = jobnew(false);
  EXPECT_EQ(readBack(reopened), expected);
  EXPECT_EQ(PictureTableOf(reopened, PictureKind::kPdf)->records.size(), 2u);
  EXPECT_TRUE(picfound(reopened, kPdfPictureBase));

  // The bytes are in memory, so the same records can be read again with their file gone. Numbers
  // and pages must come out the same, with picfound as the only difference.
  std::filesystem::remove(pdf);
  jobstr* missing = jobnew(false);
  EXPECT_EQ(readBack(missing), expected);
  EXPECT_EQ(PictureTableOf(missing, PictureKind::kPdf)->records.size(), 2u);
  EXPECT_FALSE(picfound(missing, kPdfPictureBase));
}

}  // namespace
