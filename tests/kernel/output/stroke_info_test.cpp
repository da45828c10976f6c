// The stroke description of an object: what output can make of a stroke
// and the graphics-state operators that draw its generator the same way.

#include <kernel/output/stroke_info.h>

#include <kernel/creator/strokes.h>
#include <kernel/job/startup.h>
#include <appcore/text_output_file.h>

#include <objectdb/objectdb.h>
#include <objectdb/units.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A stroke outline (a square) whose creator strokes `generator`.
struct StrokeInfoFixture {
  // The fixture owns both shapes. The creator gets a bare pointer to the generator, so the
  // generator has to live as long as the creator does; the tests delete the creator while the
  // fixture still exists.
  std::unique_ptr<QorDB::Object> generator{QorDB::rec2pat(10, 10, 90, 90)};
  std::unique_ptr<QorDB::Object> outline{QorDB::rec2pat(0, 0, 100, 100)};

  // Builds a solid stroke when `lengths` is empty and a dashed one otherwise, then hangs it on the
  // outline. The returned pointer is good until deleteObjectCreator is called for that outline.
  crestroke* Attach(int left, int right, int join, double miter, std::vector<double> lengths = {}) {
    crestroke* creator = nullptr;
    if (lengths.empty()) {
      creator = new crestroke(nullptr);
    } else {
      auto* dashed = new credas(nullptr);
      double pattern[kDashPatternSize];
      // The whole pattern is marked unset first, so the entries after the last length end it.
      // Entry 0 is the phase and the lengths start at 1: {300, 150} becomes 0, 300, 150, unset and
      // so on. There must be fewer lengths than kDashPatternSize.
      for (double& p : pattern) p = kDashUnset;
      pattern[0] = 0;
      for (size_t i = 0; i < lengths.size(); ++i) pattern[i + 1] = lengths[i];
      dashed->SetPattern(pattern);
      creator = dashed;
    }
    creator->SetSettings(left, right, join, 1, miter);
    creator->SetGenerator(generator.get());
    QorDB::updateObjectCreator(outline.get(), creator);
    return creator;
  }
};

TEST(StrokeInfo, Queries) {
  TivaneLibInitialize();
  struct Case {
    const char* name;
    int left, right, join;
    double miter;
    std::vector<double> lengths;
    bool symmetric, output, invalidMiter, dashed;
  };
  const Case cases[] = {
      {"round, symmetric", 60, 60, 1, 4.0, {}, true, true, false, false},
      {"widths 60 and 61 count as symmetric", 60, 61, 2, 4.0, {}, true, true, false, false},
      {"widths 60 and 62 do not", 60, 62, 1, 4.0, {}, false, false, false, false},
      {"a mitered join is not output", 60, 60, 0, 4.0, {}, true, false, false, false},
      {"join 3 neither", 60, 60, 3, 4.0, {}, true, false, false, false},
      {"join 4 is", 60, 60, 4, 4.0, {}, true, true, false, false},
      {"limit 0.5 cannot be expressed", 60, 60, 1, 0.5, {}, true, true, true, false},
      {"a dash of 0.01 cannot be output", 60, 60, 1, 4.0, {300, 0.01}, true, false, false, true},
      {"dashes of 300 and 150", 60, 60, 1, 4.0, {300, 150}, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrokeInfoFixture fixture;
    fixture.Attach(c.left, c.right, c.join, c.miter, c.lengths);
    const strokeinfo_t info(fixture.outline.get());
    EXPECT_TRUE(info.isStroke());
    EXPECT_TRUE(info.isValid());
    EXPECT_EQ(info.isSymmetricStroke(), c.symmetric);
    EXPECT_EQ(info.canOuputAsStroke(), c.output);
    EXPECT_EQ(info.hasInvalidMiterlimit(), c.invalidMiter);
    EXPECT_EQ(info.isDashed(), c.dashed);
    // Of the cases above, just the 60 and 62 pair is refused for the short form. Joins and dashes
    // that cannot be output as a stroke do not matter here, and type kStrokeZero takes the uneven
    // pair as well.
    EXPECT_EQ(info.strokeCanBeProcessed(kStrokeShort), c.symmetric);
    EXPECT_TRUE(info.strokeCanBeProcessed(kStrokeZero));
    QorDB::deleteObjectCreator(fixture.outline.get());
  }
  // No stroke creator: every query is false.
  std::unique_ptr<QorDB::Object> plain(QorDB::rec2pat(0, 0, 5, 5));
  const strokeinfo_t none(plain.get());
  EXPECT_FALSE(none.isStroke() || none.isValid() || none.hasInvalidMiterlimit() ||
               none.canOuputAsStroke() || none.isDashed());
  std::string nothing;
  // Without a stroke creator the writer must leave the string as it was, with no default
  // operators.
  none.writeStrokeInfo(kStrokeLong, nothing);
  EXPECT_EQ(nothing, "");
}

TEST(StrokeInfo, GeneratorOutsideTheOutlineIsNotValid) {
  TivaneLibInitialize();
  StrokeInfoFixture fixture;
  // The generator is exchanged before Attach, since Attach hands its address to the creator; a
  // later reset would leave the creator with a dangling pointer. One coordinate of 103 against the
  // outline's 100 gives the 3 units.
  fixture.generator.reset(QorDB::rec2pat(0, 0, 103, 100));
  fixture.Attach(5, 5, 1, 4.0);
  EXPECT_FALSE(strokeinfo_t(fixture.outline.get()).isValid()) << "3 units out";
  QorDB::deleteObjectCreator(fixture.outline.get());
}

TEST(StrokeInfo, Operators) {
  TivaneLibInitialize();
  StrokeInfoFixture fixture;
  fixture.Attach(60, 60, 2, 4.0, {300, 150});
  const strokeinfo_t info(fixture.outline.get());
  std::string out;
  info.writeStrokeInfo(kStrokeShort, out);
  // Turns job units into points. The short form writes scaled lengths, so the two half widths of
  // 60 appear as 120 x 72 / ppi.
  const double scale = 72.0 / QorDB::getppi();
  char expected[256];
  std::snprintf(expected, sizeof expected, "1 J 2 j %.6f w 4.000000 M\n[%.6f %.6f ] 0.000000 d\n",
                120 * scale, 300 * scale, 150 * scale);
  EXPECT_EQ(out, expected);
  // The text-file form writes the same bytes.
  struct StringOutputFile final : TivaneCore::genoutfil {
    std::string text;
    // Returning true reports the bytes as written, which is why Failed() is expected to stay false
    // below.
    bool WriteBytes(const char* bytes, size_t count) override {
      text.append(bytes, count);
      return true;
    }
  } file;
  info.writeStrokeInfo(kStrokeShort, file);
  EXPECT_EQ(file.text, expected);
  EXPECT_FALSE(file.Failed());
  // The first creator is deleted before the second Attach puts a new one on the same outline.
  QorDB::deleteObjectCreator(fixture.outline.get());

  fixture.Attach(10, 10, 3, 0.0);  // join 3 goes as 0; no miter operator
  out.clear();
  strokeinfo_t(fixture.outline.get()).writeStrokeInfo(kStrokeLong, out);
  // The long form uses the full operator names and unscaled job units: 10 + 10 gives 20. The empty
  // line is where the miter limit would stand, and the empty array makes the line solid.
  EXPECT_EQ(out, "1 setlinecap\n0 setlinejoin\n20.000000 setlinewidth\n\n[] 0 setdash\n");
  QorDB::deleteObjectCreator(fixture.outline.get());
}

// Nine dashes are all written; type 3 writes a width of 0 and no dashes;
// and what type 0 writes is PostScript that Ghostscript runs.
TEST(StrokeInfo, NineDashesZeroWidthAndGhostscript) {
  TivaneLibInitialize();
  StrokeInfoFixture fixture;
  // Nine lengths and the phase take ten entries of the pattern.
  fixture.Attach(60, 60, 1, 4.0, {10, 20, 30, 40, 50, 60, 70, 80, 90});
  const strokeinfo_t info(fixture.outline.get());
  std::string zero;
  info.writeStrokeInfo(kStrokeZero, zero);
  // Every length scaled to 0 is no dash array a RIP takes: solid.
  EXPECT_EQ(zero, "1 J 1 j 0.000000 w 4.000000 M\n[] 0 d\n");
  std::string operators;
  info.writeStrokeInfo(kStrokeLong, operators);
  EXPECT_NE(operators.find("[10.000000 20.000000 30.000000 40.000000 50.000000 60.000000 "
                           "70.000000 80.000000 90.000000 ] 0.000000 setdash\n"),
            std::string::npos);
  QorDB::deleteObjectCreator(fixture.outline.get());

  const auto path = std::filesystem::temp_directory_path() /
                    ("tivane-stroke-" + std::to_string(::getpid()) + ".ps");
  {
    std::ofstream ps(path, std::ios::binary);
    ps << "%!PS\nnewpath 10 10 moveto 500 500 lineto\n" << operators << "stroke showpage\n";
  }
  // The nullpage device draws nothing, so the exit status is the result: a PostScript error in the
  // operators makes it non-zero.
  const std::string command =
      "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage '" + path.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << operators;
  std::filesystem::remove(path);
}

// Every type of a solid and of a dashed stroke run through Ghostscript, the
// short operator names bound to the PostScript operators they stand for:
// each file runs, and the graphics state Ghostscript reads back holds the
// width x scale and the dashes x scale (type 3: width 0, solid). The
// smallest dashes and a gap of 0 run too.
TEST(StrokeInfo, EveryTypeRunsInGhostscript) {
  TivaneLibInitialize();
  struct Case {
    const char* name;
    std::vector<double> lengths;
    double phase;
  };
  const Case cases[] = {{"solid", {}, 0},
                        {"dashed", {3000, 1500}, 500},
                        {"smallest dashes", {1, 1}, 0},
                        {"gap 0", {3000, 0}, 0}};
  const double ppi = QorDB::getppi();
  // One program, one block per case and type; each block strokes a line
  // and prints "--", the width, the phase and the dashes.
  std::string program =
      "%!PS\n/J {setlinecap} def /j {setlinejoin} def /w {setlinewidth} def\n"
      "/M {setmiterlimit} def /d {setdash} def\n";
  std::vector<std::string> names, written;
  std::vector<std::vector<double>> expected;
  for (const Case& c : cases) {
    // Four cases in four types give 16 blocks. names, written and expected grow together, one
    // entry a block, and must stay in the order in which the blocks enter the program.
    for (const strokeType type : {kStrokeLong, kStrokeShort, kStrokeShortPoints, kStrokeZero}) {
      StrokeInfoFixture fixture;
      crestroke* creator = fixture.Attach(500, 500, 1, 4.0, c.lengths);
      // Attach sets the phase to 0, so a case's own phase is patched into entry 0 afterwards. The
      // cast holds because Attach makes a credas whenever there are lengths.
      if (!c.lengths.empty()) {
        double pattern[kDashPatternSize];
        creator->GetPattern(pattern);
        pattern[0] = c.phase;
        static_cast<credas*>(creator)->SetPattern(pattern);
      }
      std::string operators;
      strokeinfo_t(fixture.outline.get()).writeStrokeInfo(type, operators);
      QorDB::deleteObjectCreator(fixture.outline.get());
      // currentdash leaves the array with the phase on top, so the phase is printed first and
      // forall then prints the dashes. gsave and grestore keep one block's state out of the next.
      program += "gsave newpath 10 10 moveto 500 500 lineto\n" + operators +
                 "(--) = currentlinewidth = currentdash = {=} forall stroke grestore\n";
      // The long type keeps job units, the zero type shrinks everything to 0, and the two short
      // types convert to points.
      const double scale = type == kStrokeLong ? 1.0 : type == kStrokeZero ? 0.0 : 72.0 / ppi;
      // Width, then the phase, then the dashes.
      std::vector<double> values = {1000 * scale};
      // A solid line reads back as width and phase 0 with no dashes. The dashed case in the long
      // type gives 1000, 500, 3000, 1500; in the zero type it gives 0, 0.
      if (c.lengths.empty() || type == kStrokeZero) {
        values.push_back(0);
      } else {
        values.push_back(c.phase * scale);
        for (double length : c.lengths) values.push_back(length * scale);
      }
      names.push_back(std::string(c.name) + ", type " + std::to_string(type));
      written.push_back(operators);
      expected.push_back(values);
    }
  }
  program += "showpage\n";
  const auto path = std::filesystem::temp_directory_path() /
                    ("tivane-stroke-types-" + std::to_string(::getpid()) + ".ps");
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before Ghostscript opens it.
  std::ofstream(path, std::ios::binary) << program;
  const std::string command =
      "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage '" + path.string() + "' 2>&1";
  // The deleter closes the pipe if the test leaves early. On the normal path release() hands it to
  // pclose below, whose result is Ghostscript's exit status.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) text += buffer;
  EXPECT_EQ(pclose(pipe.release()), 0) << text;
  std::filesystem::remove(path);

  std::vector<std::vector<double>> read;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // A "--" opens the list of the next block, and the numbers that follow go into it.
    if (line == "--") {
      read.emplace_back();
      continue;
    }
    char* end = nullptr;
    const double value = std::strtod(line.c_str(), &end);
    // A line must be a number from start to end and come after a "--". Error output is merged into
    // the same pipe, so a message from Ghostscript fails here and is shown with the whole text.
    ASSERT_TRUE(!read.empty() && end != line.c_str() && *end == '\0') << line << "\n" << text;
    read.back().push_back(value);
  }
  ASSERT_EQ(read.size(), expected.size()) << text;
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(names[i] + "\n" + written[i]);
    ASSERT_EQ(read[i].size(), expected[i].size());
    for (size_t v = 0; v < read[i].size(); ++v) {
      // The allowance grows with the value, as PostScript reals have single precision and the
      // operators carry six decimals: 3000 may be off by about 0.03. The fixed part is what
      // remains for an expected 0.
      EXPECT_NEAR(read[i][v], expected[i][v], 1e-5 + 1e-5 * expected[i][v]) << v;
    }
  }
}

}  // namespace
