// Picture line streams and the picture and text conversions built on them:
// the contone and picture-file streams with their tint, mix and opacity
// colours, converted pictures written to files and mapped once per run, a
// conversion that fails or is cancelled, and the paint codes of texts.
#include <kernel/separation/scan_line_streams.h>

#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_channels.h>
#include <kernel/edit/text_paint_codes.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/picture/raster_rip.h>
#include <kernel/separation/cm_converter.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include "tests/kernel/contone/contone_file_support.h"
#include "tests/kernel/picture/raster_fixtures.h"

#include <appcore/text_parameters.h>
#include <genlib/colour_link.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/text.h>
#include <syslib/progress.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

std::shared_ptr<QorGen::colsynlnk> StreamTestLink() {
  auto load = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    return QorGen::ColourProfile::FromICC(bytes.data(), bytes.size());
  };
  auto link = std::make_shared<QorGen::colsynlnk>();
  link->add(load("/usr/share/color/icc/ghostscript/default_cmyk.icc"), 0, QorGen::kSpaceCMYK);
  link->add(load("/usr/share/color/icc/ghostscript/ps_cmyk.icc"), 0, QorGen::kSpaceCMYK);
  return link;
}

// Answers a cancel from the given poll on.
class StreamCancelAfter : public QorSys::ProgressListener {
 public:
  explicit StreamCancelAfter(int polls) : mPolls(polls) {}
  bool WantsCancel() override { return ++mSeen > mPolls; }

 private:
  int mPolls;
  int mSeen = 0;
};

class ScanLineStreamTest : public ContoneTest::ContoneJobTest {
 protected:
  void SetUp() override {
    ContoneJobTest::SetUp();
    SeparationsController::Instance().AddCMYKSeparations(mJob);
    mSpot = TivaneLib::AddSeparation(mJob, "Spot", 45.0F, 0, 100, 0, 0);
    for (int i = 0; i < 4; ++i) mProcess[static_cast<size_t>(i)] = sepgetcmyk(mJob, i);
    mLayer = laynew(mJob, "Art", 0, nullptr);
    FileSelector& selector = FileSelector::Instance();
    selector.startNewActivity(mJob);
    selector.setFolderName(mDir + "/out");
    selector.setBaseFileName("converted.tif");
    std::filesystem::create_directories(mDir + "/out");
  }
  void TearDown() override {
    FileSelector::Instance().resetFileSelector();
    FileSelector::Instance().setFolderName("");
    ContoneJobTest::TearDown();
  }
  int Slot(int process) const { return mProcess[static_cast<size_t>(process)]; }
  // The files the converter wrote.
  std::vector<std::string> Written() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mDir + "/out")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  // A CMYK picture file with one extra channel, mapped to C, M, Y, K and the
  // spot separation.
  int MapCmykSpotFile(const std::string& name, int width, int height) {
    const std::vector<uint8_t> bytes = RasterFixtureTiff(width, height, 4, 1, 150);
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    uint8_t inks[64] = {};
    int slots[64];
    std::fill(std::begin(slots), std::end(slots), -1);
    for (int c = 0; c < 4; ++c) slots[c] = Slot(c);
    slots[4] = mSpot;
    for (int c = 0; c < 5; ++c) inks[slots[c]] = 100;
    return mapdevicen(mJob, Ref(name), inks, std::vector<int>(std::begin(slots), std::end(slots)), {}, nullptr, nullptr);
  }
  uint16_t MappedPaint(int map, uint16_t opacity) {
    const int geometry[6] = {1, 0, 0, 1, 0, 0};
    return painewmap(mJob, 0, static_cast<uint16_t>(map), geometry, opacity, Normal, kNoSoftMask,
                     kPaintNoScreen);
  }
  QorDB::Path* PathWith(uint16_t paint) {
    QorDB::Path* path = QorDB::rec2pat(0, 0, 100, 100);
    path->setPaint(paint);
    QorDB::objins(mLayer, path);
    return path;
  }
  // Converts every object in place with the settings.
  void ConvertAll(const CM::Converter::Settings& settings, CM::ConverterState& state) {
    CM::Converter converter(mJob, settings, 0);
    converter.GetImpl().ConvertObjects(mJob, state);
    state.GetInserter().Finish();
  }

  std::array<int, 4> mProcess{};
  int mSpot = -1;
  QorDB::Layer* mLayer = nullptr;
};

// An internal map: each separation's value is the channel scaled by its
// tint and raised to its mix; where the opacity channel is 0 only the mix is
// left. Rows span two tile columns.
TEST_F(ScanLineStreamTest, ContoneStreamAppliesTintMixAndOpacity) {
  const int width = 300;
  const int height = 3;
  const int cyan = AddChannel(mStore, height, width, "C");
  const int black = AddChannel(mStore, height, width, "K");
  const int opacity = AddChannel(mStore, height, width, "O");
  for (int y = 0; y < height; ++y) {
    std::vector<unsigned char> c(width), k(width, 200), o(width);
    for (int x = 0; x < width; ++x) {
      c[static_cast<size_t>(x)] = static_cast<unsigned char>((x + y) % 256);
      o[static_cast<size_t>(x)] = x < 10 || x == 280 ? 0 : 255;
    }
    ASSERT_EQ(mapelefilexe(mJob, cyan, y, width, c.data(), 1, -1), 0);
    ASSERT_EQ(mapelefilexe(mJob, black, y, width, k.data(), 1, -1), 0);
    ASSERT_EQ(mapelefilexe(mJob, opacity, y, width, o.data(), 1, -1), 0);
  }
  mapdatbeg(mJob);
  mapdatdo(mJob, cyan, Slot(0), 0);
  mapdatdo(mJob, black, Slot(3), 0);
  mapdatdo(mJob, opacity, -1, 0);
  uint8_t colours[64] = {}, alphas[64] = {}, mixes[64] = {};
  const int parameters[64] = {};
  colours[Slot(0)] = 100;
  colours[Slot(3)] = 50;
  alphas[Slot(0)] = alphas[Slot(3)] = 100;
  mixes[Slot(3)] = 20;
  const int map = mapdatend(mJob, colours, alphas, mixes, parameters);
  ASSERT_GE(map, 0);

  InterleavedCTStream stream(mJob, map);
  ASSERT_TRUE(stream.IsOpen());
  EXPECT_EQ(stream.GetColorKind(), 8);
  EXPECT_EQ(stream.GetSeparations(), (std::vector<int>{Slot(0), Slot(3)}));
  EXPECT_EQ(stream.GetWidth(), width);
  EXPECT_EQ(stream.GetHeight(), height);
  EXPECT_EQ(stream.GetPitch(), 2 * width);
  EXPECT_EQ(stream.GetXResolution(), 300);
  const int halfTint = 12800 * 255 / 25600;
  const int mix = 5120 * 255 / 25600;
  EXPECT_TRUE(stream.SkipLinesChecked(1));
  const uint8_t* row = stream.GetLine();
  ASSERT_NE(row, nullptr);
  for (int x = 0; x < width; ++x) {
    const bool clear = x < 10 || x == 280;
    EXPECT_EQ(row[2 * x], clear ? 0 : (x + 1) % 256) << x;
    EXPECT_EQ(row[2 * x + 1], clear ? mix : std::max(mix, 200 * halfTint / 255)) << x;
  }
  EXPECT_NE(stream.GetLine(), nullptr);
  EXPECT_EQ(stream.GetLine(), nullptr) << "past the last row";
  EXPECT_FALSE(stream.SkipLinesChecked(1));

  InterleavedCTStream unknown(mJob, 99);
  EXPECT_FALSE(unknown.IsOpen());
  EXPECT_EQ(unknown.GetLine(), nullptr);
}

// A map of a picture file: one plane per mapped channel in display order,
// the extra channel (stored complemented) turned into ink; a map whose file
// is gone does not open.
TEST_F(ScanLineStreamTest, PictureFileStreamReadsEveryMappedChannel) {
  const int map = MapCmykSpotFile("cmyk.tif", 7, 4);
  ASSERT_GE(map, 0);
  InterleavedMapStream stream(mJob, map);
  ASSERT_TRUE(stream.IsOpen());
  EXPECT_EQ(stream.GetColorKind(), 8);
  EXPECT_EQ(stream.GetSeparations(),
            (std::vector<int>{Slot(0), Slot(1), Slot(2), Slot(3), mSpot}));
  EXPECT_EQ(stream.GetXResolution(), 150);
  EXPECT_TRUE(stream.SkipLinesChecked(2));
  const uint8_t* row = stream.GetLine();
  ASSERT_NE(row, nullptr);
  for (int x = 0; x < 7; ++x) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(row[x * 5 + c], RasterFixtureSample(x, 2, c)) << x;
    EXPECT_EQ(row[x * 5 + 4], 255 - RasterFixtureSample(x, 2, 4)) << x;
  }
  EXPECT_NE(stream.GetLine(), nullptr);
  EXPECT_EQ(stream.GetLine(), nullptr);
  stream.Close();

  std::filesystem::remove(Path("cmyk.tif"));
  InterleavedMapStream gone(mJob, map);
  EXPECT_FALSE(gone.IsOpen());
  EXPECT_EQ(gone.GetLine(), nullptr);
}

// Two paints on one map make one converted file and one new map; the file
// holds the rows through the link; a placed raster picture without the link
// keeps its values; an EPS picture is never converted.
TEST_F(ScanLineStreamTest, PicturesAreConvertedOncePerRunIntoNewFiles) {
  const int map = MapCmykSpotFile("cmyk.tif", 5, 3);
  ASSERT_GE(map, 0);
  QorDB::Path* first = PathWith(MappedPaint(map, kOpaque));
  QorDB::Path* second = PathWith(MappedPaint(map, 12800));
  CM::Converter::Settings settings;
  settings.link = StreamTestLink();
  settings.pictureMode = 2;
  CM::ConverterState state(mJob, false);
  ConvertAll(settings, state);

  EXPECT_EQ(state.ConvertedMaps().size(), 1u);
  EXPECT_EQ(Written().size(), 1u);
  QorDB::Object* firstCopy = first->getNext();
  QorDB::Object* secondCopy = second->getNext();
  ASSERT_NE(firstCopy, nullptr);
  ASSERT_NE(secondCopy, nullptr);
  const paityp* a = paipoi(mJob, firstCopy->getPaint());
  const paityp* b = paipoi(mJob, secondCopy->getPaint());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->fla, kPaintMapped);
  EXPECT_EQ(a->ref, b->ref);
  EXPECT_NE(a->ref, map);
  EXPECT_EQ(b->opa, 12800);
  EXPECT_TRUE(first->hasProperties(QorDB::kPropDeleted, true));

  // The new map reads back the converted rows: process values through the
  // link, the spot plane as it was.
  InterleavedMapStream converted(mJob, a->ref);
  ASSERT_TRUE(converted.IsOpen());
  ASSERT_EQ(converted.GetSeparations(),
            (std::vector<int>{Slot(0), Slot(1), Slot(2), Slot(3), mSpot}));
  const std::shared_ptr<QorGen::colsynlnk> link = StreamTestLink();
  for (int y = 0; y < 3; ++y) {
    const uint8_t* row = converted.GetLine();
    ASSERT_NE(row, nullptr);
    for (int x = 0; x < 5; ++x) {
      uint8_t pixel[4];
      for (int c = 0; c < 4; ++c) pixel[c] = RasterFixtureSample(x, y, c);
      ASSERT_TRUE(link->process(pixel, pixel, 1));
      for (int c = 0; c < 4; ++c) EXPECT_EQ(row[x * 5 + c], pixel[c]) << x << "," << y;
      EXPECT_EQ(row[x * 5 + 4], 255 - RasterFixtureSample(x, y, 4)) << x << "," << y;
    }
  }

  // A placed raster picture without the link: the same CMYK values.
  const std::vector<uint8_t> bytes = RasterFixtureTiff(4, 2, 4, 0, 100);
  std::ofstream(Path("placed.tif"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  QorSys::fil placedFile;
  ASSERT_EQ(QorSys::filope(&placedFile, nullptr, Ref("placed.tif")), 0);
  const int index = tffget(mJob, &placedFile, false, -1);
  ASSERT_GE(index, 0);
  const int geometry[6] = {1, 0, 0, 1, 0, 0};
  const auto picture = static_cast<uint16_t>(PictureBaseOf(PictureKind::kRaster) + index);
  const uint16_t placed =
      painewepsf(mJob, 0, picture, geometry, 0, kOpaque, Normal, kNoSoftMask, kPaintNoScreen, 0);
  settings.pictureMode = 1;
  CM::Converter converter(mJob, settings, 0);
  CM::ConverterState placedState(mJob, false);
  const paityp record = *paipoi(mJob, placed);
  const uint16_t made =
      converter.GetImpl().GetPaintConverter(kPaintPlaced)->Convert(mJob, placedState, placed, record);
  ASSERT_NE(made, placed);
  EXPECT_EQ(placedState.ConvertedPictures().count(picture), 1u);
  InterleavedMapStream placedRows(mJob, paipoi(mJob, made)->ref);
  ASSERT_TRUE(placedRows.IsOpen());
  EXPECT_EQ(placedRows.GetPlanes(), 4);
  const uint8_t* row = placedRows.GetLine();
  ASSERT_NE(row, nullptr);
  for (int x = 0; x < 4; ++x) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(row[x * 4 + c], RasterFixtureSample(x, 0, c));
  }

  paityp eps = record;
  eps.ref = static_cast<uint16_t>(PictureBaseOf(PictureKind::kEps));
  EXPECT_EQ(converter.GetImpl().GetPaintConverter(kPaintPlaced)->Convert(mJob, placedState, placed, eps),
            placed);
}

// A picture of spot channels only is written as a file of its inks (one
// spot as a grey file), and its new map reads back the values it had: four
// and more spot channels as well as fewer.
TEST_F(ScanLineStreamTest, SpotOnlyPicturesReadBackAsConverted) {
  const int width = 6;
  const int height = 2;
  std::vector<int> spots = {mSpot};
  std::map<int, std::string> names = {{mSpot, "Spot"}};
  for (const char* name : {"Spot 2", "Spot 3", "Spot 4", "Spot 5"}) {
    spots.push_back(TivaneLib::AddSeparation(mJob, name, 45.0F, 0, 0, 100, 0));
    ASSERT_GE(spots.back(), 0);
    names[spots.back()] = name;
  }
  for (const size_t count : {size_t{1}, size_t{3}, size_t{4}, size_t{5}}) {
    SCOPED_TRACE(testing::Message() << count << " spot channels");
    std::vector<int> elements;
    for (size_t c = 0; c < count; ++c) {
      elements.push_back(AddChannel(mStore, height, width, "S" + std::to_string(c)));
      for (int y = 0; y < height; ++y) {
        std::vector<unsigned char> values(width);
        for (int x = 0; x < width; ++x) {
          values[static_cast<size_t>(x)] =
              static_cast<unsigned char>((x * 40 + y * 7 + static_cast<int>(c) * 19 + 3) % 256);
        }
        ASSERT_EQ(mapelefilexe(mJob, elements.back(), y, width, values.data(), 1, -1), 0);
      }
    }
    mapdatbeg(mJob);
    uint8_t colours[64] = {}, alphas[64] = {}, mixes[64] = {};
    const int parameters[64] = {};
    for (size_t c = 0; c < count; ++c) {
      mapdatdo(mJob, elements[c], spots[c], 0);
      colours[spots[c]] = 100;
      alphas[spots[c]] = 100;
    }
    const int map = mapdatend(mJob, colours, alphas, mixes, parameters);
    ASSERT_GE(map, 0);

    InterleavedCTStream original(mJob, map);
    ASSERT_TRUE(original.IsOpen());
    const std::vector<int> inputs = original.GetSeparations();
    ASSERT_EQ(inputs.size(), count);
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = original.GetLine();
      ASSERT_NE(row, nullptr);
      rows.emplace_back(row, row + width * static_cast<int>(count));
    }

    InterleavedCTStream stream(mJob, map);
    CM::Converter::Settings settings;
    CM::Converter converter(mJob, settings, 0);
    const std::vector<std::string> before = Written();
    const int made = converter.GetImpl().ConvertPicture(mJob, stream, nullptr);
    ASSERT_GE(made, 0);
    InterleavedMapStream converted(mJob, made);
    ASSERT_TRUE(converted.IsOpen());
    const std::vector<int> outputs = converted.GetSeparations();
    ASSERT_EQ(outputs.size(), count);

    // libtiff reads the file as the inks it holds: one spot as grey, more
    // as a multi-ink file naming its inks, stored as their complements.
    std::string file;
    for (const std::string& name : Written()) {
      if (std::find(before.begin(), before.end(), name) == before.end()) file = name;
    }
    ASSERT_FALSE(file.empty());
    TIFF* tiff = TIFFOpen((mDir + "/out/" + file).c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint16_t photometric = 0;
    uint16_t inkSet = 0;
    const char* inkNames = nullptr;
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric), 1);
    if (count == 1) {
      EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
    } else {
      EXPECT_EQ(photometric, PHOTOMETRIC_SEPARATED);
      EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_INKSET, &inkSet), 1);
      EXPECT_EQ(inkSet, INKSET_MULTIINK);
      std::string expected;
      for (int slot : outputs) expected += names[slot] + '\0';
      ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_INKNAMES, &inkNames), 1);
      EXPECT_EQ(std::string(inkNames, expected.size()), expected);
    }
    TIFFClose(tiff);
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = converted.GetLine();
      ASSERT_NE(row, nullptr);
      for (size_t o = 0; o < count; ++o) {
        const auto in = std::find(inputs.begin(), inputs.end(), outputs[o]);
        ASSERT_NE(in, inputs.end());
        const size_t i = static_cast<size_t>(in - inputs.begin());
        for (int x = 0; x < width; ++x) {
          EXPECT_EQ(row[static_cast<size_t>(x) * count + o], rows[static_cast<size_t>(y)][static_cast<size_t>(x) * count + i])
              << "separation " << outputs[o] << " at " << x << "," << y;
        }
      }
    }
  }
}

// A picture whose rows cannot all be read is not converted: the file written
// for it is deleted and the paint stays. A cancel stops the rows, and the
// file is still mapped with the rest left without ink.
TEST_F(ScanLineStreamTest, FailedAndCancelledConversions) {
  const int map = MapCmykSpotFile("cmyk.tif", 64, 40);
  ASSERT_GE(map, 0);
  const uint16_t paint = MappedPaint(map, kOpaque);
  const paityp record = *paipoi(mJob, paint);
  CM::Converter::Settings settings;
  settings.pictureMode = 1;

  {
    // Cut the file in the middle of its pixels.
    const auto size = std::filesystem::file_size(Path("cmyk.tif"));
    std::filesystem::resize_file(Path("cmyk.tif"), size - 64 * 5 * 20);
    {
      // The file still opens; its rows run out.
      InterleavedMapStream cut(mJob, map);
      ASSERT_TRUE(cut.IsOpen());
    }
    mDebug.clear();
    CM::Converter converter(mJob, settings, 0);
    CM::ConverterState state(mJob, false);
    EXPECT_EQ(converter.GetImpl().GetPaintConverter(kPaintMapped)->Convert(mJob, state, paint, record),
              paint);
    EXPECT_EQ(FileSelector::Instance().GetRunningNumber(), 1) << "one file was made";
    EXPECT_TRUE(state.ConvertedMaps().empty());
    EXPECT_TRUE(Written().empty());
  }

  {
    // A placed picture converted where no map can be made (the job has no
    // map store): the written file goes again, the paint stays.
    const std::vector<uint8_t> bytes = RasterFixtureTiff(4, 2, 4, 0, 100);
    std::ofstream(Path("placed.tif"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    QorSys::fil placedFile;
    ASSERT_EQ(QorSys::filope(&placedFile, nullptr, Ref("placed.tif")), 0);
    const int index = tffget(mJob, &placedFile, false, -1);
    ASSERT_GE(index, 0);
    const int geometry[6] = {1, 0, 0, 1, 0, 0};
    const auto picture = static_cast<uint16_t>(PictureBaseOf(PictureKind::kRaster) + index);
    const uint16_t placed =
        painewepsf(mJob, 0, picture, geometry, 0, kOpaque, Normal, kNoSoftMask, kPaintNoScreen, 0);
    const paityp placedRecord = *paipoi(mJob, placed);
    mJob->slots[jobstr::kSlotMaps] = nullptr;
    CM::Converter converter(mJob, settings, 0);
    CM::ConverterState state(mJob, false);
    const uint16_t result = converter.GetImpl().GetPaintConverter(kPaintPlaced)->Convert(
        mJob, state, placed, placedRecord);
    mJob->slots[jobstr::kSlotMaps] = mStore;
    EXPECT_EQ(result, placed);
    EXPECT_TRUE(state.ConvertedPictures().empty());
    EXPECT_TRUE(Written().empty());
  }

  const int whole = MapCmykSpotFile("whole.tif", 64, 40);
  ASSERT_GE(whole, 0);
  InterleavedMapStream stream(mJob, whole);
  StreamCancelAfter cancel(3);
  QorSys::ProgressListener* previous = QorSys::SetProgressListener(&cancel);
  CM::Converter converter(mJob, settings, 0);
  const int made = converter.GetImpl().ConvertPicture(mJob, stream, nullptr);
  QorSys::SetProgressListener(previous);
  QorSys::cancelset(false);
  ASSERT_GE(made, 0);
  ASSERT_EQ(Written().size(), 1u);
  InterleavedMapStream partial(mJob, made);
  ASSERT_TRUE(partial.IsOpen());
  ASSERT_TRUE(partial.SkipLinesChecked(39));
  const uint8_t* last = partial.GetLine();
  ASSERT_NE(last, nullptr);
  for (int c = 0; c < 5; ++c) EXPECT_EQ(last[c], 0) << "no ink in channel " << c;
}

// A text whose paint codes change is replaced by a copy with the new codes;
// codes that do not change stay in the copy; a text with no change is kept.
TEST_F(ScanLineStreamTest, TextPaintCodesAreConverted) {
  auto flat = [&](std::initializer_list<std::pair<int, int>> pairs) {
    uint16_t v[64] = {};
    for (const auto& [slot, value] : pairs) v[slot] = static_cast<uint16_t>(value);
    return painewflat16(mJob, 0, v, kOpaque, Normal, kNoSoftMask, 0, false);
  };
  const uint16_t changing = flat({{Slot(0), 10240}, {Slot(1), 5120}});
  const uint16_t solidBlack = flat({{Slot(3), 25600}});
  auto text = [&](uint16_t a, uint16_t b) {
    auto* stream = new QorDB::textyp();
    stream->AddParameterValue(TivaneCore::kTextPaint, a);
    stream->AddChar('a');
    stream->AddParameterValue(TivaneCore::kTextPaint, b);
    stream->AddChar('b');
    stream->AddEndMarker();
    QorDB::Text* made = QorDB::texnew(QorSys::tn_rectangle<int>{0, 0, 10, 10}, stream);
    made->setPaint(a);
    QorDB::objins(mLayer, made);
    return made;
  };
  QorDB::Text* mixed = text(changing, solidBlack);
  QorDB::Text* black = text(solidBlack, solidBlack);

  CM::Converter::Settings settings;
  settings.link = StreamTestLink();
  settings.otherColourMode = 0;
  CM::ConverterState state(mJob, false);
  ConvertAll(settings, state);

  EXPECT_TRUE(mixed->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_FALSE(black->hasProperties(QorDB::kPropDeleted, true));
  auto* copy = dynamic_cast<QorDB::Text*>(mixed->getNext());
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, black);
  texsca scan(copy);
  const int newCode = scan.getNextPaintCode();
  EXPECT_NE(newCode, changing);
  EXPECT_EQ(paipoi(mJob, static_cast<uint16_t>(newCode))->fla, kPaintFlat);
  EXPECT_EQ(scan.getNextPaintCode(), solidBlack);
  EXPECT_EQ(scan.getNextPaintCode(), -1);
  EXPECT_EQ(copy->getPaint(), newCode);
  EXPECT_EQ(copy->getPaths(), nullptr);
  EXPECT_EQ(black->getNext(), nullptr) << "nothing inserted beside a kept text";
}

// New paints from a parent keep its attributes; a kind without a maker gives
// paint 0 and says so.
TEST_F(ScanLineStreamTest, PaintsFromParentsKeepTheirAttributes) {
  uint16_t v[64] = {};
  v[Slot(0)] = 25600;
  const uint16_t parent = painewflat16(mJob, 0, v, 12800, Multiply, kNoSoftMask, 0, false);
  CM::Converter::Settings settings;
  CM::Converter converter(mJob, settings, 0);
  v[Slot(0)] = 12800;
  const uint16_t made = converter.GetImpl().createPaintFromParent(mJob, *paipoi(mJob, parent), v);
  const paityp* record = paipoi(mJob, made);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->opa, 12800);
  EXPECT_EQ(record->blendmode, Multiply);
  EXPECT_EQ(colsep16(mJob, record->col)[Slot(0)], 12800);

  paityp pattern = *paipoi(mJob, parent);
  pattern.fla = kPaintPattern;
  mDebug.clear();
  EXPECT_EQ(converter.GetImpl().createPaintFromParent(mJob, pattern, v), 0);
  EXPECT_EQ(mDebug, (std::vector<std::string>{"<createPaintFromParent> panic! Not implemented for 5"}));
}

}  // namespace
