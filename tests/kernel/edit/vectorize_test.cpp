// Vectorising line work: Handshake LW rows and one-bit TIFF files (made
// here, compressed by tiffcp) traced into shapes of the job.

#include <kernel/edit/vectorize.h>

#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <genlib/message.h>
#include <genlib/path_cleaner.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/debug.h>

#include "tests/kernel/picture/foreign_raster_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = ForeignFixture::Bytes;

// Gives each test a new job, a scratch folder and two recording sinks. A test writes a file with
// Write and hands its path to Run, which opens it through Open, traces it and returns the result
// as pixel boxes. What the kernel said meanwhile is read from mMessages and, through Logged, from
// mDebugLines.
class VectorizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    // The process id keeps test programs running side by side out of each other's folders. Tests
    // of one process share the name in turn, as TearDown removes the folder.
    mFolder = std::filesystem::temp_directory_path() / ("vectorize_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
    mPrevious = QorGen::SetMessageSink(&mMessages);
    // The sink captures this, so it must be taken out again before the fixture is destroyed.
    mDebug =
        QorSys::SetDebugSink([this](std::string_view line) { mDebugLines.emplace_back(line); });
  }
  void TearDown() override {
    // Both sinks point into this object and are put back before anything else is torn down.
    // Messages sent while the jobs close therefore no longer reach the fixture.
    QorSys::SetDebugSink(mDebug);
    QorGen::SetMessageSink(mPrevious);
    mFile.Close();
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    std::filesystem::remove_all(mFolder);
  }
  // The stream is a temporary: it is flushed and closed at the end of the statement, so the file
  // is complete when the path is returned. An existing file of the same name is replaced.
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = (mFolder / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // There is one file object for the whole fixture, so a second call closes the first file and the
  // pointer returned earlier then means the new one. The check is an EXPECT because an ASSERT
  // cannot be used in a function that returns a value.
  QorSys::fil* Open(const std::string& path) {
    mFile.Close();
    QorSys::filref ref;
    ref.SetPath(path);
    EXPECT_EQ(QorSys::filope(&mFile, nullptr, ref), 0) << path;
    return &mFile;
  }
  // Vectorises into a new layer with the cleaner off and no minimum size;
  // the shapes' boxes in pixels of `ppi`.
  struct Outcome {
    // As the tests below expect it: 0 for a traced file, 1 for one without rows, -1 for the wrong
    // kind, -2 for damaged rows.
    int result = 0;
    // Counts outlines, not objects of the layer: a ring adds two.
    int shapes = 0;
    float resolution = 0;
    // One box for each path, with the members of a compound listed singly, so a full trace has as
    // many boxes as shapes.
    std::vector<QorSys::tn_rectangle<int>> boxes;
  };
  // The boxes come from the layer that is current after the call. A second Run in the same job
  // therefore reports its own new layer and not the shapes of the first.
  Outcome Run(const std::string& path, bool lineWork, int precision = 3) {
    VectorizeSettings settings;
    settings.mode = 0;
    settings.tolerance = 0;
    settings.minimumSize = 0;
    Outcome outcome;
    outcome.result = vectorize(mJob, Open(path), settings, true, precision, outcome.resolution,
                               lineWork, false, 1, &outcome.shapes);
    if (QorDB::Layer* layer = laycur(mJob)) {
      // Object units in one pixel of the file: at 600 ppi, getppi() / 600. Dividing a coordinate
      // by it gives pixels.
      const double unit = QorDB::getppi() / static_cast<double>(outcome.resolution);
      // Outlines with holes come as compounds: their members in order.
      std::vector<const QorDB::Path*> paths;
      for (QorDB::Object* o = layer->getHeader(); o; o = o->getNext()) {
        if (const QorDB::Path* path = o->asPath()) {
          paths.push_back(path);
        } else if (o->hasProperties(QorDB::kPropCompound, true) && o->asList()) {
          for (QorDB::Object* m = o->asList()->getHeader(); m; m = m->getNext()) {
            if (const QorDB::Path* member = m->asPath()) paths.push_back(member);
          }
        }
      }
      for (const QorDB::Path* path : paths) {
        QorSys::tn_rectangle<int> box = path->getControlBox();
        // Rounds to the nearest pixel, since the resolution is a float and the quotient need not
        // come out whole.
        const auto px = [unit](int v) { return static_cast<int>(std::lround(v / unit)); };
        outcome.boxes.push_back({px(box.top), px(box.left), px(box.bottom), px(box.right)});
      }
    }
    return outcome;
  }
  // Searches for a part of a line, in all lines since SetUp. Nothing clears them between two runs
  // of one test.
  bool Logged(const std::string& text) const {
    for (const std::string& t : mDebugLines)
      if (t.find(text) != std::string::npos) return true;
    return false;
  }

  jobstr* mJob = nullptr;
  std::filesystem::path mFolder;
  QorSys::fil mFile;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
  QorSys::DebugSink mDebug;
  std::vector<std::string> mDebugLines;
};

// An uncompressed one-bit TIFF (0 white) of a picture as text, at 600 ppi,
// little-endian, one strip.
Bytes OneBitTiff(const std::vector<std::string>& picture) {
  // The picture needs at least one row, and each row must be at least as long as the first, whose
  // length sets the width.
  const int rows = static_cast<int>(picture.size());
  const int columns = static_cast<int>(picture[0].size());
  // Rows are padded to whole bytes: 10 columns take (10 + 7) / 8 = 2 bytes.
  const size_t pitch = (static_cast<size_t>(columns) + 7) / 8;
  Bytes pixels(pitch * static_cast<size_t>(rows), 0);
  // The leftmost pixel is the highest bit. Pixel x = 10 lands in byte 1 as 0x80 >> 2 = 0x20.
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x)
      if (picture[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#')
        pixels[static_cast<size_t>(y) * pitch + static_cast<size_t>(x) / 8] |=
            static_cast<uint8_t>(0x80 >> (x % 8));
  // Must equal the number of entry calls below, because the offsets are worked out from it: the
  // directory starts at 8, the rationals at 8 + 2 + 144 + 4 = 158 and the strip at 158 + 16 = 174.
  const int entries = 12;
  const uint32_t ifd = 8;
  const uint32_t rationals = ifd + 2 + 12 * entries + 4;
  const uint32_t strip = rationals + 16;
  Bytes out = {'I', 'I', 42, 0};
  ForeignFixture::Put32(out, ifd, false);
  ForeignFixture::Put16(out, entries, false);
  // Writes one 12-byte directory entry. A 16-bit value (type 3) may be written as 32 bits here
  // because in little-endian order its two bytes still come first in the field. TIFF wants the
  // entries in ascending order of tag.
  const auto entry = [&out](int tag, int type, uint32_t count, uint32_t value) {
    ForeignFixture::Put16(out, static_cast<uint32_t>(tag), false);
    ForeignFixture::Put16(out, static_cast<uint32_t>(type), false);
    ForeignFixture::Put32(out, count, false);
    ForeignFixture::Put32(out, value, false);
  };
  entry(256, 4, 1, static_cast<uint32_t>(columns));
  entry(257, 4, 1, static_cast<uint32_t>(rows));
  entry(258, 3, 1, 1);
  entry(259, 3, 1, 1);
  entry(262, 3, 1, 0);
  entry(273, 4, 1, strip);
  entry(277, 3, 1, 1);
  entry(278, 4, 1, static_cast<uint32_t>(rows));
  entry(279, 4, 1, static_cast<uint32_t>(pixels.size()));
  // A rational takes 8 bytes and does not fit the value field, so these two entries hold offsets:
  // 158 and 166.
  entry(282, 5, 1, rationals);
  entry(283, 5, 1, rationals + 8);
  entry(296, 3, 1, 2);
  // A next-directory offset of 0 ends the chain.
  ForeignFixture::Put32(out, 0, false);
  for (int i = 0; i < 2; ++i) {
    ForeignFixture::Put32(out, 600, false);
    ForeignFixture::Put32(out, 1, false);
  }
  // The pixels have to follow the rationals directly, at the offset 174 already given as the
  // strip's.
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// A picture as text ('#' on) made into LW rows of colour 1 on colour 2.
std::vector<Bytes> LineWorkRows(const std::vector<std::string>& picture) {
  std::vector<Bytes> rows;
  for (const std::string& line : picture) {
    // The row ".###..###." becomes (2, 1), (1, 3), (2, 2), (1, 3), (2, 1). A run stops at 255
    // pixels, so 300 equal ones become 255 and 45 of the same colour. The pixel at x matches
    // itself, so each pass moves on by at least one.
    std::vector<std::pair<int, int>> runs;
    for (size_t x = 0; x < line.size();) {
      const bool on = line[x] == '#';
      size_t end = x;
      while (end < line.size() && (line[end] == '#') == on && end - x < 255) ++end;
      runs.emplace_back(on ? 1 : 2, static_cast<int>(end - x));
      x = end;
    }
    rows.push_back(ForeignFixture::ScitexLWRow(runs));
  }
  return rows;
}

// The numbers 1 and 2 are those used by LineWorkRows and by the rows written out by hand in the
// tests.
const std::vector<ForeignFixture::ScitexColour> kColours = {{1, 0, {0, 0, 0, 0}},
                                                            {2, 0, {255, 255, 255, 255}}};

TEST_F(VectorizeTest, LineWorkRowsBecomeShapes) {
  // The run (0, 9) of a 15-pixel row: on 10, off 5, an off end pair.
  Bytes row = {0, 0, 1, 10, 2, 5, 2, 0};
  const std::string single =
      Write("single.lw", ForeignFixture::ScitexLW(1, 15, 600, kColours, {row}));
  Outcome outcome = Run(single, true);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_NEAR(outcome.resolution, 600, 0.01);
  ASSERT_EQ(outcome.boxes.size(), 1u);
  // At the ruler origin, ten pixels wide.
  EXPECT_EQ(outcome.boxes[0].right - outcome.boxes[0].left, 10);
  EXPECT_EQ(outcome.boxes[0].bottom - outcome.boxes[0].top, 1);

  // A rectangle and a ring: one shape and two.
  const std::vector<std::string> picture = {
      "..........", ".###..###.", ".###..#.#.", ".###..###.", "..........",
  };
  const std::string shapes =
      Write("shapes.lw", ForeignFixture::ScitexLW(5, 10, 600, kColours, LineWorkRows(picture)));
  outcome = Run(shapes, true);
  EXPECT_EQ(outcome.result, 0);
  // Three outlines, though the layer holds two objects: the rectangle, the ring's outer edge and
  // its one-pixel hole.
  EXPECT_EQ(outcome.shapes, 3);
  ASSERT_EQ(outcome.boxes.size(), 3u);
  // On the layer "LAYER VECTORIZED" of the job: the rectangle a path, the
  // ring one compound of its two outlines (so that its hole stays open),
  // both in full ink of the job's one separation, "Linework".
  QorDB::Layer* layer = laycur(mJob);
  ASSERT_NE(layer, nullptr);
  const int linework = TivaneLib::FindSeparation(mJob, "Linework");
  ASSERT_GE(linework, 0);
  int paths = 0, compounds = 0;
  for (QorDB::Object* o = layer->getHeader(); o; o = o->getNext()) {
    if (o->asPath()) ++paths;
    if (o->hasProperties(QorDB::kPropCompound, true)) {
      ++compounds;
      int members = 0;
      for (QorDB::Object* m = o->asList()->getHeader(); m; m = m->getNext()) {
        ++members;
        // Members carry a paint of their own, which has to agree with that of the compound.
        EXPECT_EQ(m->getPaint(), o->getPaint());
      }
      EXPECT_EQ(members, 2);
    }
    EXPECT_EQ(paisep(mJob, o->getPaint(), linework), 100);
  }
  EXPECT_EQ(paths, 1);
  EXPECT_EQ(compounds, 1);
}

// Calls vectorize directly, since Run asks for a new layer. Here the fourth argument is false and
// the shape is expected on the current layer "Art".
TEST_F(VectorizeTest, ShapesAddedToAProcessJobAreFullBlack) {
  sepnewcmyk(mJob, -1, true);
  QorDB::Layer* layer = laynew(mJob, "Art", 0, nullptr);
  ASSERT_NE(layer, nullptr);
  const std::vector<std::string> picture = {"......", ".####.", ".####.", "......"};
  const std::string path =
      Write("box.lw", ForeignFixture::ScitexLW(4, 6, 600, kColours, LineWorkRows(picture)));
  VectorizeSettings settings;
  float resolution = 0;
  int shapes = 0;
  ASSERT_EQ(vectorize(mJob, Open(path), settings, false, 3, resolution, true, false, 1, &shapes),
            0);
  EXPECT_EQ(shapes, 1);
  EXPECT_LT(TivaneLib::FindSeparation(mJob, "Linework"), 0) << "no separation of its own";
  const QorDB::Object* shape = layer->getHeader();
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(paisep(mJob, shape->getPaint(), sepgetcmyk(mJob, 3)), 100);
  EXPECT_TRUE(shape->hasProperties(0x90000, true));
}

// Each damaged row breaks one rule of a 15-pixel row. The second has the right length, 10 + 5, and
// fails by its end pair, which names the on colour 1 instead of 2.
TEST_F(VectorizeTest, DamagedAndEmptyFilesAndWrongKinds) {
  struct Case {
    const char* name;
    Bytes row;
    int result;
    int message;
  };
  const Case cases[] = {
      {"lengths add up to 14", {0, 0, 1, 10, 2, 4, 2, 0}, -2, 102},
      {"ends inside an on run", {0, 0, 1, 10, 2, 5, 1, 0}, -2, 102},
      {"a wrong leading byte", {1, 0, 1, 10, 2, 5, 2, 0}, -2, 102},
      {"cut short", {0, 0, 1, 10}, -2, 102},
  };
  for (const Case& c : cases) {
    // Without this, message 102 from the case before would satisfy the check.
    mMessages.Clear();
    const std::string path =
        Write("bad.lw", ForeignFixture::ScitexLW(1, 15, 600, kColours, {c.row}));
    EXPECT_EQ(Run(path, true).result, c.result) << c.name;
    bool said = false;
    for (const QorGen::MessageRecord& record : mMessages.Records()) {
      said = said || record.number == c.message;
    }
    EXPECT_TRUE(said) << c.name << ": message " << c.message;
  }
  // No rows at all.
  const std::string empty = Write("empty.lw", ForeignFixture::ScitexLW(3, 15, 600, kColours, {}));
  EXPECT_EQ(Run(empty, true).result, 1);
  EXPECT_TRUE(Logged("Vectorize empty file!"));
  // Wrong kinds: a contone as line work, line work as TIFF.
  const std::string ct = Write("wrong.ct", ForeignFixture::ScitexCT(2, 2, 4, 300));
  EXPECT_EQ(Run(ct, true).result, -1);
  // The same file gave 1 as line work. Read as TIFF it gives -1, so the wrong kind is reported
  // rather than the missing rows.
  EXPECT_EQ(Run(empty, false).result, -1);
}

TEST_F(VectorizeTest, PrecisionPresetsFollowTheResolution) {
  VectorizeSettings settings;
  settings.UpdatePrecision(600, 1);
  EXPECT_EQ(settings.mode, 3);
  EXPECT_EQ(settings.tolerance, 10);
  EXPECT_EQ(settings.minimumSize, 40);
  // The preset is expected to reach beyond the settings object, to the unit scale kept by QorGen;
  // the scan resolution below is likewise read back from there.
  EXPECT_EQ(QorGen::GetUnitScale(), 3);
  settings.UpdatePrecision(600, 3);  // no preset: unchanged
  EXPECT_EQ(settings.tolerance, 10);
  settings.UpdateScanResolution(1200, 0);
  EXPECT_EQ(QorGen::GetScanResolution(), 1200);
  EXPECT_EQ(settings.mode, 2);
  EXPECT_EQ(settings.tolerance, 3);
  EXPECT_EQ(settings.minimumSize, 20);
}

TEST_F(VectorizeTest, GroupFourTiffGivesItsLineWorkTwinsShapes) {
  const std::vector<std::string> picture = {
      "................", ".#####....##....", ".#...#....##....",
      ".#####..........", "..........######", "................",
  };
  const int rows = static_cast<int>(picture.size());
  const int columns = static_cast<int>(picture[0].size());
  // An uncompressed one-bit TIFF, compressed by tiffcp.
  const std::string plain = Write("plain.tif", OneBitTiff(picture));
  const std::string g4 = (mFolder / "g4.tif").string();
  // Needs tiffcp on the search path; a non-zero exit ends the test here.
  ASSERT_EQ(std::system(("tiffcp -c g4 " + plain + " " + g4).c_str()), 0);

  const Outcome fromTiff = Run(g4, false);
  EXPECT_EQ(fromTiff.result, 0);
  EXPECT_NEAR(fromTiff.resolution, 600, 0.01);
  const std::string lw = Write(
      "twin.lw", ForeignFixture::ScitexLW(rows, columns, 600, kColours, LineWorkRows(picture)));
  // The second trace gets a new job, so that nothing left by the first can influence it.
  jobClose(mJob);
  mJob = jobnew(false);
  const Outcome fromLineWork = Run(lw, true);
  EXPECT_EQ(fromLineWork.result, 0);
  // The ring's two outlines, the 2 x 2 block and the bar, which runs up to the last column.
  EXPECT_EQ(fromTiff.shapes, 4);
  ASSERT_EQ(fromTiff.boxes.size(), fromLineWork.boxes.size());
  // Boxes are compared by position, so both readers must also deliver the shapes in the same
  // order.
  for (size_t i = 0; i < fromTiff.boxes.size(); ++i) {
    EXPECT_EQ(fromTiff.boxes[i].top, fromLineWork.boxes[i].top);
    EXPECT_EQ(fromTiff.boxes[i].left, fromLineWork.boxes[i].left);
    EXPECT_EQ(fromTiff.boxes[i].bottom, fromLineWork.boxes[i].bottom);
    EXPECT_EQ(fromTiff.boxes[i].right, fromLineWork.boxes[i].right);
  }
}

}  // namespace
