// The dispatcher: format detection by content, the extractor it builds and
// the settings it hands on, exceptions inside extractors, and the dates and
// size it completes a record with.

#include "fileinfo/dispatch_p.h"
#include "fileinfo/file_dates_p.h"
#include "fileinfo/image_support_p.h"
#include "tests/fileinfo/fileinfo_test_util.h"

#include <fileinfo/extractor.h>
#include <fileinfo/extractor_pdf.h>
#include <fileinfo/extractor_ps.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace QorSys;
using FileInfoTest::Fixture;
using FileInfoTest::ScratchFile;
using F = QorPreviewGeneratorFromAnyFile;

// The extractor hands back a raw pointer that the caller owns. The unique_ptr takes it over, so
// the record outlives the local dispatcher and a null result stays null for the tests to compare.
std::unique_ptr<QorFileInfo> Dispatch(const FileSpec& location, unsigned long flags) {
  QorFileInfoExtractor dispatcher(location, nullptr);
  return std::unique_ptr<QorFileInfo>(dispatcher.ExtractFileInfo(flags));
}

// Sets the modification time of `path` to a moment given in UTC and makes
// local time UTC, so the expected text does not depend on the machine.
void SetModificationTime(const std::filesystem::path& path, int year, int month, int day, int hour,
                         int minute, int second) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // std::tm counts years from 1900 and months from 0: March 2009 is stored as tm_year 109 and
  // tm_mon 2.
  std::tm date{};
  date.tm_year = year - 1900;
  date.tm_mon = month - 1;
  date.tm_mday = day;
  date.tm_hour = hour;
  date.tm_min = minute;
  date.tm_sec = second;
  // timegm reads the fields as UTC, whereas mktime would apply the local time zone.
  const time_t when = ::timegm(&date);
  // utimensat takes the access time first and the modification time second; both get the same
  // moment.
  struct timespec times[2] = {{when, 0}, {when, 0}};
  // ASSERT macros need a function that returns void. A failure here leaves only this helper, and
  // the calling test goes on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FileInfoDispatcher, DetectsFormatsByContent) {
  struct Row {
    std::string bytes;
    F::JobFormat format;
  };
  // The two TIFF rows pass a length of 4 because their signatures contain a zero byte; built from
  // the bare literal, "II*\0" would stop after three bytes. The PostScript rows show that EPSF
  // counts only on the first line: the same word at the end of the %%BoundingBox line leaves the
  // format PostScript. The last rows cover text without a signature and input too short to hold
  // one, down to zero bytes.
  const Row rows[] = {
      {"QorW\x20\xA0", F::kJobFormatTivane},
      {"deno", F::kJobFormatTivane},
      {std::string("II*\0", 4), F::kJobFormatTIFF},
      {std::string("MM\0*", 4), F::kJobFormatTIFF},
      {"%PDF-1.7\n", F::kJobFormatPDF},
      {"junk\n%PDF-1.4\n", F::kJobFormatPDF},
      {"\xFF\xD8\xFF\xE0", F::kJobFormatJPEG},
      {"\xC5\xD0\xD3\xC6", F::kJobFormatEPS},
      {"%!PS-Adobe-3.0 EPSF-3.0\n", F::kJobFormatEPS},
      {"%!PS-Adobe-3.0\n%%BoundingBox: 0 0 1 1 EPSF\n", F::kJobFormatPostScript},
      {"\x04%!PS-Adobe-3.0\n", F::kJobFormatPostScript},
      {"%!\n", F::kJobFormatPostScript},
      {"8BPS", F::kJobFormatPSD},
      {"hello, world\n", F::kJobFormatUnknown},
      {"", F::kJobFormatUnknown},
      {"%", F::kJobFormatUnknown},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ImageSupport::DetectJobFormat(reinterpret_cast<const uint8_t*>(row.bytes.data()),
                                            row.bytes.size()),
              row.format)
        << row.bytes;
  }
  // The overload that takes a location reads the file itself, and a file that cannot be opened
  // counts as unknown rather than raising an error.
  EXPECT_EQ(ImageSupport::DetectJobFormat(Fixture("dos_header.eps")), F::kJobFormatEPS);
  EXPECT_EQ(ImageSupport::DetectJobFormat(FileSpec("/nonexistent/x")), F::kJobFormatUnknown);
}

TEST(FileInfoDispatcher, UnknownFormatGivesNull) {
  ScratchFile file("plain text, no format\n", "notes.txt");
  EXPECT_EQ(Dispatch(file.Location(), 0x3F7D), nullptr);
  // The .ps ending does not help a file that is not there: the result is null, not an empty
  // record.
  EXPECT_EQ(Dispatch(FileSpec("/nonexistent/fileinfo/x.ps"), 0x3F7D), nullptr);
}

TEST(FileInfoDispatcher, PostScriptAndEpsRecordsGetDatesAndSize) {
  ScratchFile file("%!PS-Adobe-3.0\n%%BoundingBox: 0 0 72 72\n", "dated.ps");
  // The time has to be set before the dispatch, which copies it into the record.
  SetModificationTime(file.Path(), 2009, 3, 7, 14, 5, 9);
  auto info = Dispatch(file.Location(), QorFileInfo::kInfoSizes);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetFileFormat(), F::kJobFormatPostScript);
  // Month, day, hour, minute and second carry no leading zeros: 14:05:09 becomes 14:5:9.
  EXPECT_EQ(info->GetLastModificationDate(), "2009-3-7 14:5:9");
  // utimensat cannot set a creation date, so its text is not predictable and is only checked to be
  // present.
  EXPECT_FALSE(info->GetCreationDate().empty());
  EXPECT_EQ(info->GetFileSize(), std::filesystem::file_size(file.Path()));

  auto eps = Dispatch(Fixture("dos_header.eps"), 0x44);
  ASSERT_TRUE(eps);
  EXPECT_EQ(eps->GetFileFormat(), F::kJobFormatEPS);
  // The size is that of the whole file, DOS header and preview section included, not that of the
  // PostScript section alone.
  EXPECT_EQ(eps->GetFileSize(), std::filesystem::file_size(Fixture("dos_header.eps").GetPath()));
}

TEST(FileInfoDispatcher, DatesAndSizeAreFilledOnlyWhenEmpty) {
  ScratchFile file("%!PS\n", "kept.ps");
  SetModificationTime(file.Path(), 2021, 12, 31, 23, 59, 58);
  // Two of the three values are set beforehand. The file has 5 bytes, so a size of 12345
  // afterwards can only be the one set here, while the missing modification date is taken from the
  // file.
  QorFileInfo info;
  info.SetCreationDate("2000-1-1 0:0:0");
  info.SetFileSize(12345);
  FileInfoDispatch::CompleteRecord(info, file.Location());
  EXPECT_EQ(info.GetCreationDate(), "2000-1-1 0:0:0");
  EXPECT_EQ(info.GetFileSize(), 12345u);
  EXPECT_EQ(info.GetLastModificationDate(), "2021-12-31 23:59:58");

  // Checks the formatter alone, without a file: tm_mon 2 has to come out as month 3.
  std::tm date{};
  date.tm_year = 2009 - 1900;
  date.tm_mon = 2;
  date.tm_mday = 7;
  date.tm_hour = 14;
  date.tm_min = 5;
  date.tm_sec = 9;
  EXPECT_EQ(FileDates::FormatFileDate(date), "2009-3-7 14:5:9");
}

// A format extractor that records what it was given and can throw.
struct Record {
  unsigned long sizes[3] = {0, 0, 0};
  // The starting values here and below differ from what the settings test expects, so a value that
  // never reached the extractor shows up as a failure.
  bool supportSeparated = true;
  bool useSeparationInfo = false;
  int preference = -1;
  int calledWith = 0;  // 1 one-argument form, 2 with a page
  unsigned long page = 0;
  unsigned long flags = 0;
  bool deleted = false;
};

// RunExtractor destroys the extractor before it returns, so all observations go into a Record that
// the test owns and that must outlive the extractor.
class RecordingExtractor : public QorFileInfoExtractorFromFile {
 public:
  RecordingExtractor(Record* record, bool throws) : mRecord(record), mThrows(throws) {}
  ~RecordingExtractor() override { mRecord->deleted = true; }
  QorFileInfo* ExtractFileInfo(unsigned long flags, unsigned long page) override {
    Note(flags);
    mRecord->calledWith = 2;
    mRecord->page = page;
    return Result();
  }
  QorFileInfo* ExtractFileInfo(unsigned long flags) override {
    Note(flags);
    mRecord->calledWith = 1;
    return Result();
  }

 private:
  // Copies the inherited settings at the moment of the call, which shows whether they were set
  // before the extraction began.
  void Note(unsigned long flags) {
    mRecord->flags = flags;
    std::copy(std::begin(mMaxPreviewSizes), std::end(mMaxPreviewSizes), mRecord->sizes);
    mRecord->supportSeparated = mSupportSeparatedFiles;
    mRecord->useSeparationInfo = mUseSeparationInfoDict;
    mRecord->preference = mPreviewExtractionPreference;
  }
  QorFileInfo* Result() {
    // Thrown only after Note and calledWith have been recorded, so a test can still see that the
    // extraction was reached.
    if (mThrows) throw std::runtime_error("damaged file");
    return new QorFileInfo;
  }
  Record* mRecord;
  bool mThrows;
};

TEST(FileInfoDispatcher, SettingsPassOnAndPagesOnlyWhereAsked) {
  FileInfoDispatch::Settings settings;
  settings.maxPreviewSizes[0] = 1;
  settings.maxPreviewSizes[1] = 2;
  settings.maxPreviewSizes[2] = 3;
  settings.supportSeparatedFiles = false;
  settings.preference = static_cast<QorPreviewGeneratorBase::PreviewExtractionPreference>(2);
  struct Row {
    bool givePage;
    unsigned long first;
    int32_t end;
    int calledWith;
  };
  // The page form is used only when givePage is set and the range names a page: {true, 2, 3} asks
  // for page 2, while the range 0 to -1 or a false givePage leads to the one-argument form.
  for (const Row& row : {Row{true, 2, 3, 2}, Row{true, 0, -1, 1}, Row{false, 2, 3, 1}}) {
    Record record;
    std::unique_ptr<QorFileInfo> info(FileInfoDispatch::RunExtractor(
        [&] { return std::make_unique<RecordingExtractor>(&record, false); }, settings,
        row.givePage, 0x44, row.first, row.end));
    ASSERT_TRUE(info);
    EXPECT_EQ(record.calledWith, row.calledWith);
    // The one-argument form leaves page at 0, so there is nothing to compare in the other rows.
    if (row.calledWith == 2) {
      EXPECT_EQ(record.page, row.first);
    }
    EXPECT_EQ(record.flags, 0x44u);
    EXPECT_EQ(record.sizes[2], 3u);
    EXPECT_FALSE(record.supportSeparated);
    EXPECT_TRUE(record.useSeparationInfo);  // never passed on
    EXPECT_EQ(record.preference, 2);
    EXPECT_TRUE(record.deleted);
  }
}

TEST(FileInfoDispatcher, AnExceptionGivesNullAndTheExtractorIsDeleted) {
  Record record;
  EXPECT_EQ(FileInfoDispatch::RunExtractor(
                [&] { return std::make_unique<RecordingExtractor>(&record, true); }, {}, false, 0x4,
                0, -1),
            nullptr);
  // A value of 1 proves that the exception came from inside the extraction, not from building the
  // extractor.
  EXPECT_EQ(record.calledWith, 1);
  EXPECT_TRUE(record.deleted);
  // Here the factory itself throws, before any extractor exists. The lambda needs its written
  // return type, since a body that only throws would be deduced as void.
  EXPECT_EQ(FileInfoDispatch::RunExtractor(
                []() -> std::unique_ptr<QorFileInfoExtractorFromFile> { throw std::bad_alloc(); },
                {}, false, 0x4, 0, -1),
            nullptr);
}

TEST(FileInfoDispatcher, BuildsTheExtractorOfEachFormat) {
  const FileSpec location("/x");
  // The temporary unique_ptr lives until the end of the full expression, so the pointer from get()
  // is still valid when it is cast and compared.
  EXPECT_NE(
      dynamic_cast<QorFileInfoExtractorPS*>(
          FileInfoDispatch::CreateExtractor(F::kJobFormatPostScript, location, nullptr).get()),
      nullptr);
  EXPECT_NE(dynamic_cast<QorFileInfoExtractorEPS*>(
                FileInfoDispatch::CreateExtractor(F::kJobFormatEPS, location, nullptr).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<QorFileInfoExtractorPDF*>(
                FileInfoDispatch::CreateExtractor(F::kJobFormatPDF, location, nullptr).get()),
            nullptr);
  for (auto format :
       {F::kJobFormatTivane, F::kJobFormatTIFF, F::kJobFormatJPEG, F::kJobFormatPSD}) {
    EXPECT_NE(FileInfoDispatch::CreateExtractor(format, location, nullptr), nullptr);
  }
  EXPECT_EQ(FileInfoDispatch::CreateExtractor(F::kJobFormatUnknown, location, nullptr), nullptr);
  // A value outside the named formats is treated like the unknown one and gives null.
  EXPECT_EQ(FileInfoDispatch::CreateExtractor(static_cast<F::JobFormat>(99), location, nullptr),
            nullptr);
}

// The base answers a page request with the whole file and every info type.
class WholeFileOnly : public QorFileInfoExtractorBase {
 public:
  // Overriding this form hides the base's page form, which the using-declaration below brings
  // back; without it the call with two arguments would not compile.
  QorFileInfo* ExtractFileInfo(unsigned long flags) override {
    mFlags = flags;
    return nullptr;
  }
  using QorFileInfoExtractorBase::ExtractFileInfo;
  unsigned long mFlags = 0;
};

TEST(FileInfoDispatcher, PageFormsOfTheBaseClasses) {
  WholeFileOnly base;
  base.ExtractFileInfo(0x4, 3);
  // The caller asked for 0x4 on page 3, but the base drops both and passes its own full mask to
  // the one-argument form.
  EXPECT_EQ(base.mFlags, 0x7FFFu);

  QorFileInfoExtractorFromFile fromFile(FileSpec("/x"), nullptr);
  // Used directly, this base class extracts nothing: both forms give null, and it only keeps the
  // location.
  EXPECT_EQ(fromFile.ExtractFileInfo(0x4), nullptr);
  EXPECT_EQ(fromFile.ExtractFileInfo(0x4, 2), nullptr);
  EXPECT_EQ(fromFile.GetFileSpec(), FileSpec("/x"));

  // The page argument of a PostScript extraction is ignored.
  QorFileInfoExtractorPS ps(Fixture("header.ps"), nullptr);
  std::unique_ptr<QorFileInfo> info(ps.ExtractFileInfo(0x3F7D, 1));
  ASSERT_TRUE(info);
  // The pages of header.ps are labelled 1, 2 and 2, which makes two distinct pages. Getting 2
  // although page 1 was asked for shows that the whole file was scanned.
  EXPECT_EQ(info->GetPageCount(), 2u);
}

}  // namespace
