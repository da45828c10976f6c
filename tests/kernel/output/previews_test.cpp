// The composite (block 1) and separated (block 11) previews: their row
// codings, the size limits, and what a saved job carries, checked against
// plain decoders written out here and against the render engine.
#include <kernel/output/preview_writer.h>
#include <kernel/output/separated_preview.h>

#include "tests/kernel/job/job_file_test_util.h"
#include "tests/kernel/output/output_test_util.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/partial_reads.h>
#include <kernel/picture/picture_record.h>
#include <kernel/separation/colors.h>

#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/drapix.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using namespace OutputTest;
using TivaneLib::PreviewWriter;
using TivaneLib::SeparatedPreview;

namespace {

using ByteRow = std::vector<uint8_t>;

// ---- Plain decoders, written from the block layouts ------------------------------

// Block 1 rows: h 0..127: h + 1 pixels; h -1..-127: one pixel for 1 - h.
// False when a row does not come out at exactly `width` pixels.
bool DecodeCompositeRows(const uint8_t*& p, const uint8_t* end, int width, int height,
                         std::vector<ByteRow>& rows) {
  // On success p stands just past the last row read, so a caller can check that a block holds
  // nothing after its rows. The vector is appended to, not cleared.
  for (int y = 0; y < height; ++y) {
    ByteRow row;
    // Rows are coded on their own: the count starts at zero for each one, and a packet may not
    // carry pixels over into the next row.
    while (static_cast<int>(row.size()) < 3 * width) {
      if (p >= end) return false;
      // The count byte is signed. 0x82 reads as -126 and stands for 127 equal pixels, 0xFF reads
      // as -1 and stands for two, and 0x00 is a single literal pixel.
      const int h = static_cast<int8_t>(*p++);
      const int count = h >= 0 ? h + 1 : 1 - h;
      if (h >= 0) {
        // The bytes left are compared with the bytes needed before p moves, so a truncated block
        // ends in false instead of a read past its end.
        if (end - p < 3 * count) return false;
        row.insert(row.end(), p, p + 3 * count);
        p += 3 * count;
      } else {
        if (end - p < 3) return false;
        for (int i = 0; i < count; ++i) row.insert(row.end(), p, p + 3);
        p += 3;
      }
    }
    // The loop also ends when the last packet overshoots. With width 2, a run of three pixels
    // leaves 9 bytes where 6 are due, and the row is refused here.
    if (static_cast<int>(row.size()) != 3 * width) return false;
    rows.push_back(row);
  }
  return true;
}

// Block 11 rows: h 1..127: h bytes; h -1..-127: one byte for -h.
bool DecodeSeparatedRows(const uint8_t*& p, const uint8_t* end, int width, int height,
                         std::vector<ByteRow>& rows) {
  for (int y = 0; y < height; ++y) {
    ByteRow row;
    while (static_cast<int>(row.size()) < width) {
      if (p >= end) return false;
      const int h = static_cast<int8_t>(*p++);
      // Unlike block 1, the count is taken as it is, without the extra one: 0x01 is one literal
      // byte and 0xFE, read as -2, is two equal bytes.
      if (h > 0) {
        if (end - p < h) return false;
        row.insert(row.end(), p, p + h);
        p += h;
      } else if (h < 0) {
        if (p >= end) return false;
        row.insert(row.end(), size_t(-h), *p++);
      } else {
        // A count of zero would stand for no bytes at all. This coding has no such packet, so it
        // fails the decode, whereas in block 1 zero is a valid literal of one pixel.
        return false;
      }
    }
    if (static_cast<int>(row.size()) != width) return false;
    rows.push_back(row);
  }
  return true;
}

int32_t Int(const uint8_t* p) {
  // Most significant byte first. The bytes are widened to unsigned before the shift, because
  // moving a set top bit into the sign of a plain int is not portable.
  return static_cast<int32_t>(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
                              p[3]);
}

// The blocks of a job file: tag and content.
std::vector<std::pair<int32_t, ByteRow>> Blocks(const ByteRow& file) {
  std::vector<std::pair<int32_t, ByteRow>> blocks;
  size_t at = 36;  // the header
  // Four bytes are enough to go on, since the closing tag 5 is recognised before a length is read.
  // That tag ends the walk and is not returned as a block.
  while (at + 4 <= file.size()) {
    const int32_t tag = Int(&file[at]);
    if (tag == 5) break;
    const int32_t length = Int(&file[at + 4]);
    blocks.emplace_back(tag,
                        ByteRow(file.begin() + long(at) + 8, file.begin() + long(at) + 8 + length));
    // The length counts the content without the eight bytes of tag and length. A block at 36 with
    // length 20 has its content at 44 to 63, and the next tag is at 64.
    at += 8 + size_t(length);
  }
  return blocks;
}

// A pixel row of W four-byte pixels plus the sentinel's room.
ByteRow PixelRow(const std::vector<std::array<uint8_t, 4>>& pixels) {
  ByteRow row;
  for (const auto& pixel : pixels) row.insert(row.end(), pixel.begin(), pixel.end());
  // The four added bytes are not a pixel of the row. Callers pass the pixel count without them,
  // which leaves the coder a place to put its sentinel.
  row.resize(row.size() + 4);
  return row;
}

// The first byte of a pixel tells painted (0) from unpainted (255); the other three are its
// colour. Coded white 255, 255, 255 is kept for unpainted pixels, so painted white has to come out
// as 254 in each component.
TEST(PreviewCodingTest, CompositeRows) {
  const std::array<uint8_t, 4> painted{0, 10, 20, 30};
  const std::array<uint8_t, 4> other{0, 1, 2, 3};
  const ByteRow p{10, 20, 30};
  struct Case {
    const char* name;
    std::vector<std::array<uint8_t, 4>> pixels;
    ByteRow expected;
  };
  auto cat = [](std::initializer_list<ByteRow> parts) {
    ByteRow all;
    for (const ByteRow& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  std::vector<std::array<uint8_t, 4>> differing;
  // Neighbours differ in one component, so no run can form. The 130 pixels must split into
  // literals of 127 (count byte 126) and 3 (count byte 2).
  for (int i = 0; i < 130; ++i) differing.push_back({0, uint8_t(i), 0, 0});
  ByteRow differingCoded{126};
  for (int i = 0; i < 127; ++i) differingCoded.insert(differingCoded.end(), {uint8_t(i), 0, 0});
  differingCoded.push_back(2);
  for (int i = 127; i < 130; ++i) differingCoded.insert(differingCoded.end(), {uint8_t(i), 0, 0});
  // Runs stop at 127 pixels too. 300 equal pixels become 127 + 127 + 46, the last count byte 0xD3
  // being -45. 128 equal pixels leave one over after the first run, and that one is coded as a
  // literal with count byte 0x00.
  const Case cases[] = {
      {"300 equal", std::vector<std::array<uint8_t, 4>>(300, painted),
       cat({{0x82}, p, {0x82}, p, {0xD3}, p})},
      {"one", {painted}, cat({{0x00}, p})},
      {"two equal", {painted, painted}, cat({{0xFF}, p})},
      {"128 equal", std::vector<std::array<uint8_t, 4>>(128, painted), cat({{0x82}, p, {0x00}, p})},
      {"painted white", {{0, 255, 255, 255}}, {0x00, 0xFE, 0xFE, 0xFE}},
      {"unpainted", {{255, 255, 255, 255}}, {0x00, 0xFF, 0xFF, 0xFF}},
      {"literal then run", {other, painted, painted}, cat({{0x00}, {1, 2, 3}, {0xFF}, p})},
      {"130 differing", differing, differingCoded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh row for each case, because the coder takes a writable pointer and the cases are
    // const.
    ByteRow row = PixelRow(c.pixels);
    ByteRow out;
    TivaneLib::CodePreviewRow(row.data(), static_cast<int>(c.pixels.size()), out);
    EXPECT_EQ(out, c.expected);
    const uint8_t* cursor = out.data();
    std::vector<ByteRow> decoded;
    ASSERT_TRUE(DecodeCompositeRows(cursor, out.data() + out.size(),
                                    static_cast<int>(c.pixels.size()), 1, decoded));
    // The cursor must land on the end of the output: a coder that adds a packet after a complete
    // row would still decode, but would put the next row out of step.
    EXPECT_EQ(cursor, out.data() + out.size());
  }
}

TEST(PreviewCodingTest, SeparatedRows) {
  ByteRow differing;
  for (int i = 0; i < 130; ++i) differing.push_back(uint8_t(i));
  // Here the count byte is the number of literal bytes itself, so 127 and 3 introduce the two
  // parts of the 130.
  ByteRow differingCoded{127};
  differingCoded.insert(differingCoded.end(), differing.begin(), differing.begin() + 127);
  differingCoded.push_back(3);
  differingCoded.insert(differingCoded.end(), differing.begin() + 127, differing.end());
  struct Case {
    const char* name;
    ByteRow row;
    ByteRow expected;
  };
  // Runs end at 127 bytes: 200 equal bytes are 127 (0x81) + 73 (0xB7, which is -73). The single
  // byte left over from 128 is coded as a run of one, 0xFF, while a byte that stands alone is a
  // literal, 0x01.
  const Case cases[] = {
      {"200 equal", ByteRow(200, 7), {0x81, 7, 0xB7, 7}},
      {"128 equal", ByteRow(128, 7), {0x81, 7, 0xFF, 7}},
      {"two equal", {9, 9}, {0xFE, 9}},
      {"one", {5}, {0x01, 5}},
      {"130 differing", differing, differingCoded},
      {"literal, run, literal", {1, 2, 2, 3}, {0x01, 1, 0xFE, 2, 0x01, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteRow row = c.row;
    // One byte of room past the row for the sentinel, again not counted in the width passed to the
    // coder.
    row.push_back(0);
    ByteRow out;
    TivaneLib::CodeSeparatedRow(row.data(), static_cast<int>(c.row.size()), out);
    EXPECT_EQ(out, c.expected);
    const uint8_t* cursor = out.data();
    std::vector<ByteRow> decoded;
    ASSERT_TRUE(DecodeSeparatedRows(cursor, out.data() + out.size(), static_cast<int>(c.row.size()),
                                    1, decoded));
    EXPECT_EQ(decoded[0], c.row);
  }
}

// ---- Writers over jobs ----------------------------------------------------------------

class PreviewsTest : public OutputFixture {
 protected:
  void SetUp() override {
    OutputFixture::SetUp();
    // The previous sink is kept so that TearDown can put it back; the recording sink is a member
    // and must not stay installed once the fixture is gone.
    mPreviousSink = QorGen::SetMessageSink(&mMessages);
  }
  void TearDown() override {
    QorGen::SetMessageSink(mPreviousSink);
    // The cancel flag outlives a test, so it is cleared here as well, in case a test ended while
    // it was set.
    QorSys::cancelset(false);
    OutputFixture::TearDown();
  }

  // A rectangle of W x H pixels at `resolution`.
  static QorSys::tn_rectangle<int> Pixels(int64_t width, int64_t height, int resolution) {
    const int64_t u = QorDB::getppi();
    // The rectangle runs top, left, bottom, right, so the height comes first. Sides are rounded up
    // to whole units: at 1000 units per inch, 10 pixels at 72 ppi would give (10000 + 71) / 72 =
    // 139 rather than 138. The products are formed in 64 bits.
    return {0, 0, static_cast<int>((height * u + resolution - 1) / resolution),
            static_cast<int>((width * u + resolution - 1) / resolution)};
  }

  // A closed rectangle path in `paint`.
  void AddBox(const QorSys::tn_rectangle<int>& box, uint16_t paint) {
    AddRectangle(mJob, box, paint);
  }
  // A flat paint of `value` on the slots given, unpainted elsewhere.
  uint16_t Paint(const std::vector<int>& slots, uint8_t value) {
    uint8_t values[64];
    // In these paints 255 marks a slot as unpainted, while 0 to 100 is ink in percent. A value of
    // 0 is therefore still painted, which the minimum ink test relies on. Slots index this array
    // and must stay below 64.
    std::fill(std::begin(values), std::end(values), 255);
    for (int slot : slots) values[slot] = value;
    return FlatPaint(mJob, colnew(mJob, values, false), kNoScreen);
  }

  // Block 1 written by a writer over `rectangle`, without its tag.
  ByteRow CompositeBlock(const QorSys::tn_rectangle<int>& rectangle,
                         const PreviewWriter::Options& options, bool* succeeded = nullptr) {
    const auto path = ScratchPath("block1.bin");
    {
      QorSys::fil file;
      QorSys::filerrrec record;
      EXPECT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
      PreviewWriter writer(mJob, &file, rectangle, options);
      writer.Execute();
      if (succeeded) *succeeded = writer.Succeeded();
      EXPECT_EQ(writer.GetFileError(), 0);
      // The file is closed before its bytes are read back below, so that buffered output has
      // reached the disk.
      EXPECT_EQ(file.Close(), 0);
    }
    return TestJobFile::ReadBytes(path);
  }

  // The rows of block 1 (after its tag); checks the header and the length.
  std::vector<ByteRow> CompositeRows(const ByteRow& block, int* width = nullptr) {
    std::vector<ByteRow> rows;
    EXPECT_GE(block.size(), 16U);
    // ASSERT macros cannot be used in a function that returns a value, so a block too short for
    // its header is reported above and left here before the fields are read.
    if (block.size() < 16) return rows;
    // The length field does not count its own four bytes. After it come a field of 1, the height
    // and the width, 16 bytes in total before the rows.
    EXPECT_EQ(size_t(Int(&block[0])), block.size() - 4);
    EXPECT_EQ(Int(&block[4]), 1);
    const int height = Int(&block[8]);
    const int w = Int(&block[12]);
    if (width) *width = w;
    const uint8_t* p = block.data() + 16;
    EXPECT_TRUE(DecodeCompositeRows(p, block.data() + block.size(), w, height, rows));
    EXPECT_EQ(p, block.data() + block.size());
    return rows;
  }

  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPreviousSink = nullptr;
};

TEST_F(PreviewsTest, TheSizeLimitsLowerTheResolution) {
  const auto path = ScratchPath("sizes.bin");
  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
  struct Case {
    const char* name;
    QorSys::tn_rectangle<int> rectangle;
    int resolution;
    bool quiet;
    int expectedResolution;
    int messages;
  };
  // The first case shows that a lowered resolution is reported even when quiet: 5000 pixels are
  // brought to 4000, which takes 72 ppi to about 57.6 before rounding. The product limit is
  // inclusive, as 2000 x 1500 passes untouched. At 10 ppi the resolution is not lowered further;
  // the 9,000,000 pixels stay, with a message unless quiet.
  const Case cases[] = {
      {"5000 pixels wide, quiet", Pixels(5000, 10, 72), 72, true, QorSys::muldiv(72, 4000, 5000),
       1},
      {"exactly 3,000,000 pixels", Pixels(2000, 1500, 72), 72, false, 72, 0},
      {"beyond 3,000,000 at 10 ppi", Pixels(3000, 3000, 10), 10, false, 10, 1},
      {"beyond 3,000,000 at 10 ppi, quiet", Pixels(3000, 3000, 10), 10, true, 10, 0},
      {"degenerate", {500, 500, 500, 500}, 72, false, 72, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mMessages.Clear();
    PreviewWriter::Options options;
    options.resolution = c.resolution;
    options.quiet = c.quiet;
    // The limits are applied in the constructor, so nothing has to be executed to see the
    // resolution, the size and the messages.
    PreviewWriter writer(mJob, &file, c.rectangle, options);
    EXPECT_EQ(writer.GetResolution(), c.expectedResolution);
    EXPECT_EQ(static_cast<int>(mMessages.Records().size()), c.messages);
    if (c.messages > 0) {
      EXPECT_NE(mMessages.Texts()[0].find(std::to_string(c.expectedResolution)), std::string::npos);
    }
    // The product limit is waived for the 10 ppi cases, where the size is allowed to exceed it.
    EXPECT_LE(int64_t{writer.GetWidth()} * writer.GetHeight(),
              c.expectedResolution > 10 ? 3000000 : INT64_MAX);
    if (std::string(c.name) == "degenerate") {
      // An empty rectangle still yields a preview of one pixel, not of zero size.
      EXPECT_EQ(writer.GetWidth(), 1);
      EXPECT_EQ(writer.GetHeight(), 1);
    }
  }
  // A limit beyond 3,000,000 pixels lowers the resolution to fit.
  PreviewWriter::Options options;
  // 3000 x 3000 is three times the limit, so each side has to shrink by about 0.577, to somewhere
  // near 41 ppi. The exact rounding is left open here.
  options.resolution = 72;
  PreviewWriter writer(mJob, &file, Pixels(3000, 3000, 72), options);
  EXPECT_LT(writer.GetResolution(), 72);
  EXPECT_LE(int64_t{writer.GetWidth()} * writer.GetHeight(), 3000000);
  // The writers were only constructed, so there is no output worth keeping.
  file.Discard();
}

TEST_F(PreviewsTest, Block1ShowsThePaintedArtwork) {
  const std::vector<int> slots = AddSeparations(mJob, {"Black"});
  const QorSys::tn_rectangle<int> area = Pixels(16, 8, 72);
  // The left half painted.
  AddBox({area.top, area.left, area.bottom, (area.left + area.right) / 2}, Paint(slots, 100));
  PreviewWriter::Options options;
  bool succeeded = false;
  const ByteRow block = CompositeBlock(area, options, &succeeded);
  EXPECT_TRUE(succeeded);
  int width = 0;
  const std::vector<ByteRow> rows = CompositeRows(block, &width);
  ASSERT_EQ(rows.size(), 8U);
  ASSERT_EQ(width, 16);
  for (const ByteRow& row : rows) {
    for (int x = 0; x < width; ++x) {
      // Three components of 255 can be taken as unpainted without doubt, because painted white is
      // coded as 254. The box covers pixels 0 to 7 of 16.
      const bool unpainted = row[3 * x] == 255 && row[3 * x + 1] == 255 && row[3 * x + 2] == 255;
      EXPECT_EQ(unpainted, x >= 8) << x;
    }
  }
}

TEST_F(PreviewsTest, OneSampleOfFourPaintsThePixel) {
  const std::vector<int> slots = AddSeparations(mJob, {"Black"});
  const QorSys::tn_rectangle<int> area = Pixels(4, 4, 72);
  // One sample (a quarter of pixel 0, 0) at oversampling 2.
  const int sample = (area.right - area.left) / 8;
  AddBox({area.top, area.left, area.top + sample, area.left + sample}, Paint(slots, 100));
  PreviewWriter::Options options;
  options.oversampling = 2;
  const std::vector<ByteRow> rows = CompositeRows(CompositeBlock(area, options));
  ASSERT_EQ(rows.size(), 4U);
  const auto unpainted = [](const ByteRow& row, int x) {
    return row[3 * x] == 255 && row[3 * x + 1] == 255 && row[3 * x + 2] == 255;
  };
  // A single painted sample is enough to make its pixel painted, and it must not spread to the
  // pixel on its right or the one below.
  EXPECT_FALSE(unpainted(rows[0], 0));
  EXPECT_TRUE(unpainted(rows[0], 1));
  EXPECT_TRUE(unpainted(rows[1], 0));
}

// The preview a saved job carries is what the header reader of placed job
// files decodes, and its separated previews are the planes of the render.
TEST_F(PreviewsTest, ASavedJobCarriesItsPreviews) {
  const std::vector<int> slots = AddSeparations(mJob, {"Cyan", "Orange"});
  const QorSys::tn_rectangle<int> area = Pixels(24, 12, 72);
  AddBox({area.top, area.left, area.bottom, area.left + (area.right - area.left) / 3},
         Paint({slots[0]}, 100));
  AddBox({area.top, area.left + (area.right - area.left) / 2, area.bottom, area.right},
         Paint({slots[1]}, 50));
  const auto path = ScratchPath("previews.job");
  SaveTivaneFileOptions options;
  options.previewResolution = 72;
  options.writePreview = 1;
  options.writeSeparatedPreviews = 1;
  ASSERT_EQ(TestJobFile::WriteJob(mJob, path, options), 0);
  const auto blocks = Blocks(TestJobFile::ReadBytes(path));
  std::vector<const ByteRow*> previews;
  const ByteRow* composite = nullptr;
  // The pointers refer into `blocks`, which is not changed afterwards and lives to the end of the
  // test.
  for (const auto& [tag, content] : blocks) {
    if (tag == 1) composite = &content;
    if (tag == 11) previews.push_back(&content);
  }
  ASSERT_NE(composite, nullptr);
  // One block 11 is expected for each separation in the job's order.
  ASSERT_EQ(previews.size(), size_t(orderFreeJob(mJob)));

  // The composite preview through the placed-file header reader.
  PictureHeader header;
  // Set before the read, since it asks the reader to decode the preview along with the header.
  header.setReadPreview(true);
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    jobstr* reader = jobnew(false);
    ASSERT_EQ(filreapresep(reader, &file, 1, header), 0);
  }
  QorSys::drapix* picture = header.getPreview();
  ASSERT_NE(picture, nullptr);
  const int width = picture->GetWidth();
  const int height = picture->GetHeight();
  // The saved preview may be larger than the 24 x 12 pixels of the area, so the samples below are
  // placed by fractions of its width.
  EXPECT_GE(width, 24);
  EXPECT_GE(height, 12);
  const uint8_t* first = picture->GetPixels();
  // Cyan on the left third, orange (50 %) on the right half, nothing between.
  EXPECT_EQ(first[0], 0);
  // 5/12 of the width lies between the end of the cyan box at 1/3 and the start of the orange one
  // at 1/2: pixel 10 of 24, in the gap from 8 to 11. The first of a pixel's four bytes is 0 where
  // painted and 255 where not.
  EXPECT_EQ(first[4 * size_t(width * 5 / 12)], 255);
  EXPECT_EQ(first[4 * size_t(width - 1)], 0);
  QorSys::drapixdea(picture);

  // Each block 11 against the separated preview's own rows.
  SeparatedPreview::Options separated;
  QorSys::tn_rectangle<int> visible{};
  // The comparison needs the same rectangle as the save, so the visible artwork is measured
  // instead of reusing `area`.
  measureallvis(jobGetSpahan(mJob), visible);
  SeparatedPreview render(mJob, visible, separated);
  const int32_t* order = jobSeparationMap(mJob);
  for (size_t j = 0; j < previews.size(); ++j) {
    SCOPED_TRACE(j);
    const ByteRow& block = *previews[j];
    // The header takes 17 bytes: a field of 1, one byte for the position in the order, then
    // resolution, height and width in four bytes each.
    ASSERT_GE(block.size(), 17U);
    EXPECT_EQ(Int(&block[0]), 1);
    EXPECT_EQ(block[4], j);
    EXPECT_EQ(Int(&block[5]), 72);
    const int h = Int(&block[9]);
    const int w = Int(&block[13]);
    EXPECT_EQ(w, render.GetHorizontalPixels());
    EXPECT_EQ(h, render.GetVerticalPixels());
    const uint8_t* p = block.data() + 17;
    std::vector<ByteRow> rows;
    ASSERT_TRUE(DecodeSeparatedRows(p, block.data() + block.size(), w, h, rows));
    EXPECT_EQ(p, block.data() + block.size());
    for (int y = 0; y < h; ++y) {
      // Blocks are numbered by position in the order, while planes are asked for by slot, so
      // `order` translates from one to the other.
      const uint8_t* line = render.GetScanLine(y, order[j]);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(rows[size_t(y)], ByteRow(line, line + w)) << y;
    }
  }
  // Cyan prints at 100 % on its third, nowhere else.
  const uint8_t* cyan = render.GetScanLine(0, slots[0]);
  ASSERT_NE(cyan, nullptr);
  // Planes run from 0 for no ink to 255 for full ink, the opposite sense of the composite preview,
  // where 255 means unpainted.
  EXPECT_EQ(cyan[0], 255);
  EXPECT_EQ(cyan[render.GetHorizontalPixels() - 1], 0);
}

TEST_F(PreviewsTest, SeparatedPlanesRowsAndMinimumInk) {
  const std::vector<int> slots = AddSeparations(mJob, {"Cyan", "Orange"});
  const QorSys::tn_rectangle<int> area = Pixels(8, 4, 72);
  // Orange painted with ink 0 on the left half.
  AddBox({area.top, area.left, area.bottom, (area.left + area.right) / 2}, Paint({slots[1]}, 0));
  // The result must not depend on oversampling: the box edge falls on a pixel boundary, so
  // averaging finer samples changes nothing.
  for (const int n : {1, 2}) {
    SCOPED_TRACE(n);
    SeparatedPreview::Options options;
    options.oversampling = n;
    SeparatedPreview preview(mJob, area, options);
    EXPECT_EQ(preview.GetHorizontalPixels(), 8);
    EXPECT_EQ(preview.GetVerticalPixels(), 4);
    // Rows outside 0 to 3 and a separation without a plane give null, so callers have to test the
    // pointer before they read a line.
    EXPECT_EQ(preview.GetScanLine(-1, slots[1]), nullptr);
    EXPECT_EQ(preview.GetScanLine(4, slots[1]), nullptr);
    EXPECT_EQ(preview.GetScanLine(0, 40), nullptr);
    const uint8_t* orange = preview.GetScanLine(1, slots[1]);
    ASSERT_NE(orange, nullptr);
    // Painted with ink 0 comes out as 1, not 0. Otherwise it could not be told from the right
    // half, where orange is not painted at all.
    EXPECT_EQ(ByteRow(orange, orange + 8), (ByteRow{1, 1, 1, 1, 0, 0, 0, 0}));
    const uint8_t* cyan = preview.GetScanLine(1, slots[0]);
    ASSERT_NE(cyan, nullptr);
    // Cyan has a plane although this artwork never paints it; its rows are zeros rather than null.
    EXPECT_EQ(ByteRow(cyan, cyan + 8), ByteRow(8, 0));
  }
}

// A separation without plane and the rows after a cancel are written as
// unpainted rows: the block holds the H rows it announces.
TEST_F(PreviewsTest, WriteOutAlwaysWritesEveryRow) {
  const std::vector<int> slots = AddSeparations(mJob, {"Cyan"});
  const QorSys::tn_rectangle<int> area = Pixels(6, 5, 72);
  AddBox(area, Paint(slots, 100));
  SeparatedPreview preview(mJob, area, SeparatedPreview::Options());
  const auto written = [&](int separation, bool cancel) {
    const auto path = ScratchPath("block11.bin");
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    // The flag is raised just for the write and lowered before the file is closed, so the cancel
    // reaches nothing but WriteOut.
    QorSys::cancelset(cancel);
    preview.WriteOut(&file, separation);
    QorSys::cancelset(false);
    EXPECT_EQ(file.Close(), 0);
    const ByteRow block = TestJobFile::ReadBytes(path);
    std::vector<ByteRow> rows;
    // WriteOut puts three fields of four bytes before the rows, with the height second. These
    // match bytes 5 to 16 of a saved block 11; the two fields before them are not part of what it
    // writes.
    const uint8_t* p = block.data() + 12;
    EXPECT_EQ(Int(&block[4]), 5);
    EXPECT_TRUE(DecodeSeparatedRows(p, block.data() + block.size(), 6, 5, rows));
    EXPECT_EQ(p, block.data() + block.size());
    return rows;
  };
  EXPECT_EQ(written(slots[0], false), std::vector<ByteRow>(5, ByteRow(6, 255)));
  EXPECT_TRUE(preview.LastWriteComplete());
  // The same plane gave rows of 255 a moment ago. Cancelled, it gives five rows of zeros that
  // still decode, and LastWriteComplete is what tells the two outcomes apart.
  EXPECT_EQ(written(slots[0], true), std::vector<ByteRow>(5, ByteRow(6, 0)));
  EXPECT_FALSE(preview.LastWriteComplete());
  // Slot 33 was never added to the job, so it has no plane. The write still produces a well-formed
  // block but reports itself incomplete.
  EXPECT_EQ(written(33, false), std::vector<ByteRow>(5, ByteRow(6, 0)));
  EXPECT_FALSE(preview.LastWriteComplete());
}

}  // namespace
