// Contone output of mapped pictures: the tile walk, the line protocol
// (borders, repeated first and last lines, mask bits), the downsampling
// decision, the choice of transfer object, the shared arithmetic (tilatt,
// tilmixtra, tile preparation, the vectoriser's rows), placements that
// cannot be inverted, a failed tile, and a deep stack of half-transparent
// pictures composited within the piece limit.
#include <kernel/contone/contone_output.h>

#include "contone_file_support.h"

#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_channels.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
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
#include <memory>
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

}  // namespace
