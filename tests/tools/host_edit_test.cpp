// The host's editing commands end to end, as a user runs them one after the
// other on saved files: strokes that follow their paths through a transform
// and a save, quarter turns, texts typed in UTF-8 and their paint, and the
// separation names of the marks text across a save and reopening.
#include "tools/host_compare.h"
#include "tools/host_inks.h"
#include "tools/host_jobs.h"
#include "tools/host_marks.h"
#include "tools/host_parameters.h"
#include "tools/host_render.h"

#include "tests/support/test_fonts.h"
#include "tests/tools/host_jobs_fixture.h"
#include "tests/tools/host_process.h"
#include "tests/tools/job_texts.h"

#include <kernel/creator/strokes.h>
#include <kernel/creator/thin_part_creators.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/marks.h>
#include <kernel/edit/thin_parts.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_parameters.h>

#include <appcore/font_caching.h>
#include <appcore/text_parameters.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <objectdb/units.h>
#include <syslib/progress.h>
#include <syslib/text.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

class HostEditTest : public HostJobsTest {
 protected:
  void SetUp() override {
    TestSupport::UseTestFonts();
    HostJobsTest::SetUp();
  }

  // A sample job of `paths` rectangles in `separations` separations.
  std::filesystem::path Sample(int paths, int separations = 4) {
    const auto sample = mFolder / "sample.job";
    TivaneHost::SampleJobOptions options;
    options.paths = paths;
    options.separations = separations;
    std::ostringstream log;
    EXPECT_EQ(TivaneHost::RunMakeSample(sample, options, log), 0) << log.str();
    return sample;
  }

  // Opens a saved job into a new job (closed by TearDown).
  static jobstr* Open(const std::filesystem::path& file) {
    jobstr* job = jobnew(false);
    EXPECT_EQ(TivaneHost::OpenJobFile(job, file), 0) << file;
    return job;
  }

  // The artwork box from a log line "artwork box WHEN: top T left L bottom B right R".
  static std::vector<long> LoggedBox(const std::string& text, const std::string& when) {
    const std::size_t at = text.find("artwork box " + when + ": ");
    if (at == std::string::npos) return {};
    std::istringstream line(text.substr(at + when.size() + 14));
    std::string word;
    long top = 0, left = 0, bottom = 0, right = 0;
    line >> word >> top >> word >> left >> word >> bottom >> word >> right;
    return {top, left, bottom, right};
  }
};

// ---- Strokes through a transform, a save and a reopening ---------------------------

TEST_F(HostEditTest, StrokesFollowTheirPathsThroughTransformSaveAndReopen) {
  using Kind = TivaneHost::TransformRequest::Kind;
  struct Case {
    const char* what;
    Kind kind;
    int degrees;
    double scale;  // of the widths and dash lengths
  };
  const Case cases[] = {
      {"move", Kind::kMove, 90, 1},
      {"rotate 90", Kind::kRotate, 90, 1},
      {"scale 2", Kind::kScale, 90, 2},
      {"verso", Kind::kVerso, 90, 1},
  };
  constexpr int kPaths = 9;
  const auto sample = Sample(kPaths);
  const auto stroked = mFolder / "s1.job";
  TivaneHost::StrokeRequest stroke;
  stroke.width = 1000;
  stroke.dash = 5000;
  stroke.gap = 2000;
  std::ostringstream strokeLog;
  ASSERT_EQ(TivaneHost::RunStroke(sample, stroked, stroke, strokeLog), 0) << strokeLog.str();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TivaneHost::TransformRequest request;
    request.kind = c.kind;
    request.moveV = 1000;
    request.moveH = 1000;
    request.degrees = c.degrees;
    request.scale = c.scale;
    const auto out = mFolder / (std::string("s1-") + std::to_string(&c - cases) + ".job");
    std::ostringstream log;
    ASSERT_EQ(TivaneHost::RunTransform(stroked, out, request, log), 0) << log.str();
    std::ostringstream selected;
    ASSERT_EQ(TivaneHost::RunSelect(out, "strokes", selected), 0);
    // A stroke and its path are selected together.
    EXPECT_NE(selected.str().find("strokes: " + std::to_string(2 * kPaths) + " objects selected"),
              std::string::npos)
        << selected.str();

    jobstr* job = Open(out);
    int strokes = 0;
    QorDB::ListScan scan(jobGetSpahan(job), 0x80000008, 0x20000, 0, 0x8820000, 0);
    while (QorDB::Object* object = scan.nexgro()) {
      const crestroke* creator = GetStrokeCreator(object);
      if (!creator) continue;
      ++strokes;
      const QorDB::Object* generator = creator->GetGenerator();
      ASSERT_NE(generator, nullptr) << "a stroke lost its path";
      EXPECT_TRUE(generator->isPath());
      EXPECT_FALSE(generator->hasProperties(QorDB::kPropDeleted, true));
      EXPECT_NE(generator->getParent(), nullptr) << "the path is in the artwork";
      EXPECT_EQ(creator->GetLeftWidth() + creator->GetRightWidth(),
                static_cast<int>(std::lround(1000 * c.scale)));
      double pattern[kDashPatternSize];
      creator->GetPattern(pattern);
      EXPECT_DOUBLE_EQ(pattern[1], 5000 * c.scale);
      EXPECT_DOUBLE_EQ(pattern[2], 2000 * c.scale);
    }
    EXPECT_EQ(strokes, kPaths);
  }
}

// ---- Thin-part fixes through a save and a reopening --------------------------------

// Every stroked fix keeps its stroke creator over the save: the outline's
// generator is the centre line of the same fix, its widths half the fix
// width truncated. One thin part gives one fix; "HI" gives a group of them.
TEST_F(HostEditTest, ThinPartFixesKeepTheirStrokesOverASaveAndReopening) {
  TivaneLib::InitializeThinParts();  // as the host does before its thin-part command
  const auto sample = Sample(4);
  constexpr double kWidthMm = 2.0;
  const int half = static_cast<int>(std::trunc(kWidthMm * QorDB::getppi() / 25.4 / 2));
  for (const char* text : {"I", "HI"}) {
    SCOPED_TRACE(text);
    const auto typed = mFolder / (std::string(text) + ".job");
    const auto fixed = mFolder / (std::string(text) + "-fix.job");
    std::ostringstream log;
    ASSERT_EQ(TivaneHost::RunText(sample, typed, text, "", 24, 1, log), 0) << log.str();
    {
      // The fixes as the host's thin-part command makes them.
      jobstr* job = TivaneHost::OpenJobInWindow(typed, log);
      ASSERT_NE(job, nullptr) << log.str();
      QorDB::selectAll(jobGetSpahan(job));
      const double units = kWidthMm * QorDB::getppi() / 25.4;
      TivaneLib::ThinParts::ResultList results;
      {
        QorSys::Progress progress("THIN PARTS");
        TivaneLib::ThinParts parts(job, progress);
        parts.SetDistance(units);
        parts.SetShowCenterLine(true);
        parts.Calculate();
        results = parts.GetResult();
      }
      ASSERT_FALSE(results.empty());
      for (const auto& entry : results) {
        if (auto* result = dynamic_cast<TivaneLib::ThinPartObject*>(entry.get()))
          result->InsertStrokedCenterLines(job, units / 2);
      }
      results.clear();
      ASSERT_EQ(TivaneHost::SaveJobFile(job, fixed, 0), 0);
      jobClose(job);
    }
    jobstr* job = Open(fixed);
    int fixes = 0;
    int outlines = 0;
    QorDB::ListScan scan(jobGetSpahan(job), 0xFFFFFFFF);
    while (QorDB::Object* object = scan.next()) {
      const QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(object);
      if (creator && creator->getFullID() == 0x10F0200) ++fixes;
      if (!object->isPath() || object->hasProperties(QorDB::kPropOpenPath, true)) continue;
      const QorDB::List* fix = object->getParent();
      const QorDB::ObjectCreator* fixCreator = fix ? QorDB::getValidObjectCreator(fix) : nullptr;
      if (!fixCreator || fixCreator->getFullID() != 0x10F0200) continue;
      ++outlines;
      const crestroke* stroke = GetStrokeCreator(object);
      ASSERT_NE(stroke, nullptr) << "an outline lost its stroke";
      EXPECT_EQ(stroke->getFullID(), 0x1050100u);
      const QorDB::Object* generator = stroke->GetGenerator();
      ASSERT_NE(generator, nullptr);
      EXPECT_EQ(generator->getParent(), fix) << "the centre line of the same fix";
      EXPECT_TRUE(generator->hasProperties(QorDB::kPropOpenPath, true));
      EXPECT_EQ(stroke->GetLeftWidth(), half);
      EXPECT_EQ(stroke->GetRightWidth(), half);
    }
    EXPECT_GE(fixes, text[1] ? 2 : 1);
    EXPECT_EQ(outlines, fixes);
    jobClose(job);
  }

  // A stroke whose generator index names no object read: the outline stays,
  // without a creator. The stroke body is the generator index followed by
  // the two widths, the join and the cap (round: 1), big-endian.
  std::ifstream in(mFolder / "I-fix.job", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto word = [](uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
  };
  const std::string body = word(half) + word(half) + word(1) + word(1);
  const std::size_t at = bytes.find(body);
  ASSERT_NE(at, std::string::npos);
  ASSERT_GE(at, 4u);
  bytes.replace(at - 4, 4, word(0x7FFFFFF0));
  const auto damaged = mFolder / "I-damaged.job";
  std::ofstream(damaged, std::ios::binary) << bytes;
  jobstr* job = Open(damaged);
  int outlines = 0;
  QorDB::ListScan scan(jobGetSpahan(job), QorDB::kPropPath);
  while (QorDB::Object* object = scan.next()) {
    if (object->hasProperties(QorDB::kPropOpenPath, true) || !object->getParent()) continue;
    const QorDB::ObjectCreator* fix = QorDB::getValidObjectCreator(object->getParent());
    if (!fix || fix->getFullID() != 0x10F0200) continue;
    ++outlines;
    EXPECT_EQ(GetStrokeCreator(object), nullptr);
  }
  EXPECT_EQ(outlines, 1);
}

// ---- Quarter turns -----------------------------------------------------------------

// Four quarter turns, either way, bring every box back where it was, for
// every parity of its sides and position; a half turn is exact.
TEST(HostQuarterTurns, FourTurnsBringEveryBoxBack) {
  struct Turn {
    double a, b, c, d;
  };
  const Turn turns[] = {{0, -1, 1, 0}, {0, 1, -1, 0}};
  for (const Turn& m : turns) {
    for (int top = -3; top <= 3; ++top) {
      for (int left = -3; left <= 3; ++left) {
        for (int height = 1; height <= 6; ++height) {
          for (int width = 1; width <= 6; ++width) {
            const std::vector<int64_t> start{top, left, top + height, left + width};
            std::vector<int64_t> box = start;
            for (int turn = 0; turn < 4; ++turn) {
              const int64_t cv2 = box[0] + box[2];
              const int64_t ch2 = box[1] + box[3];
              const int64_t rv = cv2 >= 0 ? cv2 / 2 : -((1 - cv2) / 2);
              const int64_t rh = ch2 >= 0 ? ch2 / 2 : -((1 - ch2) / 2);
              double dv = 0, dh = 0;
              TivaneHost::QuarterTurnOffset(cv2, ch2, m.a, m.b, m.c, m.d, dv, dh);
              ASSERT_EQ(dv, std::round(dv));
              ASSERT_EQ(dh, std::round(dh));
              // The corners as the transformation maps them.
              std::vector<int64_t> vs, hs;
              for (const auto& [v, h] : {std::pair{box[0], box[1]}, std::pair{box[2], box[3]}}) {
                vs.push_back(static_cast<int64_t>(m.a * (v - rv) + m.b * (h - rh) + rv + dv));
                hs.push_back(static_cast<int64_t>(m.c * (v - rv) + m.d * (h - rh) + rh + dh));
              }
              box = {std::min(vs[0], vs[1]), std::min(hs[0], hs[1]), std::max(vs[0], vs[1]),
                     std::max(hs[0], hs[1])};
            }
            EXPECT_EQ(box, start) << top << " " << left << " " << height << " " << width;
          }
        }
      }
    }
  }
}

TEST_F(HostEditTest, FourQuarterTurnsOfTheHostLeaveTheArtworkWhereItWas) {
  auto file = Sample(7);
  TivaneHost::TransformRequest turn;
  turn.kind = TivaneHost::TransformRequest::Kind::kRotate;
  std::vector<long> first;
  std::vector<long> last;
  for (int i = 0; i < 4; ++i) {
    const auto out = mFolder / ("turn" + std::to_string(i) + ".job");
    std::ostringstream log;
    ASSERT_EQ(TivaneHost::RunTransform(file, out, turn, log), 0) << log.str();
    if (i == 0) first = LoggedBox(log.str(), "before");
    last = LoggedBox(log.str(), "as saved");
    file = out;
  }
  ASSERT_EQ(first.size(), 4U);
  EXPECT_EQ(last, first);
}

// ---- Texts -------------------------------------------------------------------------

TEST_F(HostEditTest, TextsAreTypedInUtf8AndPaintedBlackUnlessAsked) {
  const auto sample = Sample(1);
  struct Case {
    const char* text;
    int paint;
    int compounds;        // -1: refused
    const char* message;  // what the refusal says
  };
  const Case cases[] = {
      {"\xC3\xA9", 1, 1, ""},                                             // é
      {"\xC3\xA9\xC3\x9F\xE2\x82\xAC", 1, 3, ""},                         // éß€
      {"Ab", 3, 2, ""},                                                   // --paint 3
      {"a\xC3", 1, -1, "not valid UTF-8 (byte 2)"},                       // cut off
      {"\xC0\xAF", 1, -1, "not valid UTF-8 (byte 1)"},                    // overlong
      {"\xE4\xB8\xAD", 1, -1, "U+4E2D is not a Windows-1252 character"},  // 中
      {"a\tb", 1, -1, "control character U+0009"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto out = mFolder / "text.job";
    std::ostringstream log;
    const int result = TivaneHost::RunText(sample, out, c.text, "", 24, c.paint, log);
    if (c.compounds < 0) {
      EXPECT_EQ(result, 1) << log.str();
      EXPECT_NE(log.str().find(c.message), std::string::npos) << log.str();
      continue;
    }
    ASSERT_EQ(result, 0) << log.str();
    const std::string listing = "text \"" + std::string(c.text) + "\": font ";
    EXPECT_NE(log.str().find(listing), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("compounds " + std::to_string(c.compounds) + ","), std::string::npos)
        << log.str();
    EXPECT_NE(log.str().find(", paint " + std::to_string(c.paint) + "\n"), std::string::npos)
        << log.str();
    // Opened again, the text's paint (renumbered by the reader) is not the
    // white of paint 0, which would make it a cut-out.
    jobstr* job = Open(out);
    int texts = 0;
    QorDB::ListScan scan(jobGetSpahan(job), 42);
    while (QorDB::Object* object = scan.next()) {
      if (!object->isText()) continue;
      ++texts;
      EXPECT_NE(paipoi(job, object->getPaint()), paipoi(job, 0)) << object->getPaint();
    }
    EXPECT_EQ(texts, 1);
    jobClose(job);
  }
  std::ostringstream log;
  EXPECT_EQ(TivaneHost::RunText(sample, mFolder / "text.job", "a", "", 24, 999, log), 1);
  EXPECT_NE(log.str().find("no paint 999"), std::string::npos) << log.str();
}

// A refused text names why: a character beyond Windows-1252 (the bytes a
// text holds) whatever the font, or a character of that set the font has
// no glyph for. DejaVu Sans has a glyph for Ł, which is refused all the
// same; the dingbats font D050000L has none for the euro sign.
TEST_F(HostEditTest, ARefusedTextTellsTheCharacterSetFromTheFontsLack) {
  const auto sample = Sample(1);
  struct Case {
    const char* text;
    const char* font;
    const char* said;     // what the refusal says, or "" for a text made
    const char* notSaid;  // what it must not say
  };
  const Case cases[] = {
      {"\xC5\x81\xC3\xB3\x64\xC5\xBA", "DejaVu Sans",
       "U+0141 is not a Windows-1252 character, which texts hold", "has no character"},  // Łódź
      {"\xE4\xB8\xAD", "DejaVu Sans", "U+4E2D is not a Windows-1252 character, which texts hold",
       "has no character"},  // 中
      {"\xE2\x82\xAC", "D050000L", "the font D050000L has no character U+20AC",
       "not a Windows-1252 character"},                                  // € in the dingbats font
      {"\xE2\x82\xAC \xC3\x9C", "DejaVu Sans", "", "has no character"},  // € Ü drawn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + c.font);
    const auto out = mFolder / "refused.job";
    std::filesystem::remove(out);
    std::ostringstream log;
    const int result = TivaneHost::RunText(sample, out, c.text, c.font, 24, 1, log);
    EXPECT_EQ(log.str().find(" is missing, replaced by "), std::string::npos) << log.str();
    EXPECT_EQ(log.str().find(c.notSaid), std::string::npos) << log.str();
    if (*c.said == '\0') {
      EXPECT_EQ(result, 0) << log.str();
      EXPECT_TRUE(std::filesystem::exists(out));
      continue;
    }
    EXPECT_EQ(result, 1) << log.str();
    EXPECT_NE(log.str().find(c.said), std::string::npos) << log.str();
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// The ink bytes of a rendered plate (8-bit TIFF); empty when unreadable.
std::vector<uint8_t> PlateInk(const std::filesystem::path& path) {
  std::vector<uint8_t> ink;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return ink;
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) break;
    ink.insert(ink.end(), row.begin(), row.begin() + width);
  }
  TIFFClose(tiff);
  return ink;
}

// A text typed without a paint prints on the Black plate only: every other
// plate, process and spot, renders as before the text; a job without a
// Black is refused rather than given a text on every plate.
TEST_F(HostEditTest, ATextWithoutAPaintPrintsOnBlackOnly) {
  const auto sample = Sample(1, 6);
  const auto out = mFolder / "text.job";
  std::ostringstream log, progress;
  ASSERT_EQ(TivaneHost::RunText(sample, out, "330 ml", "", 60, TivaneHost::kTextPaintBlack, log), 0)
      << log.str();
  jobstr* job = Open(out);
  const int black = sepgetcmyk(job, 3);
  ASSERT_GE(black, 0);
  int texts = 0;
  QorDB::ListScan scan(jobGetSpahan(job), 42);
  while (QorDB::Object* object = scan.next()) {
    if (!object->isText()) continue;
    ++texts;
    const paityp* paint = paipoi(job, object->getPaint());
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->fla, kPaintFlat);
    EXPECT_EQ(paint->reg, 0) << "not the registration colour";
    const uint8_t* values = colsep(job, paint->col);
    for (int slot = 0; slot < 64; ++slot) {
      EXPECT_EQ(values[slot], slot == black ? 100 : 255) << "slot " << slot;
    }
  }
  EXPECT_EQ(texts, 1);
  jobClose(job);

  ASSERT_EQ(TivaneHost::RunRender(sample, mFolder / "before", 72, log, progress, false), 0)
      << log.str();
  ASSERT_EQ(TivaneHost::RunRender(out, mFolder / "after", 72, log, progress, false), 0)
      << log.str();
  int plates = 0;
  for (const auto& entry : std::filesystem::directory_iterator(mFolder / "before")) {
    if (entry.path().extension() != ".tif") continue;
    ++plates;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const std::vector<uint8_t> before = PlateInk(entry.path());
    const std::vector<uint8_t> after = PlateInk(mFolder / "after" / name);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(after.size(), before.size());
    if (name.find("Black") != std::string::npos) {
      EXPECT_NE(after, before) << "the text prints on Black";
    } else {
      EXPECT_EQ(after, before) << "the text prints on no other plate";
    }
  }
  EXPECT_EQ(plates, 6);

  std::ostringstream none;
  EXPECT_EQ(TivaneHost::RunText(Sample(1, 0), mFolder / "none.job", "a", "", 24,
                                TivaneHost::kTextPaintBlack, none),
            1);
  EXPECT_NE(none.str().find("has no Black separation"), std::string::npos) << none.str();
  EXPECT_FALSE(std::filesystem::exists(mFolder / "none.job"));
}

TEST_F(HostEditTest, AFontThatIsNotInstalledIsReplacedByItsMatchAndReported) {
  const auto sample = Sample(1);
  std::ostringstream log;
  ASSERT_EQ(TivaneHost::RunText(sample, mFolder / "text.job", "Ab", "Arial", 24, 1, log), 0)
      << log.str();
  EXPECT_NE(log.str().find("font Arial is missing, replaced by "), std::string::npos) << log.str();
  bool told = false;
  for (const std::string& text : mMessages.Texts()) {
    told = told || text.find("Arial") != std::string::npos;
  }
  EXPECT_TRUE(told);
  // An installed font is neither replaced nor reported.
  std::ostringstream installed;
  ASSERT_EQ(
      TivaneHost::RunText(sample, mFolder / "text2.job", "Ab", "DejaVuSans", 24, 1, installed), 0);
  EXPECT_EQ(installed.str().find("is missing"), std::string::npos) << installed.str();
  EXPECT_NE(installed.str().find("font DejaVuSans,"), std::string::npos) << installed.str();
}

// ---- One encoding for every text -------------------------------------------------

// The characters of every text of a job file, in the order of the job.
std::vector<std::string> SavedTexts(const std::filesystem::path& file) {
  jobstr* job = jobnew(false);
  EXPECT_EQ(TivaneHost::OpenJobFile(job, file), 0) << file;
  std::vector<std::string> texts;
  QorDB::ListScan scan(jobGetSpahan(job), 42);
  while (QorDB::Object* object = scan.next()) {
    if (const QorDB::Text* text = object->asText()) texts.push_back(StreamCharacters(*text));
  }
  jobClose(job);
  return texts;
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  char two[4];
  for (const char c : bytes) {
    std::snprintf(two, sizeof two, "%02X ", static_cast<unsigned char>(c));
    hex += two;
  }
  return hex;
}

// What `text` writes for a UTF-8 text is the reference: the prefix of a
// station number and a value filled into a variable text hold the same bytes
// (Windows-1252), and a character that set cannot hold is refused by all
// three with a message.
TEST_F(HostEditTest, StationNumbersAndFilledTextsHoldTheBytesTheTextCommandWrites) {
  // Every character of Windows-1252 (the blank inside, where a database
  // field keeps it).
  std::string everyCharacter;
  for (int code = 0x21; code <= 0xFF; ++code) {
    const char32_t character = TivaneCore::OneByteCharacter(code);
    if (code == 0x7F || character == 0) continue;
    everyCharacter += QorSys::platformCStringToUtf8(std::string(1, static_cast<char>(code)));
    if (code == 'Z') everyCharacter += " ";
  }
  struct Case {
    const char* what;
    std::string utf8;
    const char* bytes;    // the Windows-1252 bytes, when pinned
    const char* refusal;  // the character a refused text names, else null
  };
  const Case cases[] = {
      {"every character", everyCharacter, nullptr, nullptr},
      {"quotes and dashes", "\xC3\x9C\xE2\x80\x93\xE2\x82\xAC\xE2\x80\x99", "\xDC\x96\x80\x92",
       nullptr},
      {"umlaut", "Gr\xC3\xBCn", "Gr\xFCn", nullptr},
      {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC", nullptr, "U+65E5"},
      {"a C1 control", "Gr\xC2\x81n", nullptr, "U+0081"},
  };
  const auto sample = Sample(1);
  // Repeat and station numbers as the host's commands run them.
  const auto host = [this](const std::vector<std::string>& args) {
    return HostProcess::RunHost(args, mFolder, mFolder, mFolder / "host.log", {});
  };
  const auto repeat = mFolder / "one.job";
  const HostProcess::RunResult repeated =
      host({"repeat", sample.string(), repeat.string(), "--rows", "1", "--columns", "1"});
  ASSERT_EQ(repeated.status, 0) << repeated.log;
  TivaneHost::SampleJobOptions bound;
  bound.paths = 0;
  bound.parameters = true;
  const auto parameters = mFolder / "parameters.job";
  std::ostringstream sampleLog;
  ASSERT_EQ(TivaneHost::RunMakeSample(parameters, bound, sampleLog), 0) << sampleLog.str();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mMessages.Clear();
    // The text command.
    const auto typed = mFolder / "typed.job";
    std::filesystem::remove(typed);
    std::ostringstream textLog;
    const int text = TivaneHost::RunText(sample, typed, c.utf8, "", 24, 1, textLog);
    // The station number.
    const auto stations = mFolder / "stations.job";
    std::filesystem::remove(stations);
    const HostProcess::RunResult station =
        host({"stations", repeat.string(), stations.string(), "--prefix", c.utf8});
    // The filled text: a UTF-8 database with a byte-order mark, the value
    // quoted so that a semicolon in it is no delimiter; a double quote
    // cannot stand inside a quoted field and is left out.
    const auto withoutQuotes = [](std::string text) {
      std::erase(text, '"');
      return text;
    };
    const auto database = mFolder / "records.txt";
    std::ofstream(database, std::ios::binary)
        << "\xEF\xBB\xBF"
        << "Customer;Product;Height;Width\n\"" << withoutQuotes(c.utf8) << "\";Jam;30 mm;70 mm\n";
    jobstr* job = Open(parameters);
    std::ostringstream fillLog;
    const int fill = TivaneHost::RunFill(job, database, 0, fillLog);
    std::string filled;
    QorDB::ListScan scan(jobGetSpahan(job), 42);
    while (QorDB::Object* object = scan.next()) {
      const QorDB::Text* found = object->asText();
      const std::string characters = found ? StreamCharacters(*found) : std::string();
      if (characters.starts_with("Customer: ")) filled = characters;
    }
    jobClose(job);

    if (c.refusal) {
      EXPECT_EQ(text, 1) << textLog.str();
      EXPECT_NE(textLog.str().find(std::string(c.refusal) + " is not a Windows-1252 character"),
                std::string::npos)
          << textLog.str();
      EXPECT_EQ(station.status, 1) << station.log;
      EXPECT_NE(station.log.find(std::string("Station numbers: the prefix holds ") + c.refusal),
                std::string::npos)
          << station.log;
      EXPECT_FALSE(std::filesystem::exists(stations));
      EXPECT_EQ(fill, 1) << fillLog.str();
      EXPECT_NE(fillLog.str().find("nothing is saved"), std::string::npos) << fillLog.str();
      int fillMessages = 0;
      for (const std::string& message : mMessages.Texts()) {
        const bool names = message.find(c.refusal) != std::string::npos &&
                           message.find("\"Customer\"") != std::string::npos;
        fillMessages += names ? 1 : 0;
      }
      EXPECT_EQ(fillMessages, 1);
      // The text keeps what it showed: no stand-in for the lost character.
      EXPECT_EQ(filled.find('?'), std::string::npos) << filled;
      continue;
    }
    ASSERT_EQ(text, 0) << textLog.str();
    const std::vector<std::string> typedTexts = SavedTexts(typed);
    ASSERT_EQ(typedTexts.size(), 1U);
    const std::string& bytes = typedTexts.front();
    if (c.bytes) {
      EXPECT_EQ(Hex(bytes), Hex(c.bytes));
    }
    ASSERT_EQ(station.status, 0) << station.log;
    EXPECT_EQ(SavedTexts(stations), std::vector<std::string>{bytes + " 1"});
    ASSERT_EQ(fill, 0) << fillLog.str();
    EXPECT_EQ(Hex(filled), Hex("Customer: " + withoutQuotes(bytes) + "."));
  }
}

// ---- The marks text across a save --------------------------------------------------

// The characters of every live text of the job, one string per text.
std::vector<std::string> HostEditTexts(jobstr* job) {
  std::vector<std::string> texts;
  QorDB::ListScan scan(jobGetSpahan(job), 42);
  while (QorDB::Object* object = scan.next()) {
    bool hidden = false;
    for (const QorDB::Object* o = object; o; o = o->getParent()) {
      hidden = hidden || o->hasProperties(QorDB::kPropDeleted, true);
    }
    if (!object->isText() || hidden) continue;
    const std::vector<uint8_t>& stream = object->asText()->getStream();
    std::string characters;
    for (size_t i = 0; i < stream.size() && stream[i] != QorDB::textyp::kEndMarker; ++i) {
      if (stream[i] == 0) {
        i += QorDB::textyp::kParameterItemSize - 1;
      } else {
        characters.push_back(static_cast<char>(stream[i]));
      }
    }
    texts.push_back(characters);
  }
  return texts;
}

TEST_F(HostEditTest, MarksTextKeepsItsSeparationNamesAcrossASaveAndReopening) {
  for (const int separations : {4, 12}) {
    SCOPED_TRACE(separations);
    const auto sample = Sample(2 * separations, separations);
    jobstr* job = Open(sample);
    jobsetcur(job);
    MarksSettings settings;
    settings.showFileName = 0;
    settings.showDateTime = 0;
    const ExtraMarksSettings extra;
    QorDB::Object* marks = regmarksobjUsingSettings(job, settings, extra, 0, 0, false, false);
    ASSERT_NE(marks, nullptr);
    QorDB::addontop(marks);
    const std::vector<std::string> made = HostEditTexts(job);
    ASSERT_FALSE(made.empty());
    const std::string names =
        "Cyan Magenta Yellow Black " + std::string(separations == 12 ? "Spot 1 Spot 2 " : "");
    for (const std::string& text : made) {
      EXPECT_NE(text.find(names), std::string::npos) << text;
      if (separations == 12) {
        EXPECT_NE(text.find("Spot 8"), std::string::npos) << text;
      }
    }
    const auto out = mFolder / ("marked" + std::to_string(separations) + ".job");
    ASSERT_EQ(TivaneHost::SaveJobFile(job, out, 0), 0);
    jobClose(job);
    jobstr* again = Open(out);
    EXPECT_EQ(HostEditTexts(again), made);
    jobClose(again);
  }
}

// Separation names beyond ASCII show in the marks text as a typed text
// holds them: Windows-1252, a byte per character ('?' for one it cannot hold).
TEST_F(HostEditTest, MarksTextShowsSeparationNamesInTheTextEncoding) {
  const auto sample = Sample(8, 4);
  jobstr* job = Open(sample);
  jobsetcur(job);
  SetSeparationNameUTF8(job, sepsor(job, 3), "Gr\xC3\xBCn \xE2\x80\x93 \xE2\x82\xAC \xE6\x97\xA5");
  MarksSettings settings;
  settings.showFileName = 0;
  settings.showDateTime = 0;
  const ExtraMarksSettings extra;
  QorDB::Object* marks = regmarksobjUsingSettings(job, settings, extra, 0, 0, false, false);
  ASSERT_NE(marks, nullptr);
  QorDB::addontop(marks);
  const std::vector<std::string> made = HostEditTexts(job);
  ASSERT_FALSE(made.empty());
  for (const std::string& text : made) {
    EXPECT_NE(text.find("Cyan Magenta Yellow Gr\xFCn \x96 \x80 ? "), std::string::npos) << text;
  }
  jobClose(job);
}

}  // namespace

// ---- Separate and ink coverage on a saved sample job -----------------------------------

namespace {

// Paths below the layers of a job (lists not counted).
int CountPaths(const jobstr* job) {
  int paths = 0;
  TivaneHost::VisitJobObjects(job, [&paths](const QorDB::Object* object, size_t) {
    if (object->isPath() && !object->hasProperties(QorDB::kPropDeleted, true)) ++paths;
  });
  return paths;
}

TEST_F(HostEditTest, SeparateLaysTheWholeJobOutInCellsOfTheBorder) {
  const auto sample = Sample(60, 4);
  const auto out = mFolder / "separated.job";
  TivaneHost::SeparateRequest request;
  request.wholeJob = true;
  std::ostringstream log;
  ASSERT_EQ(TivaneHost::RunSeparate(sample, out, request, log), 0) << log.str();
  EXPECT_NE(log.str().find("4 used separations, 2 columns, 2 rows\n"), std::string::npos)
      << log.str();
  jobstr* before = Open(sample);
  jobstr* after = Open(out);
  QorSys::tn_rectangle<int> a{}, b{};
  measureall(jobGetSpahan(before), a);
  measureall(jobGetSpahan(after), b);
  EXPECT_EQ(a.right - a.left, 246063);
  EXPECT_EQ(b.right - b.left, 500063);
  EXPECT_EQ(b.bottom - b.top, 500063);
  EXPECT_EQ(b.top, a.top);
  EXPECT_EQ(b.left, a.left);
  EXPECT_EQ(CountPaths(after), 60);
  EXPECT_EQ(CountPaths(before), 60);
}

// The sample of four squares, moved by 5 mm with a copy: the topmost copy
// splits into the part over its original (90.25 mm squared) and the rest.
TEST_F(HostEditTest, SplitReplacesTheTopmostObjectByItsRegions) {
  const std::filesystem::path moved = mFolder / "moved.job";
  TivaneHost::TransformRequest request;
  request.moveV = request.moveH = 5000;
  request.copies = 1;
  std::ostringstream log;
  ASSERT_EQ(TivaneHost::RunTransform(Sample(4), moved, request, log), 0) << log.str();
  std::ostringstream split;
  const std::filesystem::path out = mFolder / "split.job";
  ASSERT_EQ(TivaneHost::RunSplit(moved, out, 0, "", split), 0) << split.str();
  std::istringstream lines(split.str());
  std::vector<std::pair<int, double>> regions;
  for (std::string line; std::getline(lines, line);) {
    int k = 0, paint = -1;
    double area = 0;
    if (std::sscanf(line.c_str(), "region %d: over paint %d, %lf mm2", &k, &paint, &area) == 3) {
      regions.emplace_back(paint, area);
    }
  }
  ASSERT_EQ(regions.size(), 2u) << split.str();
  EXPECT_GT(regions[0].first, 0);
  EXPECT_NEAR(regions[0].second, 90.25 * 90.25, 90.25 * 90.25 * 0.005);
  EXPECT_EQ(regions[1].first, 0);
  EXPECT_NEAR(regions[1].second, 95.25 * 95.25 - 90.25 * 90.25, 927.5 * 0.005);
  // The copy was replaced by its two regions.
  jobstr* job = Open(out);
  int paths = 0;
  TivaneHost::VisitJobObjects(
      job, [&paths](const QorDB::Object* object, size_t) { paths += object->isLayer() ? 0 : 1; });
  EXPECT_EQ(paths, 9);
  // No such object, no such separation.
  EXPECT_EQ(TivaneHost::RunSplit(moved, out, 99, "", split), 1);
  EXPECT_EQ(TivaneHost::RunSplit(moved, out, 0, "Orange", split), 1);
}

// The pixels of an 8-bit grey TIFF (read by libtiff) other than `value`;
// -1 when it is not such a file or does not read to its end.
int64_t GreyPixelsOtherThan(const std::filesystem::path& path, uint8_t value) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return -1;
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  int64_t count = bits == 8 && samples == 1 ? 0 : -1;
  std::vector<uint8_t> row(width);
  for (uint32_t r = 0; r < height && count >= 0; ++r) {
    if (TIFFReadScanline(tiff, row.data(), r, 0) != 1) count = -1;
    for (uint32_t x = 0; x < width && count >= 0; ++x) count += row[x] != value;
  }
  TIFFClose(tiff);
  return count;
}

std::vector<std::string> FileNamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The sample of four squares against its copy moved by 5 mm: every
// separation differs by the moved square's 927.5 mm2 (95.25 mm squared less
// the 90.25 mm squared it still covers); a saved copy of the sample matches
// it; one job twice is refused; a separation only the first job has gets no
// file.
TEST_F(HostEditTest, CompareWritesADifferenceTiffPerSeparation) {
  const std::filesystem::path sample = Sample(4);
  const std::filesystem::path moved = mFolder / "moved.job";
  TivaneHost::TransformRequest transform;
  transform.moveV = transform.moveH = 5000;
  transform.copies = 1;
  std::ostringstream log;
  ASSERT_EQ(TivaneHost::RunTransform(sample, moved, transform, log), 0) << log.str();
  // 50 ppi keeps the test quick; the area is the same at any resolution.
  TivaneHost::CompareRequest request;
  request.resolution = 50;
  const std::filesystem::path out = mFolder / "dif";
  std::ostringstream compared;
  ASSERT_EQ(TivaneHost::RunCompare(sample, moved, out, request, compared), 0) << compared.str();
  const std::vector<std::string> tiffs = {"01-Cyan-dif.tif", "02-Magenta-dif.tif",
                                          "03-Yellow-dif.tif", "04-Black-dif.tif"};
  std::vector<std::string> expected = tiffs;
  expected.push_back("moved_dif.job");
  EXPECT_EQ(FileNamesIn(out), expected) << compared.str();
  const double pixelsPerMm = 50 / 25.4;
  for (const std::string& name : tiffs) {
    const int64_t differing = GreyPixelsOtherThan(out / name, 128);
    EXPECT_NEAR(differing / (pixelsPerMm * pixelsPerMm), 927.5, 927.5 * 0.05) << name;
    EXPECT_NE(compared.str().find("wrote " + (out / name).string() + "\n"), std::string::npos);
  }
  // The difference job shows the four TIFFs.
  jobstr* difference = Open(out / "moved_dif.job");
  int pictures = 0;
  TivaneHost::VisitJobObjects(difference, [&pictures](const QorDB::Object* object, size_t) {
    pictures += object->isPath() ? 1 : 0;
  });
  EXPECT_EQ(pictures, 4);

  // A saved copy matches: no TIFF stays, the difference job has its caption.
  request.resolution = 10;
  const std::filesystem::path copy = mFolder / "copy.job";
  ASSERT_EQ(TivaneHost::SaveJobFile(Open(sample), copy, 0), 0);
  const std::filesystem::path same = mFolder / "same";
  mMessages.Clear();
  ASSERT_EQ(TivaneHost::RunCompare(sample, copy, same, request, compared), 0);
  EXPECT_EQ(FileNamesIn(same), std::vector<std::string>{"copy_dif.job"});
  EXPECT_EQ(mMessages.Texts(), std::vector<std::string>{"Found 4 matching separation(s)."});

  // One job twice.
  mMessages.Clear();
  EXPECT_EQ(TivaneHost::RunCompare(sample, sample, mFolder / "twice", request, compared), 1);
  EXPECT_EQ(mMessages.Texts(), std::vector<std::string>{"A job always matches itself: choose two different jobs."});
  EXPECT_TRUE(FileNamesIn(mFolder / "twice").empty());

  // A sample of five inks against the copy of four: its spot ink gets no
  // file.
  const std::filesystem::path five = mFolder / "five.job";
  std::filesystem::rename(Sample(4, 5), five);
  mMessages.Clear();
  request.noJob = true;
  request.keepMatching = true;
  ASSERT_EQ(TivaneHost::RunCompare(five, copy, mFolder / "spot", request, compared), 0);
  const std::vector<std::string> shown = mMessages.Texts();
  EXPECT_NE(
      std::find(shown.begin(), shown.end(), "Found no corresponding separation for Spot 1."),
      shown.end());
  EXPECT_EQ(FileNamesIn(mFolder / "spot"), tiffs);
}

TEST_F(HostEditTest, SeparateRefusesAJobOfOneInk) {
  const auto sample = Sample(1, 4);  // one path: one used separation
  std::ostringstream log;
  EXPECT_EQ(TivaneHost::RunSeparate(sample, mFolder / "out.job", {}, log), 1);
  EXPECT_FALSE(std::filesystem::exists(mFolder / "out.job"));
}

TEST_F(HostEditTest, InkCoverageReportsPrintsAndSaves) {
  const auto sample = Sample(60, 4);
  TivaneHost::InkCoverageRequest request;
  request.resolution = 72;
  request.pdf = mFolder / "report.pdf";
  request.saveJob = mFolder / "covered.job";
  std::ostringstream log;
  ASSERT_EQ(TivaneHost::RunInkCoverage(sample, request, log), 0) << log.str();
  const std::string text = log.str();
  EXPECT_EQ(text.rfind("Tivane Ink Coverage File V2.0\nJob:\t", 0), 0U) << text;
  EXPECT_NE(text.find("\nUnits:\tmm\nSurface:\t64516\nCyan\t"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::exists(request.pdf));
  // The saved job keeps the coverage and its resolution.
  jobstr* job = Open(request.saveJob);
  EXPECT_EQ(getInkResolution(job), 72);
  EXPECT_GT(sepGetInkCover(job, sepsoruse(job, 0, false)), 0.0F);
}

}  // namespace
