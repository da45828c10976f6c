// Contone output of mapped pictures: the tile walk, the line protocol
// (borders, repeated first and last lines, mask bits), the downsampling
// decision, the choice of transfer object, the shared arithmetic (tilatt,
// tilmixtra, tile preparation, the vectoriser's rows), placements that
// cannot be inverted, a failed tile, a deep stack of half-transparent
// pictures composited within the piece limit, and the output bytes held
// fixed by digest.
#include <kernel/contone/contone_output.h>

#include "contone_file_support.h"

#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_channels.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/color_spaces.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <genlib/raster_rows.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <syslib/progress.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <ios>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Image {
  std::string kind;
  int rows = 0;
  int columns = 0;
  int tileRow = 0;
  int tileColumn = 0;
  bool mask = false;
  bool ended = false;
  int count = -1;
  int channels = -1;
  std::vector<std::vector<uint8_t>> lines;
};

// Logs every image's begin, lines and end.
class RecordingOutput : public ctouttyp {
 public:
  explicit RecordingOutput(jobstr* job) : ctouttyp(job, 0) {}
  using ctouttyp::Downsampler;

  proofimghan* tilcopcolbeg(jobstr*, QorDB::Object*, const uint8_t*, const uint8_t* mask, int rows,
                            int columns, const double*) override {
    return Begin("colour", rows, columns, mask != nullptr);
  }
  void tilcopcolend(proofimghan* h) override { End(h); }
  proofimghan* tilcopmaskbeg(jobstr*, QorDB::Object*, const uint16_t*, const uint8_t*, int rows,
                             int columns, const double*) override {
    return Begin("mask", rows, columns, true);
  }
  void tilcopmaskend(proofimghan* h) override { End(h); }
  proofimghan* tilcopsoftmaskbeg(QorDB::Object*, int, int, int rows, int columns,
                                 const double*) override {
    return Begin("softmask", rows, columns, false);
  }
  void tilcopsoftmaskend(proofimghan* h) override { End(h); }
  proofimghan* tilcopsepbeg(QorDB::Object*, int, int, int rows, int columns,
                            const double*) override {
    return Begin("separation", rows, columns, false);
  }
  void tilcopsepend(proofimghan* h) override { End(h); }
  void tilcopline(proofimghan* h, const uint8_t* line, int count, int channels) override {
    Image& image = images.at(reinterpret_cast<size_t>(h) - 1);
    image.count = count;
    image.channels = channels;
    const size_t bytes =
        image.kind == "mask" ? static_cast<size_t>(count) : static_cast<size_t>(count) * channels;
    image.lines.emplace_back(line, line + bytes);
  }
  int checkImageMaskOutput(jobstr* job, int separation, int map) override {
    return answer == INT_MIN ? ctouttyp::checkImageMaskOutput(job, separation, map) : answer;
  }

  std::vector<Image> images;
  int answer = INT_MIN;

 private:
  proofimghan* Begin(const char* kind, int rows, int columns, bool mask) {
    Image image;
    image.kind = kind;
    image.rows = rows;
    image.columns = columns;
    image.tileRow = tileRowOrigin;
    image.tileColumn = tileColumnOrigin;
    image.mask = mask;
    images.push_back(image);
    return reinterpret_cast<proofimghan*>(images.size());
  }
  void End(proofimghan* h) { images.at(reinterpret_cast<size_t>(h) - 1).ended = true; }
};

class ContoneOutputTest : public ContoneTest::ContoneJobTest {
 protected:
  void SetUp() override {
    ContoneJobTest::SetUp();
    sepnewcmyk(mJob, -1, true);
    // A black ink of its own: its CMYK is 0, 0, 0, 100 as saved.
    mBlack = sepnew(mJob, "Contone Black", 45.0f, 0, 0, 0, 100);
    ASSERT_GE(mBlack, 0);
    mLayer = QorDB::laynew();
    QorDB::objins(jobGetSpahan(mJob), mLayer);
    mUnit = QorDB::getppi() / 300.0;
  }
  void TearDown() override {
    QorSys::cancelset(false);
    ContoneJobTest::TearDown();
  }
  int K() const { return mBlack; }

  // An internal channel of rows x columns, every stored byte `value`; with
  // `value` 255 and `constant` the tiles are the shared all-255 tile.
  int Channel(int rows, int columns, int value, bool constant = false) {
    const int element = AddChannel(mStore, rows, columns, "C" + std::to_string(value));
    const int tileColumns = (columns + 255) / 256;
    for (int a = 0; a < (rows + 255) / 256; ++a) {
      for (int b = 0; b < tileColumns; ++b) {
        if (constant) {
          chatilarrtyp& table = mStore->elements[static_cast<size_t>(element)].current[0];
          tilindtyp tile = table.gettilind(a * tileColumns + b);
          table.settilind(a * tileColumns + b, tilindtyp(tile.getfilnum(), tile.getictfil(), 2));
          continue;
        }
        EXPECT_NE(FillTile(mStore, element, a * tileColumns + b, value), nullptr);
      }
    }
    return element;
  }
  // A map of `element` on black with its colour, mix and alpha percent and
  // `opacity` (an element) as opacity channel.
  int Map(int element, int colour, int mix, int alpha, int opacity = -1) {
    uint8_t colours[kMapSlotCount];
    uint8_t mixes[kMapSlotCount] = {};
    uint8_t alphas[kMapSlotCount];
    int parameters[kMapSlotCount] = {};
    std::fill(std::begin(colours), std::end(colours), 255);
    std::fill(std::begin(alphas), std::end(alphas), 100);
    colours[K()] = static_cast<uint8_t>(colour);
    mixes[K()] = static_cast<uint8_t>(mix);
    alphas[K()] = static_cast<uint8_t>(alpha);
    mapdatbeg(mJob);
    if (element >= 0) mapdatdo(mJob, element, K(), 0);
    if (opacity >= 0) mapdatdo(mJob, opacity, -1, 0);
    return mapdatend(mJob, colours, alphas, mixes, parameters);
  }
  // The outline of a map of rows x columns placed at the origin.
  QorDB::Path* Picture(int rows, int columns, bool inJob = false) {
    QorDB::Path* path = QorDB::rec2pat(0, 0, static_cast<int>(std::lround(rows * mUnit)),
                                       static_cast<int>(std::lround(columns * mUnit)));
    if (inJob) QorDB::objins(mLayer->asList(), path);
    return path;
  }
  bool Output(RecordingOutput& out, int map, int separation, QorDB::Object* picture,
              double a = 1.0) {
    return out.mapcopint(mJob, map, separation, picture, picture, 0, 0, 0, a, a, 0.0, 0.0);
  }

  QorDB::Layer* mLayer = nullptr;
  double mUnit = 1.0;
  int mBlack = -1;
};

// Every image of a rectangle of R x C pixels has R + 2 lines of C + 2
// pixels whose borders repeat their neighbours.
void ExpectBordered(const Image& image) {
  ASSERT_TRUE(image.ended);
  ASSERT_EQ(image.lines.size(), static_cast<size_t>(image.rows + 2));
  const size_t channels = static_cast<size_t>(image.channels);
  EXPECT_EQ(image.count, image.columns + 2);
  EXPECT_EQ(image.lines.front(), image.lines[1]);
  EXPECT_EQ(image.lines.back(), image.lines[image.lines.size() - 2]);
  for (const std::vector<uint8_t>& line : image.lines) {
    ASSERT_EQ(line.size(), static_cast<size_t>(image.columns + 2) * channels);
    for (size_t c = 0; c < channels; ++c) {
      EXPECT_EQ(line[c], line[channels + c]);
      EXPECT_EQ(line[line.size() - channels + c], line[line.size() - 2 * channels + c]);
    }
  }
}

TEST_F(ContoneOutputTest, TileWalkAndLineProtocol) {
  // 300 x 300: four tiles, row-major, each bordered.
  {
    const int map = Map(Channel(300, 300, 200), 100, 0, 100);
    std::unique_ptr<QorDB::Path, void (*)(QorDB::Object*)> picture(Picture(300, 300),
                                                                   QorDB::objrem);
    RecordingOutput out(mJob);
    EXPECT_TRUE(Output(out, map, -1, picture.get()));
    ASSERT_EQ(out.images.size(), 4u);
    const int sizes[4][4] = {
        {0, 0, 256, 256}, {0, 256, 256, 44}, {256, 0, 44, 256}, {256, 256, 44, 44}};
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const Image& image = out.images[i];
      EXPECT_EQ(image.kind, "colour");
      EXPECT_EQ(image.tileRow, sizes[i][0]);
      EXPECT_EQ(image.tileColumn, sizes[i][1]);
      EXPECT_EQ(image.rows, sizes[i][2]);
      EXPECT_EQ(image.columns, sizes[i][3]);
      EXPECT_EQ(image.channels, 4);
      ExpectBordered(image);
      // CMYK ink: black 200, the rest none.
      EXPECT_EQ(image.lines[5][4 * 3 + 3], 200);
      EXPECT_EQ(image.lines[5][4 * 3 + 0], 0);
    }
  }
  // 10 x 20: 12 lines of 22 pixels.
  const int map = Map(Channel(10, 20, 90), 100, 0, 100);
  QorDB::Path* picture = Picture(10, 20);
  RecordingOutput out(mJob);
  EXPECT_TRUE(Output(out, map, -1, picture));
  ASSERT_EQ(out.images.size(), 1u);
  EXPECT_EQ(out.images[0].rows, 10);
  EXPECT_EQ(out.images[0].columns, 20);
  EXPECT_EQ(out.images[0].lines.size(), 12u);
  ExpectBordered(out.images[0]);
  // A placement without inverse outputs nothing; nor does a separation
  // whose transfer object the output does not make.
  RecordingOutput none(mJob);
  EXPECT_TRUE(Output(none, map, -1, picture, 0.0));
  EXPECT_TRUE(none.mapcopint(mJob, map, -1, picture, picture, 0, 0, 0, 1.0, 1.0, 1.0, 1.0));
  EXPECT_TRUE(Output(none, map, K(), picture));
  EXPECT_TRUE(none.images.empty());
  QorDB::objrem(picture);
}

TEST_F(ContoneOutputTest, ImageMasksAndSoftMasks) {
  // Constant 255 colour with a 0/255 opacity: an image mask, MSB first.
  const int opacity = Channel(9, 10, 0);
  unsigned char* tile = nullptr;
  ASSERT_EQ(mapelerealin(mJob, &tile, 0, opacity), 0);
  ASSERT_NE(tile, nullptr);
  for (int r = 0; r < 9; ++r) {
    for (int k = 0; k < 10; ++k) tile[r * 256 + k] = k % 3 == 0 ? 255 : 0;
  }
  mapeleunllin(mJob, 0, opacity);
  const int map = Map(Channel(9, 10, 255, true), 100, 0, 100, opacity);
  QorDB::Path* picture = Picture(9, 10);
  RecordingOutput out(mJob);
  EXPECT_EQ(out.checkImageMaskOutput(mJob, -1, map), 1);
  EXPECT_EQ(out.checkImageMaskOutput(mJob, K(), map), 0);
  EXPECT_TRUE(Output(out, map, -1, picture));
  ASSERT_EQ(out.images.size(), 1u);
  const Image& mask = out.images[0];
  EXPECT_EQ(mask.kind, "mask");
  EXPECT_EQ(mask.count, (10 + 9) / 8);
  ASSERT_EQ(mask.lines.size(), 11u);
  // Pixels -1 (border, as 0), 0, 1 ... 9, 10 (border, as 9): set at 0, 3,
  // 6 and 9, so bits 0, 1, 4, 7, 10 and 11 of the line.
  EXPECT_EQ(mask.lines[3][0], 0xC9);
  EXPECT_EQ(mask.lines[3][1], 0x30);
  // A half-grey opacity is not a mask.
  const int grey = Channel(9, 10, 128);
  EXPECT_EQ(out.checkImageMaskOutput(mJob, -1, Map(Channel(9, 10, 255, true), 100, 0, 100, grey)),
            0);
  // A soft-mask answer of -2 writes the opacity as a soft mask.
  RecordingOutput soft(mJob);
  soft.answer = -2;
  EXPECT_TRUE(Output(soft, Map(Channel(9, 10, 100), 100, 0, 100, grey), -4, picture));
  ASSERT_EQ(soft.images.size(), 1u);
  EXPECT_EQ(soft.images[0].kind, "softmask");
  EXPECT_EQ(soft.images[0].lines[4][4], 128);
  ExpectBordered(soft.images[0]);
  QorDB::objrem(picture);
}

// Colour 50 % and alpha 50 % over an opaque opacity: the composite class
// scales the channel by 25 % and masks with the opacity; the computed one
// scales by 50 %, makes the opacity half and composites it over nothing.
TEST_F(ContoneOutputTest, CompositeAndComputedClassesScaleDifferently) {
  const int map = Map(Channel(8, 8, 255), 50, 0, 50, Channel(8, 8, 255));
  QorDB::Path* picture = Picture(8, 8);
  RecordingOutput composite(mJob);
  EXPECT_TRUE(Output(composite, map, -1, picture));
  ASSERT_EQ(composite.images.size(), 1u);
  EXPECT_TRUE(composite.images[0].mask);
  EXPECT_EQ(composite.images[0].lines[3][4 * 2 + 3], (255 * 64 + 128) >> 8);
  RecordingOutput computed(mJob);
  EXPECT_TRUE(Output(computed, map, -4, picture));
  ASSERT_FALSE(computed.images.empty());
  EXPECT_FALSE(computed.images[0].mask);
  // 255 at 50 % is 128; half of it over no ink: 255 - ((t + (t >> 8) +
  // 127) >> 8) with t = 128 x 128 is 191, so 64 of ink.
  EXPECT_EQ(computed.images[0].lines[3][4 * 2 + 3], 64);
  EXPECT_EQ(SharedTileBuffer::Live(), 0);
  QorDB::objrem(picture);
}

TEST_F(ContoneOutputTest, DownsamplingDecision) {
  RecordingOutput out(mJob);
  out.downsampling = 1;
  out.outputResolution = 300;
  const double ppi = QorDB::getppi();
  int rows = 0, columns = 0;
  double factor = 0;
  for (const auto& [source, expected] : {std::pair{300.5, false}, {301.0, true}, {600.0, true}}) {
    SCOPED_TRACE(source);
    const double six[6] = {source / ppi, 0, 0, source / ppi, 0, 0};
    std::unique_ptr<QorGen::downsampler> down(out.Downsampler(six, 40, 20, rows, columns, factor));
    EXPECT_EQ(down != nullptr, expected);
    if (!down) continue;
    EXPECT_DOUBLE_EQ(factor, source / 300.0);
    EXPECT_EQ(rows, QorGen::ResampledCount(20, 300.0 / source));
  }
  // Downsampled to half: 64 x 64 gives 32 x 32 with the borders.
  const int map = Map(Channel(64, 64, 100), 100, 0, 100);
  QorDB::Path* picture = Picture(64, 64);
  out.outputResolution = 150;
  EXPECT_TRUE(Output(out, map, -1, picture));
  ASSERT_EQ(out.images.size(), 1u);
  EXPECT_EQ(out.images[0].rows, 32);
  EXPECT_EQ(out.images[0].columns, 32);
  ExpectBordered(out.images[0]);
  EXPECT_EQ(out.images[0].lines[10][4 * 10 + 3], 100);
  QorDB::objrem(picture);
}

TEST_F(ContoneOutputTest, TileArithmetic) {
  // tilatt: 100 % leaves bytes alone, a floor of 50 % lifts them to 128.
  std::vector<uint8_t> tile(kContoneTileBytes);
  for (int i = 0; i < 256; ++i) tile[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  std::vector<uint8_t> same = tile;
  tilatt(same.data(), 100, false, 0, 1, 256);
  EXPECT_EQ(same, tile);
  tilatt(tile.data(), 100, false, 50, 1, 256);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(tile[static_cast<size_t>(i)], std::max(i, 128));
  tilatt(tile.data(), 100, true, 0, 1, 1);
  EXPECT_EQ(tile[0], 127);

  // tilmixtra over flat black paints of 0 % (opaque and half transparent).
  uint8_t values[64];
  std::fill(std::begin(values), std::end(values), 255);
  values[K()] = 0;
  const uint16_t opaque = painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, 0xFFFE, false);
  // A picture of 0 % black at half opacity.
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t half = painewmap(
      mJob, 0, static_cast<uint16_t>(Map(Channel(4, 4, 0), 100, 0, 100, Channel(4, 4, 128))),
      geometry, kOpaque, Normal, kNoSoftMask, 0xFFFE);
  struct Case {
    uint16_t paint;
    int value, opacity;
    int expectValue, expectOpacity, partly;
  };
  const double six[6] = {0, 0, mUnit, mUnit, 0, 0};
  for (const Case& c : {Case{opaque, 200, 128, 100, 255, 0}, Case{half, 200, 128, -1, 192, 1},
                        Case{opaque, 200, 255, 200, 255, 0}}) {
    std::vector<uint8_t> v(kContoneTileBytes, static_cast<uint8_t>(c.value));
    std::vector<uint8_t> o(kContoneTileBytes, static_cast<uint8_t>(c.opacity));
    std::vector<uint8_t> outV(kContoneTileBytes), outO(kContoneTileBytes);
    EXPECT_EQ(tilmixtra(mJob, outV.data(), outO.data(), v.data(), o.data(), c.paint, K(), 0, six, 0,
                        0, 2, 2),
              c.partly);
    if (c.expectValue >= 0) {
      EXPECT_EQ(outV[257], c.expectValue);
    }
    EXPECT_EQ(outO[257], c.expectOpacity);
  }

  // A separation without a channel whose mix is 20 %: a tile of 51.
  const int map = Map(-1, 100, 20, 100);
  const double ten[10] = {mUnit, mUnit, 0, 0, 1 / mUnit, 0, 0, -1 / mUnit, 0, 0};
  struct Probe : ctcomtransiotyp {
    using ctcomtransiotyp::ctcomtransiotyp;
    using cttransiotyp::PrepareTile;
  } probe(mJob, map, nullptr, nullptr, -1, 0, 0, 0, ten, nullptr);
  probe.tileRect[2] = probe.tileRect[3] = 16;
  std::vector<uint8_t> prepared(kContoneTileBytes);
  ASSERT_TRUE(probe.PrepareTile(mJob, K(), 100, prepared.data()));
  EXPECT_EQ(prepared[5], 51);

  // The vectoriser's rows.
  std::vector<int> runs;
  const uint8_t row[5] = {0, 0, 255, 255, 7};
  ctvecrow(row, 5, 4, runs);
  EXPECT_EQ(runs, (std::vector<int>{2, 4, 2147483647}));
  ctvecrow(row, 5, 3, runs);
  EXPECT_EQ(runs, (std::vector<int>{0, 2, 4, 5, 2147483647}));
}

// The vectoriser's rows against a pixel-by-pixel reading of the classes,
// for rows of stretches of one class (as opacities are) and of mixed
// pixels, of every length up to a tile's width, under every class mask.
TEST(ContoneVectoriserRows, MatchAPixelByPixelReading) {
  const auto expected = [](const std::vector<uint8_t>& row, int mask) {
    std::vector<int> runs;
    bool open = false;
    for (size_t k = 0; k < row.size(); ++k) {
      const int cls = row[k] == 0 ? 1 : row[k] == 255 ? 4 : 2;
      const bool selected = (cls & mask) != 0;
      if (selected != open) runs.push_back(static_cast<int>(k));
      open = selected;
    }
    if (open) runs.push_back(static_cast<int>(row.size()));
    runs.push_back(2147483647);
    return runs;
  };
  std::mt19937 random(112);
  const uint8_t kinds[3] = {0, 255, 128};
  std::vector<int> runs;
  for (int trial = 0; trial < 400; ++trial) {
    const int columns = trial < 257 ? trial : static_cast<int>(random() % 257);
    std::vector<uint8_t> row(static_cast<size_t>(columns));
    const bool stretches = trial % 2 == 0;
    for (size_t k = 0; k < row.size();) {
      const size_t length = stretches ? 1 + random() % 40 : 1;
      const int kind = static_cast<int>(random() % 3);
      for (size_t end = std::min(row.size(), k + length); k < end; ++k) {
        row[k] = kind == 2 ? static_cast<uint8_t>(1 + random() % 254) : kinds[kind];
      }
    }
    for (int mask = 0; mask < 8; ++mask) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << " mask " << mask);
      ctvecrow(row.data(), columns, mask, runs);
      ASSERT_EQ(runs, expected(row, mask));
    }
  }
}

TEST_F(ContoneOutputTest, FailedTileIsSkippedAndReportedOnce) {
  const int opacity = Channel(300, 300, 255);
  const int map = Map(Channel(300, 300, 100), 100, 0, 100, opacity);
  const tilindtyp tile = mStore->elements[static_cast<size_t>(opacity)].current[0].gettilind(3);
  maptilcle(mStore, tile);
  mStore->ictFiles[0]->mapasywai();
  ASSERT_EQ(maptilfre(mStore, tile, false), 1);
  mBackend.failRead = [](long) { return true; };
  QorDB::Path* picture = Picture(300, 300);
  RecordingOutput out(mJob);
  EXPECT_FALSE(Output(out, map, -1, picture));
  mBackend.failRead = nullptr;
  EXPECT_EQ(out.images.size(), 3u);
  int said = 0;
  for (const std::string& text : mMessages.Texts())
    said += text.find("could not be read") != std::string::npos;
  EXPECT_EQ(said, 1);
  // Cancelled: the wait ends too.
  QorSys::cancelset(true);
  RecordingOutput cancelled(mJob);
  EXPECT_FALSE(Output(cancelled, map, -1, picture));
  QorSys::cancelset(false);
  QorDB::objrem(picture);
}

// 41 stacked half-transparent pictures of one map: the top one composites
// with the 40 below within 40 pieces, and every shared tile is freed once.
TEST_F(ContoneOutputTest, DeepStackStaysWithinThePieceLimit) {
  const int map = Map(Channel(16, 16, 200), 100, 0, 100, Channel(16, 16, 128));
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t paint = painewmap(mJob, 0, static_cast<uint16_t>(map), geometry, kOpaque, Normal,
                                   kNoSoftMask, 0xFFFE);
  QorDB::Path* top = nullptr;
  for (int i = 0; i < 41; ++i) {
    top = Picture(16, 16, true);
    top->setPaint(paint, false);
  }
  RecordingOutput out(mJob);
  EXPECT_TRUE(Output(out, map, -4, top));
  EXPECT_FALSE(out.images.empty());
  EXPECT_EQ(SharedTileBuffer::Live(), 0);
  // The same tile by hand, counting the pieces each part sees.
  struct Counting : ctcomcaltransiotyp {
    using ctcomcaltransiotyp::ctcomcaltransiotyp;
    void output_part(jobstr* job, QorDB::Object* part, int paint, int index) override {
      most = std::max(most, Pieces());
      ++parts;
      ctcomcaltransiotyp::output_part(job, part, paint, index);
    }
    int most = 0;
    int parts = 0;
  };
  // Strips of one row each below a taller picture: every part over a strip
  // becomes a piece of its own, beyond the limit.
  const int tall = Map(Channel(48, 16, 200), 100, 0, 100, Channel(48, 16, 128));
  const uint16_t strips = painewmap(mJob, 0, static_cast<uint16_t>(tall), geometry, kOpaque, Normal,
                                    kNoSoftMask, 0xFFFE);
  for (int i = 0; i < 42; ++i) {
    QorDB::Path* strip = QorDB::rec2pat(static_cast<int>(std::lround(i * mUnit)), 0,
                                        static_cast<int>(std::lround((i + 1) * mUnit)),
                                        static_cast<int>(std::lround(16 * mUnit)));
    strip->setPaint(strips, false);
    QorDB::objins(mLayer->asList(), strip);
  }
  top = Picture(48, 16, true);
  top->setPaint(strips, false);
  const ctplacement at = ctplace(mJob, 0, 0, 1.0, 1.0, 0.0, 0.0, 300, 1);
  ASSERT_TRUE(at.valid);
  const double ten[10] = {at.A,          at.B,          at.C,          at.D,
                          at.inverse[0], at.inverse[1], at.inverse[2], at.inverse[3],
                          at.inverse[4], at.inverse[5]};
  {
    Counting counting(mJob, tall, top, top, -4, 0, 0, 0, ten, &out);
    uint8_t* channels[kContoneSlots] = {};
    uint8_t* opacities[kContoneSlots] = {};
    QorDB::Object* partial[kContoneSlots] = {};
    QorDB::Object* opaque[kContoneSlots] = {};
    opacities[K()] = ctTileNew();
    std::fill(opacities[K()], opacities[K()] + kContoneTileBytes, uint8_t{128});
    partial[K()] = QorDB::objdupall(top);
    counting.output_tile(mJob, channels, opacities, partial, opaque, 0, 0, 16, 16);
    EXPECT_GE(counting.parts, 42);
    EXPECT_EQ(counting.most, kTransferPieces);
    for (int s = 0; s < kContoneSlots; ++s) {
      EXPECT_EQ(opacities[s], nullptr);
      EXPECT_EQ(partial[s], nullptr);
    }
  }
  EXPECT_EQ(SharedTileBuffer::Live(), 0);
  for (const std::string& text : mMessages.Texts()) {
    EXPECT_EQ(text.find("Internal error"), std::string::npos) << text;
  }
}

// ---- Output bytes held fixed -----------------------------------------------------------------

// FNV-1a over everything an output received: each image's kind, size,
// tile origin, mask flag, count, channels and line count, and the bytes of
// every line.
uint64_t Digest(const std::vector<Image>& images) {
  uint64_t hash = 1469598103934665603ull;
  const auto add = [&hash](const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  };
  for (const Image& image : images) {
    add(image.kind.data(), image.kind.size());
    const int numbers[8] = {
        image.rows,         image.columns, image.tileRow,  image.tileColumn,
        image.mask ? 1 : 0, image.count,   image.channels, static_cast<int>(image.lines.size())};
    add(numbers, sizeof numbers);
    for (const std::vector<uint8_t>& line : image.lines) add(line.data(), line.size());
  }
  return hash;
}

long LineCount(const std::vector<Image>& images) {
  long n = 0;
  for (const Image& image : images) n += static_cast<long>(image.lines.size());
  return n;
}

// Outputs into a DeviceN space of every separation of the job.
class DeviceNOutput final : public RecordingOutput {
 public:
  explicit DeviceNOutput(jobstr* job) : RecordingOutput(job), mSpace(MakeSpace(job)) {}
  CsMasked* getColorSpace() override { return mSpace.get(); }

 private:
  static std::unique_ptr<CsMasked> MakeSpace(jobstr* job) {
    uint16_t values[64];
    std::fill(std::begin(values), std::end(values), uint16_t{0});
    return std::make_unique<CsDeviceN>(job, values, 0, 65535, false, false, false, false, 0, false,
                                       true, false, false, true);
  }
  std::unique_ptr<CsMasked> mSpace;
};

// Contone output is tuned for speed (whole-row copies, planes split in one
// pass, reused line buffers); none of that may change one output byte. The
// digests below were taken from the per-pixel emitters before that work,
// for maps of several tiles with ragged edges: CMYK at full, half and two
// thirds resolution, a picture that clips the map, DeviceN output, a
// half-transparent picture composited over a picture and a flat paint
// below it, image masks and soft masks, and spot inks (an opaque one among
// them) mixed into CMYK over other inks.
TEST_F(ContoneOutputTest, OutputBytesStayAsTheyWere) {
  const int rows = 600;
  const int columns = 520;
  // A channel of the map's size whose byte at row r, column k is
  // valueAt(r, k), written tile by tile.
  const auto channelOf = [&](auto valueAt) {
    const int element = Channel(rows, columns, 0);
    const int tileColumns = (columns + 255) / 256;
    for (int a = 0; a < (rows + 255) / 256; ++a) {
      for (int b = 0; b < tileColumns; ++b) {
        unsigned char* tile = nullptr;
        EXPECT_EQ(mapelerealin(mJob, &tile, a * tileColumns + b, element), 0);
        if (!tile) continue;
        for (int y = 0; y < 256; ++y) {
          for (int x = 0; x < 256; ++x) {
            tile[y * 256 + x] = static_cast<uint8_t>(valueAt(a * 256 + y, b * 256 + x));
          }
        }
        mapeleunllin(mJob, a * tileColumns + b, element);
      }
    }
    return element;
  };
  // A channel whose bytes vary along rows, columns and both, with runs of 0
  // and 255.
  const auto patterned = [&](int seed) {
    return channelOf([seed](int r, int k) {
      int v = (seed * 37 + r * 3 + k * 5 + ((r * k) >> 7)) & 255;
      if ((r / 40 + k / 56 + seed) % 7 == 0) v = 0;
      if ((r / 48 + k / 40 + seed) % 5 == 0) v = 255;
      return v;
    });
  };
  // An opacity of blocks: clear, opaque, and (unless `binary`) graded in
  // between.
  const auto blocks = [&](bool binary) {
    return channelOf([binary](int r, int k) {
      const int kind = (r / 64 + k / 96) % (binary ? 2 : 3);
      return kind == 0 ? 0 : kind == 1 ? 255 : 40 + (r + 2 * k) % 180;
    });
  };
  // A map of the four process inks and the black of its own.
  const auto cmykMap = [&](int opacity, int percent) {
    uint8_t colours[kMapSlotCount];
    uint8_t mixes[kMapSlotCount] = {};
    uint8_t alphas[kMapSlotCount];
    int parameters[kMapSlotCount] = {};
    std::fill(std::begin(colours), std::end(colours), 255);
    std::fill(std::begin(alphas), std::end(alphas), 100);
    mapdatbeg(mJob);
    for (int c = 0; c < 4; ++c) {
      const int slot = sepgetcmyk(mJob, c);
      mapdatdo(mJob, patterned(c), slot, 0);
      colours[slot] = static_cast<uint8_t>(c == 2 ? percent : 100);
    }
    mapdatdo(mJob, patterned(9), K(), 0);
    colours[K()] = 60;
    mixes[K()] = 10;
    if (opacity >= 0) {
      mapdatdo(mJob, opacity, -1, 0);
      alphas[sepgetcmyk(mJob, 1)] = 70;
    }
    return mapdatend(mJob, colours, alphas, mixes, parameters);
  };
  const int plain = cmykMap(-1, 100);
  const int seeThrough = cmykMap(blocks(false), 80);
  // Full black where a 0/255 opacity paints: an image mask.
  const int masked = Map(Channel(rows, columns, 255, true), 100, 0, 100, blocks(true));
  const std::unique_ptr<QorDB::Path, void (*)(QorDB::Object*)> whole(Picture(rows, columns),
                                                                     QorDB::objrem);
  const std::unique_ptr<QorDB::Path, void (*)(QorDB::Object*)> clip(
      QorDB::rec2pat(
          static_cast<int>(std::lround(37 * mUnit)), static_cast<int>(std::lround(59 * mUnit)),
          static_cast<int>(std::lround(411 * mUnit)), static_cast<int>(std::lround(333 * mUnit))),
      QorDB::objrem);
  // The stack: a flat paint and the plain map below the see-through one.
  uint8_t flat[64];
  std::fill(std::begin(flat), std::end(flat), 255);
  flat[sepgetcmyk(mJob, 0)] = 30;
  flat[K()] = 45;
  const uint16_t flatPaint = painewflat(mJob, 0, flat, kOpaque, Normal, kNoSoftMask, 0xFFFE, false);
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  QorDB::Path* under = QorDB::rec2pat(0, 0, static_cast<int>(std::lround(300 * mUnit)),
                                      static_cast<int>(std::lround(columns * mUnit)));
  under->setPaint(flatPaint, false);
  QorDB::objins(mLayer->asList(), under);
  QorDB::Path* mapped = Picture(rows, 260, true);
  mapped->setPaint(painewmap(mJob, 0, static_cast<uint16_t>(plain), geometry, kOpaque, Normal,
                             kNoSoftMask, 0xFFFE),
                   false);
  QorDB::Path* top = Picture(rows, columns, true);
  top->setPaint(painewmap(mJob, 0, static_cast<uint16_t>(seeThrough), geometry, kOpaque, Normal,
                          kNoSoftMask, 0xFFFE),
                false);

  struct Case {
    const char* name;
    int map;
    int separation;
    QorDB::Object* picture;
    int resolution;  // 0: no downsampling
    bool deviceN;
    int answer;  // of checkImageMaskOutput, INT_MIN: the output's own
    uint64_t digest;
    long lines;
  };
  const Case cases[] = {
      {"cmyk all separations", plain, -4, whole.get(), 0, false, INT_MIN, 0xaf3498ef1c53ceb5ull,
       1818},
      {"cmyk composite", plain, -1, whole.get(), 0, false, INT_MIN, 0xaf3498ef1c53ceb5ull, 1818},
      {"cmyk half size", plain, -4, whole.get(), 150, false, INT_MIN, 0x4bbcc640a16f16ceull, 918},
      {"cmyk two thirds", plain, -4, whole.get(), 200, false, INT_MIN, 0x9ba43b73f05821b8ull, 1221},
      {"clipped", plain, -4, clip.get(), 0, false, INT_MIN, 0xf49c4f0285eff3b7ull, 760},
      {"clipped half size", plain, -4, clip.get(), 150, false, INT_MIN, 0xa934bec01527b33eull, 384},
      {"devicen", plain, -2, whole.get(), 0, true, INT_MIN, 0x52a9a44444722be2ull, 1818},
      {"devicen composite half", plain, -1, whole.get(), 150, true, INT_MIN, 0xac5df2512000453bull,
       918},
      {"pictures composited", seeThrough, -4, top, 0, false, INT_MIN, 0x4bebb678cab6fc2full, 4480},
      {"pictures composite masked", seeThrough, -1, top, 0, false, INT_MIN, 0xf2d0589435f7fc10ull,
       1692},
      {"pictures half size", seeThrough, -4, top, 150, false, INT_MIN, 0x1e4c8143f9fb4389ull, 2277},
      {"image mask", masked, -1, whole.get(), 0, false, INT_MIN, 0xd72b0a9458582e90ull, 1669},
      {"image mask half size", masked, -1, whole.get(), 150, false, INT_MIN, 0xb1082fd1e9f1482aull,
       845},
      {"soft mask", seeThrough, -4, top, 0, false, -2, 0x377e1f8c35b0fa19ull, 1692},
      {"soft mask half size", seeThrough, -4, top, 150, false, -2, 0xa3c87a7ec969374bull, 855},
      {"pictures devicen", seeThrough, -2, top, 0, true, INT_MIN, 0x1566d9cc81ea2602ull, 3900},
  };
  const auto check = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<RecordingOutput> out;
    if (c.deviceN) {
      out = std::make_unique<DeviceNOutput>(mJob);
    } else {
      out = std::make_unique<RecordingOutput>(mJob);
    }
    out->answer = c.answer;
    out->downsampling = c.resolution > 0 ? 1 : 0;
    out->outputResolution = c.resolution > 0 ? c.resolution : 300;
    EXPECT_TRUE(out->mapcopint(mJob, c.map, c.separation, c.picture, c.picture, 0, 0, 0, 1.0, 1.0,
                               0.0, 0.0));
    EXPECT_EQ(Digest(out->images), c.digest) << std::hex << Digest(out->images);
    EXPECT_EQ(LineCount(out->images), c.lines);
  };
  for (const Case& c : cases) check(c);
  // Spot inks (added last, so that the cases above keep their separations):
  // an opaque one and one that inks three process channels in part, over
  // the opaque one and over magenta.
  const int orange = sepnew(mJob, "Opaque Orange", 15.0f, 0, 60, 100, 0, 255, 128, 0, true, 0.0f,
                            0.0f, 0.0f, false, false, "");
  const int green = sepnew(mJob, "Spot Green", 75.0f, 80, 0, 90, 10);
  ASSERT_GE(orange, 0);
  ASSERT_GE(green, 0);
  const auto spotMap = [&](int first, int firstPercent) {
    uint8_t colours[kMapSlotCount];
    uint8_t mixes[kMapSlotCount] = {};
    uint8_t alphas[kMapSlotCount];
    int parameters[kMapSlotCount] = {};
    std::fill(std::begin(colours), std::end(colours), 255);
    std::fill(std::begin(alphas), std::end(alphas), 100);
    mapdatbeg(mJob);
    mapdatdo(mJob, patterned(3), first, 0);
    colours[first] = static_cast<uint8_t>(firstPercent);
    mapdatdo(mJob, patterned(5), green, 0);
    colours[green] = 90;
    mixes[green] = 20;
    return mapdatend(mJob, colours, alphas, mixes, parameters);
  };
  const int orangeGreen = spotMap(orange, 100);
  const int magentaGreen = spotMap(sepgetcmyk(mJob, 1), 70);
  const Case spots[] = {
      {"opaque spot under a spot", orangeGreen, -4, whole.get(), 0, false, INT_MIN,
       0xf523c4457d6d6acaull, 1818},
      {"spot over magenta", magentaGreen, -4, whole.get(), 0, false, INT_MIN, 0x231ddc851e4f8939ull,
       1818},
      {"spot over magenta composite half", magentaGreen, -1, whole.get(), 150, false, INT_MIN,
       0xa6e85426c653fd33ull, 918},
  };
  for (const Case& c : spots) check(c);
  EXPECT_EQ(SharedTileBuffer::Live(), 0);
}

}  // namespace
