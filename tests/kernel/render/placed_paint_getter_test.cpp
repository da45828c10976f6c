// Placed pictures in the render: the rip value arithmetic, the cache-file
// reader (plain, mirrored, short files), placed job files ripped into cache
// files shared by mirrored placements, reader retries, refused PDFs,
// progress, and pictures drawn from their previews.
#include "kernel/render/placed_job_ripper_p.h"
#include "kernel/render/placed_paint_getters_p.h"

#include "render_test_util.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>
#include <kernel/render/show_message_exception.h>

#include <genlib/message.h>
#include <sysio/sysio.h>
#include <syslib/datetime.h>
#include <syslib/file_spec.h>
#include <syslib/localization.h>

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(PlacedRipValueTest, CoverageMixesTheLineIn) {
  struct Case {
    int value, coverage, alpha, line, result;
  };
  const Case cases[] = {
      {0, 128, 255, 255, 127}, {100, 128, 255, 255, 227}, {200, 128, 255, 255, 255},
      {77, 255, 255, 255, 77}, {0, 0, 255, 100, 100},     {0, 0, 0, 100, 0},
      {40, 0, 128, 200, 140},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SC::PlacedRipValue(c.value, c.coverage, c.alpha, c.line), c.result)
        << c.value << " " << c.coverage << " " << c.alpha << " " << c.line;
  }
}

class TempFolder {
 public:
  TempFolder() {
    mPath = std::filesystem::temp_directory_path() /
            ("tivane_placed_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(mPath);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
  }
  const std::filesystem::path& Path() const { return mPath; }

 private:
  std::filesystem::path mPath;
};

// A cache file of `records` records of 3 pixels, 2 channels: value byte
// r x 10 + pixel x 2 + channel, coverage byte 200 + the same.
std::shared_ptr<QorSys::FileIO> CacheFile(const std::filesystem::path& path, int records) {
  std::ofstream out(path, std::ios::binary);
  for (int r = 0; r < records; ++r) {
    for (int part = 0; part < 2; ++part) {
      for (int p = 0; p < 3; ++p) {
        for (int c = 0; c < 2; ++c) out.put(static_cast<char>(part * 200 + r * 10 + p * 2 + c));
      }
    }
  }
  out.close();
  auto file = std::make_shared<QorSys::FileIO>(QorSys::FileSpec(path.string()));
  EXPECT_TRUE(file->Open(QorSys::FileIO::kReadAccess));
  return file;
}

TEST(BufferedFileTest, RowsPlainAndMirrored) {
  TempFolder folder;
  auto file = CacheFile(folder.Path() / "cache", 3);
  struct Case {
    bool mirrorX, mirrorY;
    int row, record;
  };
  for (const Case& c : {Case{false, false, 1, 1}, Case{false, true, 0, 2}, Case{true, false, 2, 2},
                        Case{true, true, 2, 0}}) {
    SCOPED_TRACE(std::to_string(c.mirrorX) + std::to_string(c.mirrorY) + std::to_string(c.row));
    const SC::BufferedFile reader(file, {0, 0, 3, 3}, 3, 3, 2, c.mirrorX, c.mirrorY);
    std::vector<uint8_t> values(6), coverage(6);
    reader.ReadRow(values.data(), coverage.data(), c.row);
    for (int p = 0; p < 3; ++p) {
      const int source = c.mirrorX ? 2 - p : p;  // the pixels reversed, channels kept
      for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(values[static_cast<size_t>(p * 2 + ch)], c.record * 10 + source * 2 + ch);
        EXPECT_EQ(coverage[static_cast<size_t>(p * 2 + ch)], 200 + c.record * 10 + source * 2 + ch);
      }
    }
  }
}

// A cancelled rip leaves a short file: a row beyond it fails, and a mirrored
// read of an existing record still reads that record (from the start).
TEST(BufferedFileTest, ShortFilesFailOnTheirMissingRows) {
  TempFolder folder;
  auto file = CacheFile(folder.Path() / "cache", 2);
  std::vector<uint8_t> values(6), coverage(6);
  const SC::BufferedFile plain(file, {0, 0, 3, 3}, 3, 3, 2, false, false);
  EXPECT_THROW(plain.ReadRow(values.data(), coverage.data(), 2), SC::ShowMessageException);
  EXPECT_THROW(plain.ReadRow(values.data(), coverage.data(), -1), SC::ShowMessageException);
  const SC::BufferedFile mirrored(file, {0, 0, 3, 3}, 3, 3, 2, false, true);
  EXPECT_THROW(mirrored.ReadRow(values.data(), coverage.data(), 0), SC::ShowMessageException);
  mirrored.ReadRow(values.data(), coverage.data(), 1);  // record 1
  EXPECT_EQ(values[0], 10);
  EXPECT_EQ(coverage[0], 210);
  EXPECT_THROW(mirrored.ReadRow(values.data(), coverage.data(), 3), SC::ShowMessageException);
}

// A job placing another job file (a cyan and a magenta rectangle) as artwork.
class PlacedJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mBuilder.ProcessInks();
    mCyan = sepgetcmyk(mBuilder.Job(), 0);
    mMagenta = sepgetcmyk(mBuilder.Job(), 1);
    jobstr* source = jobnew(false);
    laynew(source, "Art", 0, nullptr);
    int process[4] = {TivaneLib::AddSeparation(source, "Cyan", -360.0F, 100, 0, 0, 0),
                      TivaneLib::AddSeparation(source, "Magenta", -360.0F, 0, 100, 0, 0),
                      TivaneLib::AddSeparation(source, "Yellow", -360.0F, 0, 0, 100, 0),
                      TivaneLib::AddSeparation(source, "Black", -360.0F, 0, 0, 0, 100)};
    setCMYKFlags(source, process);
    std::array<uint8_t, 64> cyan;
    cyan.fill(255);
    cyan[static_cast<size_t>(process[0])] = 100;
    std::array<uint8_t, 64> magenta;
    magenta.fill(255);
    magenta[static_cast<size_t>(process[1])] = 50;
    QorDB::Layer* layer = laynew(source, "Placed", 0, nullptr);
    QorDB::Path* a = QorDB::rec2pat(0, 0, 40, 30);
    a->setPaint(painewflat(source, 0, cyan.data(), kOpaque, Normal, kNoSoftMask, 0, false));
    QorDB::objins(layer, a);
    QorDB::Path* b = QorDB::rec2pat(20, 10, 60, 50);
    b->setPaint(painewflat(source, 0, magenta.data(), kOpaque, Normal, kNoSoftMask, 0, false));
    QorDB::objins(layer, b);
    // Yellow whose right edge (x = 41) is odd: at 2 units a pixel it halves one.
    std::array<uint8_t, 64> yellow;
    yellow.fill(255);
    yellow[static_cast<size_t>(process[2])] = 100;
    QorDB::Path* y = QorDB::rec2pat(70, 0, 80, 41);
    y->setPaint(painewflat(source, 0, yellow.data(), kOpaque, Normal, kNoSoftMask, 0, false));
    QorDB::objins(layer, y);
    // Both jobs: the border over 0..100 with the ruler origin at its corner
    // (a placement's origin is the placed job's ruler origin).
    for (jobstr* job : {source, mBuilder.Job()}) {
      bormod(job, QorSys::tn_rectangle<int>{0, 0, 100, 100});
      rulset(job, 0, 0);
    }
    mSourceFile = mFolder.Path() / "placed.job";
    SaveTivaneFileOptions options;
    ASSERT_EQ(
        dosaveas(source, 1, QorSys::FileSpec(mSourceFile.string()), nullptr, options, nullptr), 0);
    mSource = source;
    QorSys::filref ref;
    ref.SetPath(mSourceFile.string());
    QorSys::fil handle;
    ASSERT_EQ(QorSys::filope(&handle, nullptr, ref), 0);
    mPicture = picget(mBuilder.Job(), &handle, false, 0, -1, true);
    handle.Close();
    ASSERT_TRUE(picisart(mPicture)) << mPicture;
  }
  // A placement of the job at (v, h) with axes A, B ((y, x) each).
  QorDB::Path* Place(int v, int h, int ay, int ax, int by, int bx) {
    const int frame[6] = {v, h, v + ay, h + ax, v + by, h + bx};
    const uint16_t paint = painewepsf(mBuilder.Job(), 0, static_cast<uint16_t>(mPicture), frame, 0,
                                      kOpaque, Normal, kNoSoftMask, 0, 0);
    return mBuilder.Rectangle(-100, -100, 200, 200, paint);
  }
  RenderTest::Render RipRender(int width = 100, int height = 100) {
    RenderTest::Render render(mBuilder.Job(), {0, 0, 100, 100}, width, height);
    render.options->Set("RipPlacedTivane", 1);
    return render;
  }

  TempFolder mFolder;
  RenderTest::JobBuilder mBuilder;
  jobstr* mSource = nullptr;
  std::filesystem::path mSourceFile;
  int mPicture = -1;
  int mCyan = 0;
  int mMagenta = 0;
};

// Ripped at 0,0 at 100 %, the placed job renders as the job itself does.
TEST_F(PlacedJobTest, RipAtTheOriginEqualsTheJob) {
  Place(0, 0, 10000, 0, 0, 10000);
  auto render = RipRender();
  const auto cyan = RenderTest::ChannelRows(render, mBuilder.Root(), mCyan);
  const auto magenta = RenderTest::ChannelRows(render, mBuilder.Root(), mMagenta);
  RenderTest::Render direct(mSource, {0, 0, 100, 100}, 100, 100);
  EXPECT_EQ(cyan, RenderTest::ChannelRows(direct, jobGetSpahan(mSource), sepgetcmyk(mSource, 0)));
  EXPECT_EQ(magenta,
            RenderTest::ChannelRows(direct, jobGetSpahan(mSource), sepgetcmyk(mSource, 1)));
  EXPECT_EQ(cyan[10][10], 255);
  EXPECT_EQ(magenta[50][40], 128);
  EXPECT_EQ(magenta[10][40], 0);
}

TEST_F(PlacedJobTest, MirroredPlacementsShareOneCacheFile) {
  auto render = RipRender();
  auto impl = render.Impl(mBuilder.Root());
  SC::FileBuffer& buffer = impl->GetData().fileBuffer;
  paityp plain = *paipoi(mBuilder.Job(), 0);
  plain.fla = kPaintPlaced;
  plain.ref = static_cast<uint16_t>(mPicture);
  const int32_t frame[6] = {0, 0, 10000, 0, 0, 10000};
  std::copy(frame, frame + 6, plain.mat);
  paityp mirrored = plain;
  const int32_t flipped[6] = {0, 60, 10000, 60, 0, 60 - 10000};  // left to right
  std::copy(flipped, flipped + 6, mirrored.mat);
  paityp turned = plain;  // 180 degrees
  const int32_t half[6] = {70, 60, 70 - 10000, 60, 70, 60 - 10000};
  std::copy(half, half + 6, turned.mat);
  auto a = buffer.GetFile(plain, *impl);
  auto b = buffer.GetFile(mirrored, *impl);
  auto c = buffer.GetFile(turned, *impl);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(buffer.GetNodes().size(), 1U);
  EXPECT_FALSE(a->MirrorX() || a->MirrorY());
  EXPECT_TRUE(b->MirrorX() && !b->MirrorY());
  EXPECT_TRUE(c->MirrorX() && c->MirrorY());
  const int w = a->GetWidth();
  const int h = a->GetHeight();
  const size_t n = static_cast<size_t>(impl->GetChannelCount());
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 2);
  const size_t bytes = static_cast<size_t>(w) * n;
  std::vector<uint8_t> va(bytes), ca(bytes), vb(bytes), cb(bytes), vc(bytes), cc(bytes);
  for (int r = 0; r < h; ++r) {
    a->ReadRow(va.data(), ca.data(), r);
    b->ReadRow(vb.data(), cb.data(), r);
    c->ReadRow(vc.data(), cc.data(), h - 1 - r);
    for (int p = 0; p < w; ++p) {
      const auto at = [&](int q) {
        return static_cast<std::ptrdiff_t>(static_cast<size_t>(q) * n);
      };
      EXPECT_TRUE(
          std::equal(va.begin() + at(p), va.begin() + at(p + 1), vb.begin() + at(w - 1 - p)));
      EXPECT_TRUE(
          std::equal(ca.begin() + at(p), ca.begin() + at(p + 1), cc.begin() + at(w - 1 - p)));
    }
  }
  // Another scale is another file.
  paityp larger = plain;
  const int32_t twice[6] = {0, 0, 20000, 0, 0, 20000};
  std::copy(twice, twice + 6, larger.mat);
  auto twiceAsLarge = buffer.GetFile(larger, *impl);
  ASSERT_TRUE(twiceAsLarge);
  EXPECT_EQ(buffer.GetNodes().size(), 2U);
  // The placed artwork was scaled before the rip: twice the pixels, and the
  // cyan over the top left rows.
  EXPECT_NEAR(twiceAsLarge->GetWidth(), 2 * w, 3);
  EXPECT_NEAR(twiceAsLarge->GetHeight(), 2 * h, 3);
  std::vector<uint8_t> wide(static_cast<size_t>(twiceAsLarge->GetWidth()) * n);
  std::vector<uint8_t> wideCoverage(wide.size());
  twiceAsLarge->ReadRow(wide.data(), wideCoverage.data(), 20);
  int cyanChannel = -1;
  for (const auto& node : render.table->Channels()) {
    if (node.separation == mCyan) cyanChannel = node.index;
  }
  ASSERT_GE(cyanChannel, 0);
  EXPECT_EQ(wide[50 * n + static_cast<size_t>(cyanChannel)], 255);  // x 48..50 of 0..60
  EXPECT_EQ(wide[70 * n + static_cast<size_t>(cyanChannel)], 0);
}

// With oversampling 2 a pixel half covered by the rip's artwork holds the
// mean of its sub-pixels and half coverage.
TEST_F(PlacedJobTest, OversampledRipsAverageValuesAndCoverage) {
  auto render = RipRender(50, 50);  // 2 units a pixel
  render.options->Set("OversamplingForPlacedTivane", 2);
  auto impl = render.Impl(mBuilder.Root());
  paityp placement = *paipoi(mBuilder.Job(), 0);
  placement.fla = kPaintPlaced;
  placement.ref = static_cast<uint16_t>(mPicture);
  const int32_t frame[6] = {0, 0, 10000, 0, 0, 10000};
  std::copy(frame, frame + 6, placement.mat);
  auto file = impl->GetData().fileBuffer.GetFile(placement, *impl);
  ASSERT_TRUE(file);
  // One pixel of margin: the rip starts at main pixel -1.
  ASSERT_EQ(file->GetRectangle().top, -1);
  ASSERT_EQ(file->GetRectangle().left, -1);
  const size_t n = static_cast<size_t>(impl->GetChannelCount());
  std::vector<uint8_t> values(static_cast<size_t>(file->GetWidth()) * n);
  std::vector<uint8_t> coverage(values.size());
  int channel = -1;
  for (const auto& node : render.table->Channels()) {
    if (node.separation == sepgetcmyk(mBuilder.Job(), 2)) channel = node.index;
  }
  ASSERT_GE(channel, 0);
  file->ReadRow(values.data(), coverage.data(), 37 + 1);  // job rows 74..76
  // Main column 20 covers x 40..42; the yellow ends at 41: of its four
  // sub-pixels the two left ones are painted.
  const size_t at = static_cast<size_t>(20 + 1) * n + static_cast<size_t>(channel);
  EXPECT_EQ(values[at], 128);
  EXPECT_EQ(coverage[at], 128);
  EXPECT_EQ(values[at - n], 255);
  EXPECT_EQ(coverage[at - n], 255);
  EXPECT_EQ(values[at + n], 0);
  EXPECT_EQ(coverage[at + n], 0);
}

// The reader of a cache file is opened at the third try, 100 ms apart.
int gOpens = 0;
bool FailTwice(QorSys::FileIO& file) {
  ++gOpens;
  if (gOpens <= 2) return false;
  return file.Open(QorSys::FileIO::kReadAccess);
}

TEST_F(PlacedJobTest, ReadersRetryOpening) {
  Place(0, 0, 10000, 0, 0, 10000);
  std::vector<int> waits;
  QorSys::SetSleepProvider([&](int milliseconds) { waits.push_back(milliseconds); });
  gOpens = 0;
  const SC::FileBuffer::ReaderOpen previous = SC::FileBuffer::SetReaderOpen(&FailTwice);
  auto render = RipRender();
  const auto cyan = RenderTest::ChannelRows(render, mBuilder.Root(), mCyan);
  SC::FileBuffer::SetReaderOpen(previous);
  QorSys::SetSleepProvider({});
  EXPECT_EQ(gOpens, 3);
  EXPECT_EQ(waits, (std::vector<int>{100, 100}));
  ASSERT_EQ(cyan.size(), 100U);
  EXPECT_EQ(cyan[10][10], 255);
}

bool NeverOpens(QorSys::FileIO&) { return false; }

TEST_F(PlacedJobTest, ReadersGiveUpAfterSixTries) {
  Place(0, 0, 10000, 0, 0, 10000);
  std::vector<int> waits;
  QorSys::SetSleepProvider([&](int milliseconds) { waits.push_back(milliseconds); });
  const SC::FileBuffer::ReaderOpen previous = SC::FileBuffer::SetReaderOpen(&NeverOpens);
  auto render = RipRender();
  auto impl = render.Impl(mBuilder.Root());
  SC::LineComposer composer(impl->GetChannelCount(), false, false);
  EXPECT_THROW(
      {
        while (impl->NextLine(composer)) composer.Reset();
      },
      SC::ShowMessageException);
  SC::FileBuffer::SetReaderOpen(previous);
  QorSys::SetSleepProvider({});
  EXPECT_EQ(waits.size(), 5U);
}

TEST_F(PlacedJobTest, PlacedPdfsAreRefused) {
  QorSys::Localization::AddString(SC::kScanConverterDictionary,
                                  "TIVANERIPPER/CANNOT HANDLE PDF FILE", "Cannot rip a PDF");
  QorGen::RecordingMessageSink sink;
  QorGen::MessageSink* previous = QorGen::SetMessageSink(&sink);
  auto render = RipRender();
  auto impl = render.Impl(mBuilder.Root());
  paityp pdf = *paipoi(mBuilder.Job(), 0);
  pdf.fla = kPaintPlaced;
  pdf.ref = static_cast<uint16_t>(PictureBaseOf(PictureKind::kPdf));
  ASSERT_TRUE(picispdf(pdf.ref));
  EXPECT_THROW(impl->GetData().fileBuffer.GetFile(pdf, *impl), SC::ShowMessageException);
  // Inside a placed job the refusal names the job too, in the text shown
  // and in the exception that ends the render.
  impl->GetData().fileBuffer.SetPlacedIn("the placed job /jobs/die.job: ");
  std::string told;
  try {
    impl->GetData().fileBuffer.GetFile(pdf, *impl);
  } catch (const SC::ShowMessageException& refusal) {
    told = refusal.what();
  }
  QorGen::SetMessageSink(previous);
  EXPECT_EQ(told, "the placed job /jobs/die.job: a placed PDF file: Cannot rip a PDF");
  EXPECT_TRUE(impl->GetData().fileBuffer.GetNodes().empty());
  const std::vector<std::string> texts = sink.Texts();
  ASSERT_EQ(texts.size(), 2U);  // shown again on the second try
  EXPECT_EQ(texts[0], "a placed PDF file: Cannot rip a PDF");
  EXPECT_EQ(texts[1], told);
}

// A placed job whose file is gone paints nothing, and the render goes on.
TEST_F(PlacedJobTest, APlacedJobThatCannotBeOpenedPaintsNothing) {
  Place(0, 0, 10000, 0, 0, 10000);
  mBuilder.Rectangle(80, 80, 90, 90, mBuilder.Flat({{mMagenta, 100}}));
  std::filesystem::remove(mSourceFile);
  auto render = RipRender();
  const auto cyan = RenderTest::ChannelRows(render, mBuilder.Root(), mCyan);
  const auto magenta = RenderTest::ChannelRows(render, mBuilder.Root(), mMagenta);
  ASSERT_EQ(cyan.size(), 100U);
  EXPECT_EQ(cyan[10][10], 0);
  EXPECT_EQ(magenta[85][85], 255);
}

TEST_F(PlacedJobTest, PlainObjectsReportEveryPercentOnce) {
  mBuilder.Rectangle(0, 0, 50, 50, mBuilder.Flat({{mCyan, 100}}));
  RenderTest::Render render(mBuilder.Job(), {0, 0, 100, 100}, 100, 100);
  std::vector<unsigned> reported;
  auto converter = SC::ScanConverterFactory(
      render.environment, render.table, render.window, mBuilder.Root(), render.options,
      render.cache, [&](const unsigned& p) { reported.push_back(p); }, 1.0);
  while (converter->GetLine() != nullptr) {
  }
  std::vector<unsigned> expected;
  for (unsigned p = 0; p <= 100; ++p) expected.push_back(p);
  EXPECT_EQ(reported, expected);
}

}  // namespace

namespace {

// A TIFF of two equal rows of four pixels at 72 ppi, `samples` bytes a
// pixel, opened as a picture of the job: its number.
int PlaceTiff(jobstr* job, const std::filesystem::path& path, int samples, int photometric,
              const uint8_t* row) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(tiff, nullptr);
  if (tiff == nullptr) return -1;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  if (photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 72.0);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 72.0);
  for (uint32_t y = 0; y < 2; ++y) {
    EXPECT_EQ(TIFFWriteScanline(tiff, const_cast<uint8_t*>(row), y, 0), 1);
  }
  TIFFClose(tiff);
  QorSys::filref ref;
  ref.SetPath(path.string());
  QorSys::fil handle;
  EXPECT_EQ(QorSys::filope(&handle, nullptr, ref), 0);
  const int picture = picget(job, &handle, false, 0, -1, true);
  handle.Close();
  return picture;
}

}  // namespace

namespace {

// An RGB TIFF of one row: black, white, red, blue, placed at its own size
// over one device pixel per picture pixel.
class PlacedPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mBuilder.ProcessInks();
    const uint8_t row[12] = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255};
    mPicture = PlaceTiff(mBuilder.Job(), mFolder.Path() / "row.tif", 3, PHOTOMETRIC_RGB, row);
    ASSERT_GE(mPicture, 0);
    picsiz(mBuilder.Job(), mPicture, 1.0, &mHeight, &mWidth);
    ASSERT_GT(mWidth, 0);
  }
  // Channel bytes of the slots at pixel row 0 for the four pixels.
  std::vector<std::vector<int>> Render(uint16_t registration) {
    const int frame[6] = {0, 0, 10000, 0, 0, 10000};
    const uint16_t paint = painewepsf(mBuilder.Job(), 0, static_cast<uint16_t>(mPicture), frame,
                                      registration, kOpaque, Normal, kNoSoftMask, 0, 0);
    QorDB::Path* path = mBuilder.Rectangle(0, 0, mHeight, mWidth, paint);
    RenderTest::Render render(mBuilder.Job(), {0, 0, mHeight, mWidth}, 4, 2);
    std::vector<std::vector<int>> out;
    for (int process = 0; process < 4; ++process) {
      out.push_back(
          RenderTest::ChannelRows(render, mBuilder.Root(), sepgetcmyk(mBuilder.Job(), process))[0]);
    }
    QorDB::objrem(path);
    return out;
  }

  TempFolder mFolder;
  RenderTest::JobBuilder mBuilder;
  int mPicture = -1;
  int mHeight = 0;
  int mWidth = 0;
};

TEST_F(PlacedPreviewTest, CompositePreviewsBecomeInks) {
  ASSERT_FALSE(picHasSeparatedPreview(mBuilder.Job(), mPicture));
  const auto inks = Render(0);
  // Black gives black only; white no ink; red magenta and yellow; blue cyan
  // and magenta.
  EXPECT_EQ(inks[0], (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(inks[1], (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(inks[2], (std::vector<int>{0, 0, 255, 0}));
  EXPECT_EQ(inks[3], (std::vector<int>{255, 0, 0, 0}));
}

TEST_F(PlacedPreviewTest, ARegisteredPicturePaintsOnlyItsChannel) {
  const int magenta = sepgetcmyk(mBuilder.Job(), 1);
  const auto inks = Render(static_cast<uint16_t>(magenta + 1));
  // 255 minus the 30/59/11 luminance.
  EXPECT_EQ(inks[1], (std::vector<int>{255, 0, 255 - 76, 255 - 28}));
  EXPECT_EQ(inks[0], (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(inks[3], (std::vector<int>{0, 0, 0, 0}));
}

}  // namespace

namespace {

// A CMYK TIFF (black only, magenta and yellow, nothing, magenta only)
// placed at its own size renders its own channels.
TEST(PlacedCmykPictureTest, RendersItsChannels) {
  TempFolder folder;
  RenderTest::JobBuilder builder;
  builder.ProcessInks();
  const uint8_t row[16] = {0, 0, 0, 255, 0, 255, 255, 0, 0, 0, 0, 0, 0, 255, 0, 0};
  const int picture =
      PlaceTiff(builder.Job(), folder.Path() / "cmyk.tif", 4, PHOTOMETRIC_SEPARATED, row);
  ASSERT_GE(picture, 0);
  int height = 0, width = 0;
  picsiz(builder.Job(), picture, 1.0, &height, &width);
  const int frame[6] = {0, 0, 10000, 0, 0, 10000};
  builder.Rectangle(0, 0, height, width,
                    painewepsf(builder.Job(), 0, static_cast<uint16_t>(picture), frame, 0, kOpaque,
                               Normal, kNoSoftMask, 0, 0));
  RenderTest::Render render(builder.Job(), {0, 0, height, width}, 4, 2);
  for (int process = 0; process < 4; ++process) {
    SCOPED_TRACE(process);
    const auto rows =
        RenderTest::ChannelRows(render, builder.Root(), sepgetcmyk(builder.Job(), process));
    ASSERT_EQ(rows.size(), 2U);
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(rows[1][static_cast<size_t>(x)], row[x * 4 + process]) << x;
  }
}

}  // namespace
