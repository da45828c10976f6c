// The ways out that `render`, `render --rip-placed`, `gravure` and `rip`
// name for a placed picture they do not print plate by plate, followed as a
// user follows them: word for word, by running the commands the message
// names. Each kind of picture (an RGB TIFF and JPEG and a palette TIFF from
// ImageMagick, a TIFF of several inks written with libtiff, a PDF page from
// Ghostscript, a job that places a die line PDF of a spot ink, an EPS
// without a preview, jobs that place an RGB, a CMYK or a several-ink TIFF)
// is placed in a sample job; each command that does not
// print it names its way out, every way named is followed, and the same
// command then prints the job without a word, with the picture's inks on
// their plates. A way that names a command which refuses the picture fails
// here: that command's run, or the command's run after it.
#include "tests/tools/host_process.h"
#include "tests/tools/ink_plane.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {
// The test files of the target are compiled as one: names of their own.
namespace ways_out {

namespace fs = std::filesystem;
using HostProcess::RunResult;
using HostProcess::Told;
using Args = std::vector<std::string>;

constexpr const char* kProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
constexpr int kWidth = 40;
constexpr int kHeight = 30;

bool Shell(const std::string& command) {
  return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The kinds of placed picture.
enum class Kind {
  kRgbTiff,
  kRgbJpeg,
  kPaletteTiff,
  kSeveralInks,
  kPdfPage,
  kJobWithPdf,
  kEps,
  kJobWithRgb,
  kJobWithCmyk,
  kJobWithInks
};

const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::kRgbTiff:
      return "RgbTiff";
    case Kind::kRgbJpeg:
      return "RgbJpeg";
    case Kind::kPaletteTiff:
      return "PaletteTiff";
    case Kind::kSeveralInks:
      return "SeveralInks";
    case Kind::kPdfPage:
      return "PdfPage";
    case Kind::kJobWithPdf:
      return "JobWithPdf";
    case Kind::kEps:
      return "Eps";
    case Kind::kJobWithRgb:
      return "JobWithRgb";
    case Kind::kJobWithCmyk:
      return "JobWithCmyk";
    case Kind::kJobWithInks:
      return "JobWithInks";
  }
  return "?";
}

// A separated TIFF of five named inks (InkSet 2, as RIPs write pictures of
// several inks): Cyan 40 % all over, the fifth ink "Gold" full on the left
// half and none on the right.
bool WriteSeveralInks(const fs::path& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  constexpr int kSamples = 5;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, kSamples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_MULTIINK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 72.0);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 72.0);
  std::string names;
  for (const char* ink : {"Cyan", "Magenta", "Yellow", "Black", "Gold"}) {
    names += ink;
    names += '\0';
  }
  TIFFSetField(tiff, TIFFTAG_NUMBEROFINKS, static_cast<uint16_t>(kSamples));
  TIFFSetField(tiff, TIFFTAG_INKNAMES, static_cast<int>(names.size()), names.data());
  std::vector<uint8_t> row(static_cast<std::size_t>(kWidth) * kSamples, 0);
  bool written = true;
  for (int y = 0; y < kHeight && written; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      row[static_cast<std::size_t>(x) * kSamples] = 102;
      row[static_cast<std::size_t>(x) * kSamples + 4] = x < kWidth / 2 ? 255 : 0;
    }
    written = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(tiff);
  return written;
}

// The same page as PostScript: Magenta on the left half, Black on the right.
constexpr const char* kPageArt =
    "0 1 0 0 setcmykcolor 0 0 36 54 rectfill 0 0 0 1 setcmykcolor 36 0 36 54 rectfill\n";

// The ink of one plate: the plate file "NN-INK.tif" of `folder`, empty
// when there is none.
TestSupport::InkPlane Plate(const fs::path& folder, const std::string& ink) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 3 && name.substr(3) == ink + ".tif") {
      return TestSupport::ReadInkPlane(it->path());
    }
  }
  return {};
}

long InkOf(const TestSupport::InkPlane& plane) {
  long sum = 0;
  for (const std::vector<int>& row : plane) {
    for (const int value : row) sum += value;
  }
  return sum;
}

int MostInk(const TestSupport::InkPlane& plane) {
  int most = 0;
  for (const std::vector<int>& row : plane) {
    for (const int value : row) most = std::max(most, value);
  }
  return most;
}

// The commands that print a job's plates, as the user runs them.
struct Command {
  const char* name;
  std::function<Args(const std::string& job, const std::string& folder)> args;
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"render",
       [](const std::string& job, const std::string& folder) {
         return Args{"render", job, folder, "--resolution", "72", "--no-preview"};
       }},
      {"render --rip-placed",
       [](const std::string& job, const std::string& folder) {
         return Args{"render",       job, folder, "--resolution", "72", "--no-preview",
                     "--rip-placed", "1"};
       }},
      {"gravure",
       [](const std::string& job, const std::string& folder) {
         return Args{"gravure", job, folder, "--resolution", "72"};
       }},
      {"rip",
       [](const std::string& job, const std::string& folder) {
         return Args{"rip", job, folder, "--resolution", "72"};
       }},
  };
  return commands;
}

// The text between `from` and `to` in `text` (after `from`), empty when
// either is missing.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t start = text.find(from);
  if (start == std::string::npos) return {};
  const std::size_t end = text.find(to, start + from.size());
  if (end == std::string::npos) return {};
  return text.substr(start + from.size(), end - start - from.size());
}

class HostWaysOutTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    mRoot = fs::temp_directory_path() /
            ("tivane_ways_out_" + std::to_string(::getpid()) + "_" + NameOf(GetParam()));
    fs::remove_all(mRoot);
    fs::create_directories(mRoot / "TMP");
    ASSERT_TRUE(fs::exists(kProfile));
  }
  void TearDown() override { fs::remove_all(mRoot); }

  RunResult Host(const Args& args) {
    return HostProcess::RunHost(args, mRoot, mRoot, mRoot / "log.txt", {},
                                {{"TMPDIR", (mRoot / "TMP").string()}});
  }
  // Runs a step of a way out, which must succeed.
  void Step(const Args& args) {
    const RunResult run = Host(args);
    ASSERT_EQ(run.status, 0) << Told(run);
    EXPECT_EQ(run.log.find("UNSUITABLE"), std::string::npos) << Told(run);
  }

  // A job of the sample's four process inks placing `picture` at 10,10.
  void MakeJob(const fs::path& job, const fs::path& picture) {
    fs::remove(job);
    ASSERT_NO_FATAL_FAILURE(
        Step({"make-sample", job.string(), "--paths", "0", "--separations", "4"}));
    ASSERT_NO_FATAL_FAILURE(Step({"place", job.string(), picture.string(), "--at", "10,10"}));
  }

  // The picture of the kind and the job placing it, in `dir`; returns the
  // job and sets `picture` (for the job of a PDF, the placed die line's
  // job).
  fs::path MakeCase(const fs::path& dir, fs::path& picture) {
    fs::create_directories(dir);
    const auto magick = [&](const std::string& name, const std::string& how) {
      picture = dir / name;
      EXPECT_TRUE(Shell("convert -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                        " " + how + " -depth 8 -density 72 -units PixelsPerInch " +
                        Quoted(picture)));
    };
    switch (GetParam()) {
      case Kind::kRgbTiff:
        magick("rgb.tif", "xc:'rgb(255,0,0)' -type TrueColor");
        break;
      case Kind::kRgbJpeg:
        magick("rgb.jpg", "xc:'rgb(255,0,0)'");
        break;
      case Kind::kPaletteTiff:
        magick("palette.tif", "xc:red xc:blue -append -resize " + std::to_string(kWidth) + "x" +
                                  std::to_string(kHeight) + "! -type Palette");
        break;
      case Kind::kSeveralInks:
        picture = dir / "inks.tif";
        EXPECT_TRUE(WriteSeveralInks(picture));
        break;
      case Kind::kPdfPage: {
        picture = dir / "page.pdf";
        std::ofstream(dir / "page.ps") << "%!PS\n<< /PageSize [72 54] >> setpagedevice\n"
                                       << kPageArt << "showpage\n";
        EXPECT_TRUE(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" +
                          Quoted(picture) + " " + Quoted(dir / "page.ps")));
        break;
      }
      case Kind::kEps:
        picture = dir / "page.eps";
        std::ofstream(picture) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 54\n"
                               << kPageArt << "%%EOF\n";
        break;
      case Kind::kJobWithPdf: {
        // A die line of the spot ink "Stanzform" (its alternate Magenta)
        // placed in die.job, which the job places.
        std::ofstream(dir / "die.ps")
            << "%!PS\n<< /PageSize [72 54] >> setpagedevice\n"
               "[/Separation (Stanzform) /DeviceCMYK {dup 0 mul exch dup 1 mul exch dup 0 mul "
               "exch 0 mul}] setcolorspace\n1 setcolor 4 setlinewidth 10 10 52 34 rectstroke\n"
               "showpage\n";
        EXPECT_TRUE(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" +
                          Quoted(dir / "die.pdf") + " " + Quoted(dir / "die.ps")));
        picture = dir / "die.job";
        MakeJob(picture, dir / "die.pdf");
        break;
      }
      case Kind::kJobWithRgb:
        // The RGB TIFF placed in rgb.job, which the job places.
        magick("rgb.tif", "xc:'rgb(255,0,0)' -type TrueColor");
        picture = dir / "rgb.job";
        MakeJob(picture, dir / "rgb.tif");
        break;
      case Kind::kJobWithCmyk:
        // A CMYK TIFF (Cyan 100 %) placed, not mapped, in cmyk.job, which
        // the job places.
        magick("cmyk.tif", "xc:'cmyk(255,0,0,0)'");
        picture = dir / "cmyk.job";
        MakeJob(picture, dir / "cmyk.tif");
        break;
      case Kind::kJobWithInks:
        // The TIFF of several inks placed in inks.job, which the job places.
        EXPECT_TRUE(WriteSeveralInks(dir / "inks.tif"));
        picture = dir / "inks.job";
        MakeJob(picture, dir / "inks.tif");
        break;
    }
    const fs::path job = dir / "job.job";
    MakeJob(job, picture);
    return job;
  }

  // The picture's inks on the plates of `folder`, as it holds them.
  void ExpectInks(const fs::path& folder, const RunResult& run) {
    switch (GetParam()) {
      case Kind::kRgbTiff:
      case Kind::kRgbJpeg:
      case Kind::kJobWithRgb:
        // Red: Magenta and Yellow.
        for (const char* ink : {"Magenta", "Yellow"}) {
          EXPECT_GT(InkOf(Plate(folder, ink)), 200L * kWidth * kHeight / 2) << ink << Told(run);
        }
        break;
      case Kind::kPaletteTiff:
        // Red over blue: Magenta all over, Yellow above and Cyan below.
        for (const char* ink : {"Cyan", "Magenta", "Yellow"}) {
          EXPECT_GT(InkOf(Plate(folder, ink)), 100L * kWidth * kHeight / 4) << ink << Told(run);
        }
        break;
      case Kind::kJobWithCmyk:
        EXPECT_GT(InkOf(Plate(folder, "Cyan")), 200L * kWidth * kHeight / 2) << Told(run);
        break;
      case Kind::kSeveralInks:
      case Kind::kJobWithInks: {
        // Each ink on its own plate. Cyan covers the picture: its box tells
        // where the halves of Gold lie, full on the one and none on the
        // other (which half is the full one is the reader's business, not
        // the way's).
        const TestSupport::InkPlane cyan = Plate(folder, "Cyan");
        const TestSupport::InkPlane gold = Plate(folder, "Gold");
        ASSERT_FALSE(cyan.empty()) << Told(run);
        ASSERT_EQ(gold.size(), cyan.size()) << "no Gold plate\n" << Told(run);
        int top = -1, left = -1, right = -1, bottom = -1;
        for (int y = 0; y < static_cast<int>(cyan.size()); ++y) {
          for (int x = 0; x < static_cast<int>(cyan[y].size()); ++x) {
            if (cyan[y][x] == 0) continue;
            if (top < 0) top = y;
            bottom = y;
            left = left < 0 ? x : std::min(left, x);
            right = std::max(right, x);
          }
        }
        ASSERT_EQ(right - left + 1, kWidth) << Told(run);
        ASSERT_EQ(bottom - top + 1, kHeight) << Told(run);
        long halves[2] = {0, 0};
        for (int y = top; y <= bottom; ++y) {
          for (int x = left; x <= right; ++x) halves[x - left < kWidth / 2 ? 0 : 1] += gold[y][x];
        }
        const long half = 255L * (kWidth / 2) * kHeight;
        EXPECT_NEAR(static_cast<double>(std::abs(halves[0] - halves[1])), static_cast<double>(half),
                    0.02 * half)
            << Told(run);
        break;
      }
      case Kind::kPdfPage:
      case Kind::kEps:
        // Magenta on the left, Black on the right, nothing else.
        for (const char* ink : {"Magenta", "Black"}) {
          EXPECT_GT(InkOf(Plate(folder, ink)), 200L * 36 * 54) << ink << Told(run);
        }
        // (The rip keeps at least 1 of an ink where a picture paints.)
        for (const char* ink : {"Cyan", "Yellow"}) {
          EXPECT_LE(MostInk(Plate(folder, ink)), 1) << ink << Told(run);
        }
        break;
      case Kind::kJobWithPdf:
        // The die line on the spot ink's plate.
        EXPECT_GT(InkOf(Plate(folder, "Stanzform")), 255L * 100) << Told(run);
        break;
    }
  }

  fs::path mRoot;
};

// The ways out a message names, each recognised by its words, with the
// steps that follow it. `dir` holds the case's files; `job` is the job the
// command printed, `picture` the placed file; `said` the whole message.
// Each returns the job to print again.
struct Way {
  const char* words;
  std::function<fs::path(HostWaysOutTest&, const fs::path& dir, const fs::path& job,
                         const fs::path& picture, const std::string& said)>
      follow;
};

class WaysOut : public HostWaysOutTest {
 public:
  // "save it in CMYK under its name (the job reads it again when it opens)":
  // the picture in CMYK replaces the file; "and map it with map-pictures"
  // maps it too. Inside a placed job the message names the picture and the
  // job, which reads it again.
  fs::path SavedInCmyk(const fs::path& dir, const fs::path& job, const fs::path& picture,
                       const std::string& said) {
    fs::path file = picture;
    if (GetParam() == Kind::kJobWithRgb) {
      // Named by the commands that rip the job ("the placed job JOB: PATH:
      // an RGB or palette picture") or by `render` ("it holds the RGB or
      // palette picture PATH, which ...").
      file = Between(said, "the placed job " + picture.string() + ": ", ": an RGB or palette");
      if (file.empty()) file = Between(said, "it holds the RGB or palette picture ", ", which");
      EXPECT_EQ(file, dir / "rgb.tif") << said;
      EXPECT_NE(said.find("(the placed job " + picture.string() + " reads it again when it opens)"),
                std::string::npos)
          << said;
    }
    const fs::path cmyk = dir / ("cmyk" + file.extension().string());
    EXPECT_TRUE(Shell("convert " + Quoted(file) + " -colorspace CMYK " + Quoted(cmyk)));
    fs::rename(cmyk, file);
    const std::string tail = Between(said, "reads it again when it opens)", ", or");
    if (tail.find("map-pictures") == std::string::npos) return job;
    if (GetParam() != Kind::kJobWithRgb) {
      EXPECT_EQ(tail, " and map it with map-pictures");
      return Mapped(dir, job);
    }
    // "... and map it with map-pictures (map-pictures JOB OUT), or ...;
    // then place or repeat OUT in JOB's stead".
    EXPECT_EQ(tail, " and map it with map-pictures (map-pictures " + picture.string() + " OUT)");
    EXPECT_NE(said.find("; then place or repeat OUT in " + picture.string() + "'s stead"),
              std::string::npos)
        << said;
    const fs::path out = dir / "rgb-mapped.job";
    Step({"map-pictures", picture.string(), out.string()});
    const fs::path holder = dir / "holder.job";
    MakeJob(holder, out);
    return holder;
  }
  // "map-pictures maps the picture into the placed job JOB ... (map-pictures
  // JOB OUT); then place or repeat OUT in JOB's stead": JOB mapped, and the
  // job made again placing OUT where JOB was.
  fs::path MappedPlaced(const fs::path& dir, const fs::path& picture, const std::string& said) {
    const std::string inner = Between(said, "(map-pictures ", " OUT)");
    EXPECT_EQ(inner, picture.string()) << said;
    EXPECT_NE(said.find("; then place or repeat OUT in " + inner + "'s stead"), std::string::npos)
        << said;
    const fs::path out = dir / "mapped-placed.job";
    Step({"map-pictures", inner, out.string()});
    const fs::path holder = dir / "holder.job";
    MakeJob(holder, out);
    return holder;
  }
  fs::path Mapped(const fs::path& dir, const fs::path& job) {
    const fs::path out = dir / "mapped.job";
    Step({"map-pictures", job.string(), out.string()});
    return out;
  }
  fs::path Converted(const fs::path& dir, const fs::path& job) {
    const fs::path out = dir / "converted.job";
    Step({"convert-colours", job.string(), out.string(), "--from", kProfile, "--to", kProfile});
    return out;
  }
  // "run convert-colours on the placed job JOB with one CMYK profile as
  // --from and --to, ... and place or repeat OUT in JOB's stead": JOB
  // converted, and the job made again placing OUT where JOB was.
  fs::path ConvertedPlaced(const fs::path& dir, const fs::path& picture, const std::string& said) {
    const std::string inner =
        Between(said, "run convert-colours on the placed job ", " with one CMYK profile");
    EXPECT_EQ(inner, picture.string()) << said;
    const fs::path out = dir / "converted.job";
    Step({"convert-colours", inner, out.string(), "--from", kProfile, "--to", kProfile});
    EXPECT_NE(said.find("place or repeat OUT in " + inner + "'s stead"), std::string::npos)
        << said;
    const fs::path holder = dir / "holder.job";
    MakeJob(holder, out);
    return holder;
  }
  // "make it a separated TIFF (gs ... -o PAGE.tif FILE writes its process
  // inks; a spot ink goes into a TIFF of several inks, InkSet 2 with its
  // InkNames), place PAGE.tif in JOB in its stead ...": the named
  // Ghostscript command for process inks; for the die line's spot ink,
  // Ghostscript's plate of it as a TIFF of that one ink.
  fs::path PageTiff(const fs::path& dir, const fs::path& /*job*/, const fs::path& picture,
                    const std::string& said) {
    const std::string gs = Between(said, "make it a separated TIFF (", " writes its process inks");
    EXPECT_FALSE(gs.empty()) << said;
    const fs::path page = dir / "PAGE.tif";
    if (GetParam() != Kind::kJobWithPdf) {
      std::string command = gs;
      command.replace(command.find(" -rPPI "), 7, " -r72 ");
      command.replace(command.find(" PAGE.tif "), 10, " " + Quoted(page) + " ");
      EXPECT_TRUE(Shell(command)) << command;
    } else {
      // The die line's one ink: Ghostscript's plate of it (min-is-black,
      // 0 full ink) turned into ink amounts and called a separated TIFF of
      // the ink "Stanzform".
      const std::string pdf = gs.substr(gs.rfind(' ') + 1);
      EXPECT_TRUE(Shell("gs -q -dSAFER -sDEVICE=tiffsep -r72 -sCompression=none -o " +
                        Quoted(dir / "sep.tif") + " " + pdf));
      EXPECT_TRUE(Shell("convert " + Quoted(dir / "sep(Stanzform).tif") +
                        " -negate -depth 8 -compress none " + Quoted(page)));
      for (const char* tag : {"262 5", "332 2", "334 1", "333 Stanzform"}) {
        EXPECT_TRUE(Shell(std::string("tiffset -s ") + tag + " " + Quoted(page)));
      }
    }
    const std::string inJob = "place PAGE.tif in the job in its stead and map it with map-pictures";
    if (said.find(inJob) != std::string::npos) {
      // The job made again with the TIFF where the page was.
      const fs::path remade = dir / "remade.job";
      MakeJob(remade, page);
      return Mapped(dir, remade);
    }
    // Inside a placed job: that job made again with the TIFF, mapped, and
    // placed in its stead.
    const std::string inner = Between(said, "place PAGE.tif in ", " in its stead, map it");
    EXPECT_EQ(inner, picture.string()) << said;
    const std::string map = Between(said, "(map-pictures " + inner + " ", ")");
    EXPECT_EQ(map, "OUT") << said;
    EXPECT_NE(said.find("place or repeat OUT in " + inner + "'s stead"), std::string::npos)
        << said;
    MakeJob(inner, page);
    const fs::path out = dir / "die-mapped.job";
    Step({"map-pictures", inner, out.string()});
    const fs::path holder = dir / "holder.job";
    MakeJob(holder, out);
    return holder;
  }
  // "save JOB with separated previews (open-save JOB OUT --preview PPI
  // --separated) and repeat or place OUT in its stead".
  fs::path Previews(const fs::path& dir, const fs::path& picture, const std::string& said) {
    const std::string inner = Between(said, "(open-save ", " OUT --preview PPI --separated)");
    EXPECT_EQ(inner, picture.string()) << said;
    const fs::path out = dir / "previews.job";
    Step({"open-save", inner, out.string(), "--preview", "72", "--separated"});
    const fs::path holder = dir / "holder.job";
    MakeJob(holder, out);
    return holder;
  }
};

// Each way a message may name, by its words.
const std::vector<Way>& Ways() {
  static const std::vector<Way> ways = {
      {"save it in CMYK under its name",
       [](HostWaysOutTest& t, const fs::path& dir, const fs::path& job, const fs::path& picture,
          const std::string& said) {
         return static_cast<WaysOut&>(t).SavedInCmyk(dir, job, picture, said);
       }},
      {"run convert-colours on the job with one CMYK profile as --from and --to",
       [](HostWaysOutTest& t, const fs::path& dir, const fs::path& job, const fs::path&,
          const std::string&) { return static_cast<WaysOut&>(t).Converted(dir, job); }},
      {"run convert-colours on the placed job ",
       [](HostWaysOutTest& t, const fs::path& dir, const fs::path&, const fs::path& picture,
          const std::string& said) {
         return static_cast<WaysOut&>(t).ConvertedPlaced(dir, picture, said);
       }},
      {"map-pictures maps the picture into the job to print each of its inks",
       [](HostWaysOutTest& t, const fs::path& dir, const fs::path& job, const fs::path&,
          const std::string&) { return static_cast<WaysOut&>(t).Mapped(dir, job); }},
      {"map-pictures maps it into the job to print its own plates",
       [](HostWaysOutTest& t, const fs::path& dir, const fs::path& job, const fs::path&,
          const std::string&) { return static_cast<WaysOut&>(t).Mapped(dir, job); }},
      {"map-pictures maps the picture into the placed job ",
       [](HostWaysOutTest& t, const fs::path& dir, const fs::path&, const fs::path& picture,
          const std::string& said) {
         return static_cast<WaysOut&>(t).MappedPlaced(dir, picture, said);
       }},
      {"map-pictures maps it into the placed job ",
       [](HostWaysOutTest& t, const fs::path& dir, const fs::path&, const fs::path& picture,
          const std::string& said) {
         return static_cast<WaysOut&>(t).MappedPlaced(dir, picture, said);
       }},
      {"make it a separated TIFF (",
       [](HostWaysOutTest& t, const fs::path& dir, const fs::path& job, const fs::path& picture,
          const std::string& said) {
         return static_cast<WaysOut&>(t).PageTiff(dir, job, picture, said);
       }},
      {"with separated previews (open-save ",
       [](HostWaysOutTest& t, const fs::path& dir, const fs::path&, const fs::path& picture,
          const std::string& said) {
         return static_cast<WaysOut&>(t).Previews(dir, picture, said);
       }},
  };
  return ways;
}

// The separated previews are the way of `render` without --rip-placed,
// which `render --rip-placed` names as such: the render that follows it.
// A way that `render` names ending with "then render with --rip-placed 1"
// is followed by that render.
Args Rerun(const Command& command, const Way& way, const fs::path& job, const fs::path& folder,
           const std::string& said) {
  const bool previews = std::string(way.words).find("open-save") != std::string::npos;
  if (previews && std::string(command.name) == "render --rip-placed") {
    return Commands().front().args(job.string(), folder.string());
  }
  if (std::string(command.name) == "render" &&
      said.find("then render with --rip-placed 1") != std::string::npos) {
    return Commands()[1].args(job.string(), folder.string());
  }
  return command.args(job.string(), folder.string());
}

TEST_P(WaysOut, EveryWayOutNamedIsFollowedAndTheCommandThenPrintsThePicture) {
  int followed = 0;
  for (const Command& command : Commands()) {
    SCOPED_TRACE(command.name);
    const fs::path dir =
        mRoot / (std::string(command.name) == "render --rip-placed" ? "render-rip" : command.name);
    // The case as the user has it, in way0 (each further way in a copy of
    // its own, wayK, whose message names wayK's files).
    fs::path picture;
    const fs::path job = MakeCase(dir / "way0", picture);
    ASSERT_FALSE(HasFatalFailure());
    const RunResult first = Host(command.args(job.string(), (dir / "way0" / "FIRST").string()));
    ASSERT_TRUE(first.harnessError.empty()) << first.harnessError;
    // The message: the picture's line of a run that printed it otherwise,
    // or the reasons of a run that failed.
    const std::string said = first.log;
    if (first.status == 0 && said.find("placed picture") == std::string::npos) {
      // Printed plate by plate at once: nothing to follow. Only `rip` reads
      // a grey or CMYK picture placed in a placed job pixel for pixel; any
      // other picture printed without a word was printed otherwise.
      if (GetParam() != Kind::kJobWithCmyk || std::string(command.name) != "rip") {
        ADD_FAILURE() << "no word of the picture\n" << Told(first);
      }
      ExpectInks(dir / "way0" / "FIRST", first);
      continue;
    }
    // A run that fails gives its reason on stderr, naming the placed file
    // there, not only in a warning.
    if (first.status != 0) {
      bool named = false;
      std::istringstream lines(first.error);
      for (std::string line; std::getline(lines, line);) {
        named = named || (line.find("warning") == std::string::npos &&
                          line.find(picture.string()) != std::string::npos);
      }
      EXPECT_TRUE(named) << "the failure does not name " << picture << "\n" << Told(first);
    }
    std::vector<const Way*> named;
    for (const Way& way : Ways()) {
      if (said.find(way.words) != std::string::npos) named.push_back(&way);
    }
    ASSERT_FALSE(named.empty()) << "no way out named\n" << Told(first);
    // A PDF is no way for the commands that rip placed files.
    if (std::string(command.name) != "render") {
      EXPECT_EQ(said.find("as PDF"), std::string::npos) << Told(first);
    }
    for (std::size_t k = 0; k < named.size(); ++k) {
      SCOPED_TRACE(named[k]->words);
      const fs::path wayDir = dir / ("way" + std::to_string(k));
      fs::path placed = picture;
      fs::path start = job;
      std::string message = said;
      if (k > 0) {
        start = MakeCase(wayDir, placed);
        ASSERT_FALSE(HasFatalFailure());
        const std::string from = (dir / "way0").string();
        for (std::size_t at = message.find(from); at != std::string::npos;
             at = message.find(from, at + 1)) {
          message.replace(at, from.size(), wayDir.string());
        }
      }
      const fs::path next = named[k]->follow(*this, wayDir, start, placed, message);
      ASSERT_FALSE(HasFatalFailure()) << message;
      const RunResult run = Host(Rerun(command, *named[k], next, wayDir / "OUT", message));
      EXPECT_EQ(run.status, 0) << "the way out led nowhere: " << message << "\n" << Told(run);
      EXPECT_EQ(run.log.find("placed picture"), std::string::npos) << Told(run);
      EXPECT_EQ(run.log.find("warning"), std::string::npos) << Told(run);
      ExpectInks(wayDir / "OUT", run);
      ++followed;
    }
  }
  EXPECT_GT(followed, 0);
}

INSTANTIATE_TEST_SUITE_P(Pictures, WaysOut,
                         ::testing::Values(Kind::kRgbTiff, Kind::kRgbJpeg, Kind::kPaletteTiff,
                                           Kind::kSeveralInks, Kind::kPdfPage, Kind::kJobWithPdf,
                                           Kind::kEps, Kind::kJobWithRgb, Kind::kJobWithCmyk,
                                           Kind::kJobWithInks),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(NameOf(info.param));
                         });

// convert-colours keeps a picture's process inks: a picture of several inks
// loses the others, which it names in a warning (exit 0, the copy as
// converted), with the way that prints them all; a CMYK picture and an RGB
// one, whose channels are no inks, lose none.
TEST(HostConvertColoursInks, AnInkTheCopyDropsIsNamed) {
  const fs::path root =
      fs::temp_directory_path() / ("tivane_dropped_inks_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "TMP");
  const auto host = [&](const Args& args) {
    return HostProcess::RunHost(args, root, root, root / "log.txt", {},
                                {{"TMPDIR", (root / "TMP").string()}});
  };
  ASSERT_TRUE(WriteSeveralInks(root / "inks.tif"));
  ASSERT_TRUE(
      Shell("convert -size 40x30 xc:'cmyk(255,0,0,0)' -depth 8 " + Quoted(root / "cmyk.tif")));
  ASSERT_TRUE(Shell("convert -size 40x30 xc:'rgb(255,0,0)' -type TrueColor -depth 8 " +
                    Quoted(root / "rgb.tif")));
  for (const char* name : {"inks", "cmyk", "rgb"}) {
    SCOPED_TRACE(name);
    const std::string base = name;
    const fs::path job = root / (base + ".job");
    for (const Args& args :
         {Args{"make-sample", job.string(), "--paths", "0", "--separations", "4"},
          Args{"place", job.string(), (root / (base + ".tif")).string(), "--at", "10,10"}}) {
      const RunResult run = host(args);
      ASSERT_EQ(run.status, 0) << Told(run);
    }
    const RunResult run =
        host({"convert-colours", job.string(), (root / (base + "-c.job")).string(), "--from",
              kProfile, "--to", kProfile});
    EXPECT_EQ(run.status, 0) << Told(run);
    EXPECT_NE(run.output.find("pictures converted: 1"), std::string::npos) << Told(run);
    const std::string dropped = "tivane_host: warning: placed picture " +
                                (root / "inks.tif").string() +
                                ": its ink \"Gold\" is dropped: the converted copy has no channel "
                                "for it, so no plate prints it; map-pictures maps the picture "
                                "with every ink";
    if (base == "inks") {
      EXPECT_NE(run.error.find(dropped), std::string::npos) << Told(run);
      // Named once, and no process ink with it.
      EXPECT_EQ(run.error.find("is dropped", run.error.find(dropped) + dropped.size()),
                std::string::npos)
          << Told(run);
    } else {
      EXPECT_EQ(run.error.find("is dropped"), std::string::npos) << Told(run);
    }
  }
  fs::remove_all(root);
}

}  // namespace ways_out
}  // namespace
