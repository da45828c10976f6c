// Comparing two jobs: the settings, the aligned common area of two borders
// and the difference rows of report modes 0 to 2, against the rules written
// out here.
#include <kernel/edit/job_compare.h>

#include "tests/kernel/edit/boxes_test_util.h"
#include "tests/support/file_size_limit.h"

#include <kernel/job/file_state.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>

#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/units.h>
#include <syslib/file_spec.h>
#include <syslib/file_spec_url.h>
#include <syslib/progress.h>
#include <syslib/text.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using BoxesTest::Rect;

// Checks the comparison of two jobs at two levels. The first tests call the settings, the
// alignment, the row functions and the separation filter directly with small hand-worked inputs.
// The later ones run CompareJobs on two real jobs through a handler that puts the output in a
// temporary folder and records the calls it gets; they then read the TIFFs or the log back and
// compare pixels, file names and messages. The fixture builds the jobs, supplies the separation
// pairs and swaps in its own message sink, which must be put back after each test.
TEST(JobCompareTest, SettingsKeepTheirSevenValues) {
  const DifferenceSettings defaults;
  EXPECT_EQ(defaults.reportMode, 0);
  EXPECT_EQ(defaults.box, 0);
  EXPECT_EQ(defaults.resolution, 300);
  EXPECT_EQ(defaults.deleteMatchingFiles, 1);
  EXPECT_EQ(defaults.makeDifferenceJob, 1);
  EXPECT_EQ(defaults.verticalAlignment, 2);
  EXPECT_EQ(defaults.horizontalAlignment, 2);
  DifferenceSettings copy;
  // Every value but makeDifferenceJob differs from its default, so an assignment that skipped one
  // of those would show. The arguments run in the order of the checks below; false and true arrive
  // as 0 and 1.
  copy = DifferenceSettings(3, 4, 150, false, true, 1, 5);
  EXPECT_EQ(copy.reportMode, 3);
  EXPECT_EQ(copy.box, 4);
  EXPECT_EQ(copy.resolution, 150);
  EXPECT_EQ(copy.deleteMatchingFiles, 0);
  EXPECT_EQ(copy.makeDifferenceJob, 1);
  EXPECT_EQ(copy.verticalAlignment, 1);
  EXPECT_EQ(copy.horizontalAlignment, 5);
}

// The common size is the smaller height and the smaller width, which may come from different
// borders. Alignment 1 keeps the low edge, 2 centres and 3 keeps the high edge; 7 gives the same
// result as 3. For centring, the first border's rows are (0 + 100) / 2 - 40 / 2 = 30 to 70, and
// the second's columns start at (2000 + 2080) / 2 - 60 / 2 = 2010.
TEST(JobCompareTest, AlignBoxesPlacesTheCommonSizeInEachBorder) {
  // 100 x 60 and 40 x 80 (height x width): the common size is 40 x 60.
  const Rect first{0, 0, 100, 60};
  const Rect second{1000, 2000, 1040, 2080};
  struct Case {
    int alignment;
    Rect first, second;
  };
  const Case cases[] = {
      {1, {0, 0, 40, 60}, {1000, 2000, 1040, 2060}},
      {2, {30, 0, 70, 60}, {1000, 2010, 1040, 2070}},  // (lo + hi) / 2 - size / 2
      {3, {60, 0, 100, 60}, {1000, 2020, 1040, 2080}},
      {7, {60, 0, 100, 60}, {1000, 2020, 1040, 2080}},
  };
  for (const Case& c : cases) {
    // The same alignment goes to both directions, so each case checks rows and columns together.
    // In each border one direction already has the common size and must stay where it is under
    // every alignment.
    const DifferenceSettings settings(0, 0, 300, true, true, c.alignment, c.alignment);
    Rect a{}, b{};
    settings.AlignBoxes(first, second, a, b);
    EXPECT_EQ(a, c.first) << c.alignment;
    EXPECT_EQ(b, c.second) << c.alignment;
  }
  // Odd sizes round down in integer division.
  const DifferenceSettings centre;
  Rect a{}, b{};
  // The default settings centre both ways. Each half is rounded on its own: 11 / 2 - 4 / 2 = 5 - 2
  // = 3, so the square runs from 3 to 7.
  centre.AlignBoxes(Rect{0, 0, 11, 11}, Rect{0, 0, 4, 4}, a, b);
  EXPECT_EQ(a, (Rect{3, 3, 7, 7}));
  EXPECT_EQ(b, (Rect{0, 0, 4, 4}));
}

TEST(JobCompareTest, DifferenceRowsFollowTheirModes) {
  // Two interleaved lines of 2 bytes a pixel; the pair compares byte 1 of
  // each.
  const int as[] = {0, 10, 10, 10, 200, 0, 255, 7, 7};
  // Chosen for both signs, odd and even differences, equal values at zero and above, and large
  // steps. Pixel 6 (255 against 0) gives grey 0, and pixel 8 (7 against 255, a difference of -248)
  // gives 127 + 124 = 251.
  const int bs[] = {0, 11, 12, 9, 0, 200, 0, 7, 255};
  const int n = static_cast<int>(std::size(as));
  // Byte 0 of every pixel stays 99 in both rows. A function that ignored the offset of 1 would
  // find the rows equal and fail the counts below.
  std::vector<uint8_t> a(static_cast<std::size_t>(2 * n), 99), b(a);
  for (int x = 0; x < n; ++x) {
    a[static_cast<std::size_t>(2 * x + 1)] = static_cast<uint8_t>(as[x]);
    b[static_cast<std::size_t>(2 * x + 1)] = static_cast<uint8_t>(bs[x]);
  }
  std::vector<uint8_t> grey(static_cast<std::size_t>(n));
  const int64_t differing =
      TivaneLib::DifferenceRow(a.data(), 2, 1, b.data(), 2, 1, n, grey.data());
  int64_t expectedCount = 0;
  for (int x = 0; x < n; ++x) {
    const int d = as[x] - bs[x];
    expectedCount += d != 0;
    // The floor matters for negative odd differences: -1 / 2 in integers is 0 and would give 127,
    // while the floor of -0.5 is -1 and gives 128. Over the full range, 255 maps to 0 and -255 to
    // 255, so the result fits a byte. A positive difference of 1 gives 127, next to the 128 of
    // equal pixels.
    const int expected = d == 0 ? 128 : 127 - static_cast<int>(std::floor(d / 2.0));
    EXPECT_EQ(grey[static_cast<std::size_t>(x)], expected) << x;
  }
  EXPECT_EQ(differing, expectedCount);
  // b higher by 1 and 2: written as 128, still counted.
  EXPECT_EQ(grey[1], 128);
  EXPECT_EQ(grey[2], 128);
  // The count has to come from the values themselves: pixels 1 and 2 differ but are written as
  // 128, so counting grey bytes other than 128 would give 5 instead of 7.
  EXPECT_EQ(differing, 7);
  // Without an output row the function still counts, which lets a caller ask only whether two rows
  // differ.
  EXPECT_EQ(TivaneLib::DifferenceRow(a.data(), 2, 1, b.data(), 2, 1, n, nullptr), 7);

  // Mode 1: the bytes exclusive-or'ed, four a pixel.
  const uint8_t c1[8] = {0x00, 0xFF, 0x0F, 0x55, 1, 2, 3, 4};
  const uint8_t c2[8] = {0x00, 0x0F, 0xF0, 0x55, 1, 3, 3, 0};
  uint8_t x[8] = {};
  // The length is in pixels, so 2 covers all 8 bytes. Equal bytes give 0, as 0x55 against 0x55
  // does, and 0xFF against 0x0F leaves 0xF0.
  TivaneLib::DifferenceXorRow(c1, c2, 2, x);
  EXPECT_EQ(std::vector<uint8_t>(x, x + 8),
            (std::vector<uint8_t>{0x00, 0xF0, 0xFF, 0x00, 0, 1, 0, 4}));

  // Mode 2: ceil(9 / 8) = 2 bytes, the most significant bit first; pixels
  // 1, 2, 3, 4, 5, 6 and 8 differ.
  uint8_t bits[2] = {0xFF, 0xFF};
  TivaneLib::DifferenceBitRow(a.data(), 2, 1, b.data(), 2, 1, n, bits);
  EXPECT_EQ(bits[0], 0x81);  // 1000 0001: pixels 0 and 7 agree
  EXPECT_EQ(bits[1], 0x7F);  // pixel 8 differs, the unused bits stay set
}

TEST(JobCompareTest, SeparationFilterPassesItsSet) {
  DifSeparationFilter filter;
  filter.Add(3);
  filter.Add(7);
  EXPECT_TRUE(filter.Pass(3));
  EXPECT_TRUE(filter.Pass(7));
  EXPECT_FALSE(filter.Pass(0));
  EXPECT_FALSE(filter.Pass(-1));
  // Once separations have been added the filter is selective: 0 and -1, which were not added, are
  // refused above.
  EXPECT_FALSE(filter.PassesAll());
}

// ---- Whole comparisons ------------------------------------------------------

// Names the files in a fresh folder and records what it is told.
class RecordingHandler : public DifferenceFileHandler {
 public:
  explicit RecordingHandler(std::filesystem::path folder) : folder(std::move(folder)) {}

  // Counts the members of each layer one level deep, so a group counts as one object. The object
  // count and the name describe the latest job only, while jobsTaken adds up over all comparisons
  // that share the handler.
  void TakeDifferenceJob(jobstr* job) override {
    ++jobsTaken;
    jobName = filnamcle(job);
    objects = 0;
    for (QorDB::Object* layer = static_cast<QorDB::List*>(jobGetSpahan(job))->getHeader(); layer;
         layer = layer->getNext()) {
      if (layer->isList()) objects += layer->asList()->getCount();
    }
  }
  // Modes 0 to 2 would all get the same TIFF name, so a second whole-file comparison in one folder
  // reuses the file of the first. Only mode 3 gets the log. The call count lets a test show that a
  // refused comparison never got as far as asking for a file.
  void GetDifferenceFileSpec(QorSys::FileSpec& location, int reportMode) override {
    ++fileSpecsAsked;
    location = QorSys::FileSpec(folder / (reportMode == 3 ? "difference.log" : "difference.tif"));
  }
  // The tag is the number handed to CompareJobs, so tag 7 and the separation Cyan give
  // "7-Cyan-dif.tif". These requests are not included in fileSpecsAsked.
  void GetSeparationFileSpec(QorSys::FileSpec& location, const std::string& name, int tag) override {
    location = QorSys::FileSpec(folder / (std::to_string(tag) + "-" + name + "-dif.tif"));
  }
  // Keeps the file name without its folder, so that tests can compare with fixed names although
  // the folder differs from run to run.
  void FileWillBeDeleted(const QorSys::FileSpecURL& url) override {
    deleted.push_back(std::filesystem::path(url.GetPath()).filename().string());
  }
  bool GetNewJobFlag() override { return false; }

  std::filesystem::path folder;
  int jobsTaken = 0;
  int fileSpecsAsked = 0;
  int objects = 0;
  std::string jobName;
  std::vector<std::string> deleted;
};

// The pixels of an 8-bit, one-sample TIFF read by libtiff; empty when it is
// not one or cannot be read to its end.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// The image is filled in only after every row has been read. A file cut short therefore comes back
// with size 0 and no pixels, and a check of its width or height fails.
GreyImage ReadGrey(const std::filesystem::path& path) {
  GreyImage image;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return image;
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  // The defaulted form also gives a value when the tag is absent, in which case TIFF assumes 1 bit
  // and 1 sample.
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  if (bits == 8 && samples == 1 && width > 0 && height > 0) {
    // The product is formed in size_t, since two 32-bit factors could overflow. With 8 bits and
    // one sample a row takes exactly width bytes, which makes width the step between rows below.
    std::vector<uint8_t> pixels(size_t{width} * height);
    bool whole = true;
    for (uint32_t r = 0; r < height && whole; ++r) {
      whole = TIFFReadScanline(tiff, pixels.data() + size_t{r} * width, r, 0) == 1;
    }
    if (whole) image = {static_cast<int>(width), static_cast<int>(height), std::move(pixels)};
  }
  TIFFClose(tiff);
  return image;
}

// An image without pixels gives 0, just as one filled with the value does.
int64_t CountOtherThan(const GreyImage& image, uint8_t value) {
  return std::count_if(image.pixels.begin(), image.pixels.end(),
                       [value](uint8_t p) { return p != value; });
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator has no defined order, so the names are sorted before tests compare them
  // with a list. Subfolders are listed by name too, but not entered.
  std::sort(names.begin(), names.end());
  return names;
}

// Asks to cancel from the given poll on.
class CancellingListener : public QorSys::ProgressListener {
 public:
  explicit CancellingListener(int from) : mFrom(from) {}
  bool WantsCancel() override { return ++mPolls >= mFrom; }

 private:
  int mFrom;
  int mPolls = 0;
};

// Two jobs of the process inks, 100 x 100 pixels at 100 ppi (an inch
// square border): the first with a cyan square of rows and columns 0 to 49,
// the second with the same square 10 pixels lower and further right.
// Magenta paints nothing in either.
class CompareJobsTest : public BoxesTest::CmykLayerFixture {
 protected:
  void SetUp() override {
    CmykLayerFixture::SetUp();
    mSink.Clear();
    mPrevious = QorGen::SetMessageSink(&mSink);
    // The process number and the test name keep tests that run at the same time out of each
    // other's files. Leftovers under the same name are removed before the folder is made, because
    // the tests check its exact contents.
    mFolder = std::filesystem::temp_directory_path() /
              ("job-compare-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(mFolder);
    std::filesystem::create_directories(mFolder);
    mInch = QorDB::getppi();
    // One pixel at 100 ppi in database units. The division is in integers, so the squares fall on
    // pixel edges only while the units per inch are a multiple of 100.
    mPixel = mInch / 100;
    bormod(mJob, Rect{0, 0, mInch, mInch});
    Square(Rect{0, 0, 50 * mPixel, 50 * mPixel}, CyanPaint(mJob));
    mSecond = jobnew(false);
    ASSERT_NE(mSecond, nullptr);
    sepnewcmyk(mSecond, -1, true);
    QorDB::Layer* layer = QorDB::laynew();
    QorDB::objins(jobGetSpahan(mSecond), layer);
    bormod(mSecond, Rect{0, 0, mInch, mInch});
    BoxesTest::AddRectangle(layer, Rect{10 * mPixel, 10 * mPixel, 60 * mPixel, 60 * mPixel})
        ->setPaint(CyanPaint(mSecond), false);
    mPairs = {{sepgetcmyk(mJob, 0), sepgetcmyk(mSecond, 0)},
              {sepgetcmyk(mJob, 1), sepgetcmyk(mSecond, 1)}};
  }
  void TearDown() override {
    // Must come before the fixture is destroyed: the sink is a member, and messages sent later
    // would otherwise go to an object that is gone.
    QorGen::SetMessageSink(mPrevious);
    std::filesystem::remove_all(mFolder);
    CmykLayerFixture::TearDown();
  }

  // 40 % cyan (an ink byte of 102), nothing else (255).
  static uint16_t CyanPaint(jobstr* job) {
    uint8_t values[64];
    std::fill(values, values + 64, uint8_t{255});
    // The slot is looked up in the job that gets the paint, since separation numbers belong to a
    // job's own table. 40 % of 255 is the 102 used in the grey values.
    values[sepgetcmyk(job, 0)] = 40;
    return painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask, 0xFFFE, false);
  }

  // Each call takes the previous index and returns the next, or -1 after the last pair; starting
  // from -1 gives pair 0. The function reads mPairs through the fixture when it is called, so a
  // test may change the pairs up to the comparison, and the fixture must outlive the function.
  DifferencePairEnumerator Pairs() const {
    return [this](int previous, int& first, int& second) {
      const int next = previous + 1;
      if (static_cast<size_t>(next) >= mPairs.size()) return -1;
      first = mPairs[static_cast<size_t>(next)].first;
      second = mPairs[static_cast<size_t>(next)].second;
      return next;
    };
  }
  // Runs one comparison with tag 7, which becomes the prefix of the separation files. Without a
  // second job it takes mSecond. The output pointer starts as something other than null, so the
  // check shows that CompareJobs cleared it whatever the result.
  int Compare(RecordingHandler& handler, const DifferenceSettings& settings,
              jobstr* second = nullptr) {
    jobstr* out = reinterpret_cast<jobstr*>(&handler);  // must be overwritten
    const int result =
        CompareJobs(mJob, second ? second : mSecond, &out, handler, 7, settings, Pairs());
    EXPECT_EQ(out, nullptr);
    return result;
  }
  // Looks for the whole text of a message, not a part of it, so the wording and the number in it
  // must both match.
  bool Shown(const std::string& text) const {
    const std::vector<std::string> texts = mSink.Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  QorGen::RecordingMessageSink mSink;
  QorGen::MessageSink* mPrevious = nullptr;
  std::filesystem::path mFolder;
  jobstr* mSecond = nullptr;
  int mInch = 0;
  int mPixel = 0;
  std::vector<std::pair<int, int>> mPairs;
};

// The difference of the two squares: 2 x (50 x 50 - 40 x 40) pixels.
constexpr int64_t kSquaresDiffer = 1800;

TEST_F(CompareJobsTest, GreyTiffsCountTheDifferencesAndMatchingFilesGo) {
  mPairs.push_back({sepgetcmyk(mJob, 2), -1});  // yellow against nothing
  RecordingHandler handler(mFolder);
  ASSERT_EQ(Compare(handler, DifferenceSettings(0, 0, 100, true, true, 2, 2)), 0);
  // The matching magenta file was announced and deleted; no pair file for
  // the yellow that the second job lacks.
  EXPECT_EQ(handler.deleted, std::vector<std::string>{"7-Magenta-dif.tif"});
  EXPECT_EQ(FilesIn(mFolder), std::vector<std::string>{"7-Cyan-dif.tif"});
  const GreyImage cyan = ReadGrey(mFolder / "7-Cyan-dif.tif");
  ASSERT_EQ(cyan.width, 100);
  ASSERT_EQ(cyan.height, 100);
  EXPECT_EQ(CountOtherThan(cyan, 128), kSquaresDiffer);
  // 102 over nothing: 127 - 51; nothing over 102: 127 + 51.
  EXPECT_EQ(cyan.pixels[5 * 100 + 5], 76);
  EXPECT_EQ(cyan.pixels[55 * 100 + 55], 178);
  EXPECT_EQ(cyan.pixels[30 * 100 + 30], 128);
  EXPECT_TRUE(Shown("Found no corresponding separation for Yellow.")) << mSink.Texts().size();
  EXPECT_TRUE(Shown("Found 1 matching separation(s)."));
  // The difference job: its caption, then the cyan picture and its caption.
  EXPECT_EQ(handler.jobsTaken, 1);
  EXPECT_EQ(handler.objects, 3);
  EXPECT_EQ(handler.jobName, TivaneLib::DifferenceDisplayName(mSecond) + "_dif");

  // Kept matching files, no job.
  RecordingHandler keep(mFolder / "keep");
  std::filesystem::create_directories(keep.folder);
  ASSERT_EQ(Compare(keep, DifferenceSettings(0, 0, 100, false, false, 2, 2)), 0);
  EXPECT_EQ(FilesIn(keep.folder),
            (std::vector<std::string>{"7-Cyan-dif.tif", "7-Magenta-dif.tif"}));
  EXPECT_EQ(CountOtherThan(ReadGrey(keep.folder / "7-Magenta-dif.tif"), 128), 0);
  EXPECT_EQ(keep.jobsTaken, 0);
}

TEST_F(CompareJobsTest, IdenticalJobsLeaveNoTiffAndACaptionOnly) {
  RecordingHandler handler(mFolder);
  ASSERT_EQ(Compare(handler, DifferenceSettings(0, 0, 100, true, true, 2, 2), mJob), 1);
  EXPECT_TRUE(Shown("A job always matches itself: choose two different jobs."));
  // The same artwork in another job.
  QorDB::Layer* layer = QorDB::laynew();
  QorDB::objins(jobGetSpahan(mSecond), layer);
  // Removes from the head until the new layer is first. That takes away the layer with the shifted
  // square, so the second job then holds the same artwork as the first.
  QorDB::List* spatial = jobGetSpahan(mSecond);
  while (spatial->getHeader() != layer) QorDB::objrem(spatial->getHeader());
  BoxesTest::AddRectangle(layer, Rect{0, 0, 50 * mPixel, 50 * mPixel})
      ->setPaint(CyanPaint(mSecond), false);
  mSink.Clear();
  ASSERT_EQ(Compare(handler, DifferenceSettings(0, 0, 100, true, true, 2, 2)), 0);
  EXPECT_TRUE(FilesIn(mFolder).empty());
  EXPECT_EQ(handler.deleted.size(), 2u);
  EXPECT_TRUE(Shown("Found 2 matching separation(s)."));
  EXPECT_EQ(handler.objects, 1);
}

TEST_F(CompareJobsTest, WholeFileModesAndTheLog) {
  // Mode 2: a bit cleared (MSB first, ceil(100 / 8) = 13 bytes a row) where
  // any pair differs. Mode 1: the XOR of the CMYK renderings.
  {
    // The matching magenta pair clears no bits, so the count is that of the cyan squares alone:
    // the 900 pixels only the first covers and the 900 only the second does.
    RecordingHandler handler(mFolder);
    ASSERT_EQ(Compare(handler, DifferenceSettings(2, 0, 100, true, false, 2, 2)), 0);
    TIFF* tiff = TIFFOpen((mFolder / "difference.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint16_t bits = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    EXPECT_EQ(bits, 1);
    ASSERT_EQ(TIFFScanlineSize(tiff), 13);
    int64_t cleared = 0;
    std::vector<uint8_t> row(13);
    for (uint32_t r = 0; r < 100; ++r) {
      ASSERT_EQ(TIFFReadScanline(tiff, row.data(), r, 0), 1);
      // Pixel 9, for example, is in byte 1 at shift 7 - 1 = 6. The last byte holds pixels 96 to 99
      // in its upper half, and its lower four bits belong to no pixel.
      for (int x = 0; x < 100; ++x) cleared += ((row[x / 8] >> (7 - x % 8)) & 1) == 0;
      EXPECT_EQ(row[12] & 0x0F, 0x0F) << "the unused bits stay set";
    }
    TIFFClose(tiff);
    EXPECT_EQ(cleared, kSquaresDiffer);
    EXPECT_FALSE(Shown("Found no matching separations."));
  }
  {
    RecordingHandler handler(mFolder);
    // Writes to the same name as the mode 2 run above, so the four samples read below also show
    // that the earlier file was replaced.
    ASSERT_EQ(Compare(handler, DifferenceSettings(1, 0, 100, true, false, 2, 2)), 0);
    TIFF* tiff = TIFFOpen((mFolder / "difference.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint16_t samples = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    EXPECT_EQ(samples, 4);
    std::vector<uint8_t> row(400);
    int64_t differing = 0;
    for (uint32_t r = 0; r < 100; ++r) {
      ASSERT_EQ(TIFFReadScanline(tiff, row.data(), r, 0), 1);
      // Cyan is the first of the four bytes. Where only one square lies it is 102 against 0 and
      // not zero; where both lie, 102 with itself gives 0.
      for (int x = 0; x < 100; ++x) differing += row[size_t(x) * 4] != 0;  // cyan
    }
    TIFFClose(tiff);
    EXPECT_EQ(differing, kSquaresDiffer);
  }
  // Mode 3 appends a section to the log each time.
  RecordingHandler handler(mFolder);
  ASSERT_EQ(Compare(handler, DifferenceSettings(3, 0, 100, true, true, 2, 2)), 0);
  ASSERT_EQ(Compare(handler, DifferenceSettings(3, 0, 100, true, true, 2, 2)), 0);
  // The settings ask for a difference job, but mode 3 hands none over.
  EXPECT_EQ(handler.jobsTaken, 0);
  std::ifstream in(mFolder / "difference.log");
  std::stringstream log;
  log << in.rdbuf();
  const std::string a = TivaneLib::DifferenceDisplayName(mJob);
  const std::string b = TivaneLib::DifferenceDisplayName(mSecond);
  const std::string section = "\n" + std::string(53, '-') + "\nDifference of " + a + " and " + b +
                              ":\nCyan and Cyan differ\nMagenta and Magenta match\n";
  // Comparing the whole text shows that the second run added to the log rather than replacing it,
  // and that nothing stands before, between or after the sections.
  EXPECT_EQ(log.str(), section + section);
  EXPECT_TRUE(Shown("Found 1 matching separation(s)."));
}

// Pairs whose separations the second job lacks: its table holds no
// separation and gives no lines, nothing is compared, and every mode still
// ends with 0 and reports what it was asked to.
TEST_F(CompareJobsTest, PairsWithoutACommonSeparationAreReported) {
  mPairs = {{sepgetcmyk(mJob, 0), -1}, {sepgetcmyk(mJob, 1), -1}};
  const std::vector<std::string> absent = {"Found no corresponding separation for Cyan.",
                                           "Found no corresponding separation for Magenta."};
  struct Case {
    int mode;
    std::vector<std::string> files;
    bool pairMessages;  // whole-file modes send no pair results
  };
  const Case cases[] = {
      {0, {}, true},
      {2, {"difference.tif"}, false},
      {3, {"difference.log"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    // Each mode starts with an empty folder and no messages, because both are compared in full
    // below. A log left behind would also be appended to.
    std::filesystem::remove_all(mFolder);
    std::filesystem::create_directories(mFolder);
    mSink.Clear();
    RecordingHandler handler(mFolder);
    ASSERT_EQ(Compare(handler, DifferenceSettings(c.mode, 0, 100, true, true, 2, 2)), 0)
        << (mSink.Texts().empty() ? "" : mSink.Texts().back());
    EXPECT_EQ(FilesIn(mFolder), c.files);
    std::vector<std::string> expected;
    if (c.pairMessages) {
      expected = absent;
      expected.push_back("Found no matching separations.");
    }
    // Compares the complete list, so an extra message or another order fails as well. The messages
    // for absent separations come in the order of the pairs, before the summary.
    EXPECT_EQ(mSink.Texts(), expected);
    if (c.mode == 0) {
      // The difference job holds its caption only.
      EXPECT_EQ(handler.jobsTaken, 1);
      EXPECT_EQ(handler.objects, 1);
    }
    if (c.mode == 2) {
      // Every row is whole and shows no difference.
      TIFF* tiff = TIFFOpen((mFolder / "difference.tif").c_str(), "r");
      ASSERT_NE(tiff, nullptr);
      std::vector<uint8_t> row(13);
      for (uint32_t r = 0; r < 100; ++r) {
        ASSERT_EQ(TIFFReadScanline(tiff, row.data(), r, 0), 1) << r;
        EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](uint8_t b) { return b == 0xFF; }));
      }
      TIFFClose(tiff);
    }
    if (c.mode == 3) {
      std::ifstream in(mFolder / "difference.log");
      std::stringstream log;
      log << in.rdbuf();
      EXPECT_EQ(log.str(), "\n" + std::string(53, '-') + "\nDifference of " +
                               TivaneLib::DifferenceDisplayName(mJob) + " and " +
                               TivaneLib::DifferenceDisplayName(mSecond) + ":\n");
    }
  }
}

TEST_F(CompareJobsTest, RefusesBeforeAnyFileIsMade) {
  struct Case {
    const char* what;
    int resolution;
    bool emptyBorder;
    bool nullJob;
  };
  // Each case has one reason to be refused. At 100000 ppi the square inch has 100000 x 100000 =
  // 10,000,000,000 pixels, far more than the 2,147,483,647 an int can hold. The empty border has
  // equal top and bottom, so the common area has no rows.
  const Case cases[] = {
      {"resolution 0", 0, false, false},
      {"negative resolution", -300, false, false},
      {"rows x columns beyond an int", 100000, false, false},
      {"empty common area", 100, true, false},
      {"no second job", 100, false, true},
  };
  for (const Case& c : cases) {
    if (c.emptyBorder) bormod(mSecond, Rect{0, 0, 0, mInch});
    RecordingHandler handler(mFolder);
    jobstr* out = mJob;
    // Mode 3 is used because it gets its file through the call that the handler counts, so a count
    // of 0 shows the refusal came first. A refusal returns 1, unlike a failed write, which returns
    // a negative number.
    EXPECT_EQ(CompareJobs(mJob, c.nullJob ? nullptr : mSecond, &out, handler, 0,
                          DifferenceSettings(3, 0, c.resolution, true, true, 2, 2), Pairs()),
              1)
        << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
    EXPECT_EQ(handler.fileSpecsAsked, 0) << c.what;
    EXPECT_TRUE(FilesIn(mFolder).empty()) << c.what;
    // Restores the border so that the next case is refused for its own reason and not for this
    // one.
    if (c.emptyBorder) bormod(mSecond, Rect{0, 0, mInch, mInch});
  }
}

TEST_F(CompareJobsTest, AFailedWriteEndsTheComparisonWithoutPartialFiles) {
  RecordingHandler handler(mFolder);
  // Declared outside the block because the limit object lives only as long as the comparison,
  // while the checks come after it.
  int result = 0;
  {
    // Room for the header and some 40 rows of each file.
    const TestSupport::FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.IsSet());
    // Matching files are to be kept here, so an empty folder can only mean that the failure
    // removed what had been written, not the usual deletion of matches.
    result = Compare(handler, DifferenceSettings(0, 0, 100, false, true, 2, 2));
  }
  EXPECT_LT(result, 0);
  EXPECT_TRUE(FilesIn(mFolder).empty());
  EXPECT_EQ(handler.jobsTaken, 0);
}

TEST_F(CompareJobsTest, ACancelReportsWholeFiles) {
  RecordingHandler handler(mFolder);
  // The first 19 polls let the work go on; the 20th and every later one ask to stop.
  CancellingListener listener(20);
  QorSys::ProgressListener* previous = QorSys::SetProgressListener(&listener);
  const int result = Compare(handler, DifferenceSettings(0, 0, 100, false, true, 2, 2));
  QorSys::SetProgressListener(previous);
  // Clears the cancel state as well as the listener, so that the request does not carry over into
  // later work.
  QorSys::cancelset(false);
  ASSERT_EQ(result, 0);
  // The difference job shows both files with their captions.
  EXPECT_EQ(handler.objects, 5);
  const GreyImage cyan = ReadGrey(mFolder / "7-Cyan-dif.tif");
  ASSERT_EQ(cyan.height, 100) << "the file holds every row";
  // A full comparison would count 1800 and find differences down to row 59, the last row of the
  // second square. Fewer differences, and only 128 from row 59 on, show that the work stopped
  // early and the remaining rows were still written.
  const int64_t differing = CountOtherThan(cyan, 128);
  EXPECT_LT(differing, kSquaresDiffer);
  // The rows not compared show no difference.
  EXPECT_TRUE(std::all_of(cyan.pixels.begin() + 59 * 100, cyan.pixels.end(),
                          [](uint8_t p) { return p == 128; }));
  EXPECT_EQ(CountOtherThan(ReadGrey(mFolder / "7-Magenta-dif.tif"), 128), 0);
}

}  // namespace
