// `tivane_host render` of placed pictures: those that print plate by plate
// (a PDF with the system's own separation previews, a PDF of one ink
// separated from its rendering) pass without a word; those drawn from their
// composite screen preview (CMYK TIFFs of every layout, a CMYK JPEG, a PDF
// of two inks without separation previews) or left out (an EPS without a
// preview) are named once each with the way to their own plates. Mapped
// with `map-pictures`, the rasters' plates are their pixels as ImageMagick
// decodes them (within 1 level, the JPEG 3); the PDFs' Gold plates are
// Ghostscript's within a mean of 2 levels.
#include "bench/softmask_twin.h"
#include "tools/host_jobs.h"
#include "tools/host_mapped.h"
#include "tools/host_pictures.h"
#include "tools/host_render.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <genlib/message.h>

#include "tests/tools/host_jobs_fixture.h"
#include "tests/tools/ink_plane.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace PlacedPreviews {

constexpr double kPpi = 72.0;

using Plane = TestSupport::InkPlane;

bool Shell(const std::string& command) {
  return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// A one-inch page: the left half Gold 100 %, the right half Gold 50 % (with
// `cyan`, Cyan 100 % in DeviceCMYK instead); with `previews`, the system's
// own separation preview of Gold (72 x 72 ink bytes) in the page's
// "KVSInfo".
void WriteGoldPdf(const std::filesystem::path& path, bool previews, bool cyan = false) {
  SoftMaskTwin::PdfWriter pdf;
  const int tint = pdf.Add(
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.25 1 0.1] /N 1 >>");
  const int space = pdf.Add("[/Separation /Gold /DeviceCMYK " + std::to_string(tint) + " 0 R]");
  std::string extra;
  if (previews) {
    std::string bytes;
    for (int y = 0; y < 72; ++y) {
      for (int x = 0; x < 72; ++x) bytes += static_cast<char>(x < 36 ? 255 : 128);
    }
    const int preview = pdf.AddStream("/Width 72 /Height 72", bytes);
    extra = " /KVSInfo << /Separations [<< /Name /Gold /Preview " + std::to_string(preview) +
            " 0 R >>] >>";
  }
  pdf.Write(path, 72, 72,
            "<< /ColorSpace << /CS0 " + std::to_string(space) + " 0 R >> >>" + extra,
            cyan ? "/CS0 cs 1 scn 0 0 36 72 re f 1 0 0 0 k 36 0 36 72 re f\n"
                 : "/CS0 cs 1 scn 0 0 36 72 re f 0.5 scn 36 0 36 72 re f\n");
}

// Each test in a folder of its own, named after it, with the messages recorded.
class PlacedPreviewsTest : public HostJobsTest {};

TEST_F(PlacedPreviewsTest, RenderNamesThePicturesDrawnFromAPreview) {
  const std::filesystem::path& f = mFolder;
  // A CMYK picture of 72 x 48 pixels at 72 ppi from Ghostscript's tiffsep,
  // in the layouts a TIFF can have, and as a CMYK JPEG.
  ASSERT_TRUE(Shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=tiffsep -r72 -g72x48 -sOutputFile='" +
                  (f / "sep.tif").string() +
                  "' -c '0.2 0.4 0.6 0.1 setcmykcolor 0 0 40 48 rectfill 1 0 0 0.5 setcmykcolor "
                  "30 10 42 30 rectfill 0 1 1 0 setcmykcolor 50 0 22 20 rectfill showpage'"));
  const std::string plain = (f / "strip.tif").string();
  ASSERT_TRUE(Shell("tiffcp -c none '" + (f / "sep.tif").string() + "' '" + plain + "'"));
  ASSERT_TRUE(Shell("tiffcp -c lzw '" + plain + "' '" + (f / "lzw.tif").string() + "'"));
  ASSERT_TRUE(Shell("tiffcp -c none -t -w 16 -l 16 '" + plain + "' '" + (f / "tiled.tif").string() +
                  "'"));
  ASSERT_TRUE(Shell("tiffcp -c none -p separate '" + plain + "' '" + (f / "planar.tif").string() +
                  "'"));
  ASSERT_TRUE(Shell("convert '" + plain + "' -depth 16 '" + (f / "deep.tif").string() + "'"));
  ASSERT_TRUE(Shell("convert '" + plain + "' -density 72 -units PixelsPerInch -quality 95 '" +
                  (f / "cmyk.jpg").string() + "'"));
  WriteGoldPdf(f / "gold.pdf", false);
  WriteGoldPdf(f / "gold-previews.pdf", true);
  WriteGoldPdf(f / "gold-cyan.pdf", false, true);
  std::ofstream(f / "bare.eps") << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n"
                                   "0 0 1 0 setcmykcolor 0 0 72 72 rectfill\n%%EOF\n";

  struct Placed {
    std::string file;
    bool named;     // drawn from its screen preview or left out
    int tolerance;  // mapped plates against ImageMagick; -1: not a raster
  };
  const std::vector<Placed> placed = {
      {"strip.tif", true, 1},   {"lzw.tif", true, 1},   {"tiled.tif", true, 1},
      {"planar.tif", true, 1},  {"deep.tif", true, 1},  {"cmyk.jpg", true, 3},
      {"gold.pdf", false, -1},  {"gold-previews.pdf", false, -1}, {"bare.eps", true, -1},
      {"gold-cyan.pdf", true, -1},
  };
  const std::filesystem::path job = f / "p.job";
  std::ostringstream log;
  TivaneHost::SampleJobOptions options;
  options.paths = 0;
  options.separations = 4;
  ASSERT_EQ(TivaneHost::RunMakeSample(job, options, log), 0) << log.str();
  // One picture an inch, each on whole pixels at 72 ppi.
  const auto rowOf = [](std::size_t i) { return static_cast<int>(1 + (i % 4) * 2); };
  const auto columnOf = [](std::size_t i) { return static_cast<int>(1 + (i / 4) * 2); };
  for (std::size_t i = 0; i < placed.size(); ++i) {
    ASSERT_EQ(TivaneHost::RunPlace(job, f / placed[i].file, 0, rowOf(i) * 25.4,
                                   columnOf(i) * 25.4, log),
              0)
        << placed[i].file << "\n"
        << log.str();
  }
  std::ostringstream rendered, progress;
  ASSERT_EQ(TivaneHost::RunRender(job, f / "out", kPpi, rendered, progress, false), 0)
      << rendered.str();
  for (const Placed& p : placed) {
    const std::string line = "placed picture " + (f / p.file).string() + ": ";
    const std::size_t at = rendered.str().find(line);
    EXPECT_EQ(at != std::string::npos, p.named) << p.file << "\n" << rendered.str();
    if (at != std::string::npos) {
      // Once, with the way to its own plates.
      EXPECT_EQ(rendered.str().find(line, at + 1), std::string::npos) << p.file;
      const std::string said = rendered.str().substr(at, rendered.str().find('\n', at) - at);
      EXPECT_NE(said.find("print its own plates"), std::string::npos) << said;
      if (p.tolerance >= 0) {
        EXPECT_NE(said.find("map-pictures"), std::string::npos) << said;
      }
    }
  }

  // The PDF with separation previews, and the one of Gold alone, print Gold
  // on its own plate, as Ghostscript does.
  ASSERT_TRUE(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r72 -dGraphicsAlphaBits=1 "
                  "-sCompression=none -sOutputFile='" +
                  (f / "gs.tif").string() + "' '" + (f / "gold-previews.pdf").string() + "'"));
  const Plane gold = TestSupport::ReadInkPlane(f / "gs(Gold).tif");
  ASSERT_EQ(gold.size(), 72u);
  std::filesystem::path goldPlate;
  for (const auto& entry : std::filesystem::directory_iterator(f / "out")) {
    if (entry.path().filename().string().find("-Gold.tif") != std::string::npos) {
      goldPlate = entry.path();
    }
  }
  ASSERT_FALSE(goldPlate.empty()) << "no Gold plate";
  const Plane ours = TestSupport::ReadInkPlane(goldPlate);
  for (const std::size_t i : {std::size_t{6}, std::size_t{7}}) {  // gold.pdf, gold-previews.pdf
    SCOPED_TRACE(placed[i].file);
    double sum = 0;
    int count = 0;
    for (int y = 0; y < 72; ++y) {
      for (int x = 0; x < 72; ++x) {
        const std::size_t r = static_cast<std::size_t>(rowOf(i) * 72 + y);
        const std::size_t c = static_cast<std::size_t>(columnOf(i) * 72 + x);
        ASSERT_LT(r, ours.size());
        sum += std::abs(ours[r][c] - gold[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
        ++count;
      }
    }
    EXPECT_LE(sum / count, 2.0);
  }

  // Mapped, the rasters print their own plates: each its pixels.
  ASSERT_EQ(TivaneHost::RunMapPictures(job, f / "m.job", false, log), 0) << log.str();
  std::ostringstream mapped;
  ASSERT_EQ(TivaneHost::RunRender(f / "m.job", f / "mapped", kPpi, mapped, progress, false), 0)
      << mapped.str();
  std::map<std::string, Plane> plates;
  for (const char* name : {"Cyan", "Magenta", "Yellow", "Black"}) {
    for (const auto& entry : std::filesystem::directory_iterator(f / "mapped")) {
      const std::string file = entry.path().filename().string();
      if (file.size() > 7 && file.substr(3) == std::string(name) + ".tif") {
        plates[name] = TestSupport::ReadInkPlane(entry.path());
      }
    }
    ASSERT_EQ(plates[name].size(), 720u) << name;
  }
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Placed& p = placed[i];
    if (p.tolerance < 0) continue;
    EXPECT_EQ(mapped.str().find((f / p.file).string()), std::string::npos) << mapped.str();
    const std::filesystem::path raw = f / (p.file + ".cmyk");
    ASSERT_TRUE(Shell("convert '" + (f / p.file).string() + "' -depth 8 'cmyk:" + raw.string() + "'"));
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> pixels{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
    ASSERT_EQ(pixels.size(), 72u * 48u * 4u) << p.file;
    int worst = 0;
    std::string where;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 72; ++x) {
        int k = 0;
        for (const char* name : {"Cyan", "Magenta", "Yellow", "Black"}) {
          const int ours = plates[name][static_cast<std::size_t>(rowOf(i) * 72 + y)]
                                       [static_cast<std::size_t>(columnOf(i) * 72 + x)];
          const int theirs = pixels[static_cast<std::size_t>((y * 72 + x) * 4 + k)];
          if (std::abs(ours - theirs) > worst) {
            worst = std::abs(ours - theirs);
            where = std::string(name) + " at " + std::to_string(x) + "," + std::to_string(y) +
                    ": ours " + std::to_string(ours) + ", ImageMagick " + std::to_string(theirs);
          }
          ++k;
        }
      }
    }
    EXPECT_LE(worst, p.tolerance) << p.file << ": " << where;
  }
}

}  // namespace PlacedPreviews
