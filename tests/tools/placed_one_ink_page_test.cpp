// A placed PDF page of one ink prints on that ink's plate only and where
// it lies: a die line (a 150 x 100 mm page stroking a 0.5 pt rectangle in
// the spot ink "Stanzkontur", overprinting, as die lines come) placed over
// a flat panel of Cyan, Magenta, Yellow and the spot "Grün 354" leaves
// every other plate of `render`, the ink coverage report and the CIP3
// previews as they are without it, also under the line; vertical lines
// of such a page print within a device pixel of Ghostscript's tiffsep at
// 600 ppi, up to the far edge of the page; and a page of patches of 100,
// 40 and 0 % of "Gold 871" prints 255, 102 and 0 on its plate, as
// Ghostscript prints it, its blank area leaving the art beneath.
#include "bench/softmask_twin.h"
#include "tools/host_inks.h"
#include "tools/host_jobs.h"
#include "tools/host_pictures.h"
#include "tools/host_render.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>

#include "tests/tools/host_jobs_fixture.h"
#include "tests/tools/ink_plane.h"
#include "tests/tools/render_plates.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace PlacedOneInkPage {

using Plane = TestSupport::InkPlane;
using Plates = TestSupport::InkPlates;

constexpr double kPageWidthMm = 150.0;
constexpr double kPageHeightMm = 100.0;
constexpr double kPointsPerMm = 72.0 / 25.4;
const char* const kSpot = "Gr\xC3\xBCn 354";  // UTF-8
const char* const kDie = "Stanzkontur";

bool Shell(const std::string& command) {
  return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

int Units(double millimetres) {
  return static_cast<int>(std::lround(millimetres * QorDB::getppi() / 25.4));
}

// The 150 x 100 mm page painting `content` with /CS0 the spot ink `ink`
// (its PDF name, e.g. "Gold#20871"; its full tint shown as the CMYK
// `alternate`, e.g. "0 1 0 0") and /GS0 overprinting.
void WriteOneInkPage(const std::filesystem::path& path, const std::string& ink,
                     const std::string& alternate, const std::string& content) {
  SoftMaskTwin::PdfWriter pdf;
  const int tint =
      pdf.Add("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [" + alternate + "] /N 1 >>");
  const int space =
      pdf.Add("[/Separation /" + ink + " /DeviceCMYK " + std::to_string(tint) + " 0 R]");
  const int state = pdf.Add("<< /Type /ExtGState /OP true /op true /OPM 1 >>");
  pdf.Write(path, kPageWidthMm * kPointsPerMm, kPageHeightMm * kPointsPerMm,
            "<< /ColorSpace << /CS0 " + std::to_string(space) + " 0 R >> /ExtGState << /GS0 " +
                std::to_string(state) + " 0 R >> >>",
            content);
}

// The page painting `content` in the spot ink Stanzkontur (shown in
// magenta), overprinting as die lines do.
void WriteDiePage(const std::filesystem::path& path, const std::string& content) {
  WriteOneInkPage(path, kDie, "0 1 0 0", "/GS0 gs " + content);
}

// Ghostscript's plate of `ink` of the page at `ppi`.
Plane GhostscriptPlate(const std::filesystem::path& folder, const std::filesystem::path& pdf,
                       int ppi, const std::string& ink) {
  const std::filesystem::path out = folder / "gs.tif";
  EXPECT_TRUE(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r" + std::to_string(ppi) +
                    " -dGraphicsAlphaBits=1 -sCompression=none -sOutputFile='" + out.string() +
                    "' '" + pdf.string() + "'"));
  return TestSupport::ReadInkPlane(folder / ("gs(" + ink + ").tif"));
}

// Ghostscript's Stanzkontur plate of the page at `ppi`.
Plane GhostscriptDie(const std::filesystem::path& folder, const std::filesystem::path& pdf,
                     int ppi) {
  return GhostscriptPlate(folder, pdf, ppi, kDie);
}

// A job of the page's size with Cyan, Magenta, Yellow and the spot; with
// `panel`, a flat panel 5 mm inside the border of C 40, M 60, Y 20 and the
// spot 70 %, and of `alsoInk` (a further spot, when given) 30 %.
void WriteArtJob(const std::filesystem::path& path, bool panel, const char* alsoInk = nullptr) {
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  for (int process = 0; process < 3; ++process) sepnewcmyk(job, process, true);
  const int spot = TivaneLib::AddSeparation(job, kSpot, 0.0f, 90, 0, 100, 0);
  ASSERT_GE(spot, 0);
  const int also = alsoInk ? TivaneLib::AddSeparation(job, alsoInk, 0.0f, 0, 30, 100, 20) : -1;
  if (alsoInk) {
    ASSERT_GE(also, 0);
  }
  bormod(job, QorSys::tn_rectangle<int>{0, 0, Units(kPageHeightMm), Units(kPageWidthMm)});
  rulset(job, 0, 0);
  QorDB::Layer* layer = laynew(job, "Artwork", 0, nullptr);
  ASSERT_NE(layer, nullptr);
  if (panel) {
    uint8_t values[64];
    std::fill(std::begin(values), std::end(values), uint8_t{255});
    values[sepgetcmyk(job, 0)] = 40;
    values[sepgetcmyk(job, 1)] = 60;
    values[sepgetcmyk(job, 2)] = 20;
    values[spot] = 70;
    if (also >= 0) values[also] = 30;
    const uint16_t paint = painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask, 0xFFFE, false);
    QorDB::Path* box =
        QorDB::rec2pat(Units(5), Units(5), Units(kPageHeightMm - 5), Units(kPageWidthMm - 5));
    box->setPaint(paint);
    QorDB::objins(layer, box);
  }
  ASSERT_EQ(TivaneHost::SaveJobFile(job, path, 0), 0);
  jobClose(job);
}

// The preview images of a CIP3 PPF file, by separation name: the names of
// "/CIP3AdmSeparationNames" in order, each with the bytes of its
// "CIP3PreviewImage" (255 - ink).
std::map<std::string, std::string> Cip3Previews(const std::filesystem::path& ppf) {
  std::ifstream in(ppf, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<std::string, std::string> previews;
  std::vector<std::string> names;
  std::size_t at = text.find("/CIP3AdmSeparationNames [");
  if (at == std::string::npos) return previews;
  const std::size_t close = text.find(']', at);
  for (std::size_t open = text.find('(', at); open < close; open = text.find('(', open + 1)) {
    names.push_back(text.substr(open + 1, text.find(')', open) - open - 1));
  }
  std::size_t index = 0;
  for (at = text.find("CIP3BeginSeparation"); at != std::string::npos && index < names.size();
       at = text.find("CIP3BeginSeparation", at + 1), ++index) {
    const auto number = [&](const std::string& key) {
      const std::size_t k = text.find(key, at);
      return k == std::string::npos ? 0L : std::strtol(text.c_str() + k + key.size(), nullptr, 10);
    };
    const long width = number("/CIP3PreviewImageWidth ");
    const long height = number("/CIP3PreviewImageHeight ");
    const std::size_t data = text.find("CIP3PreviewImage ", at);
    if (data == std::string::npos || width <= 0 || height <= 0) break;
    previews[names[index]] = text.substr(data + 17, static_cast<std::size_t>(width * height));
  }
  return previews;
}

class PlacedOneInkPageTest : public HostJobsTest {};

TEST_F(PlacedOneInkPageTest, DieLineLeavesTheOtherPlatesAsTheyAre) {
  const std::filesystem::path art = mFolder / "art.job";
  WriteArtJob(art, true);
  const std::filesystem::path die = mFolder / "die.pdf";
  char content[128];
  std::snprintf(content, sizeof content, "/CS0 CS 1 SCN 0.5 w %.3f %.3f %.3f %.3f re S\n",
                10 * kPointsPerMm, 10 * kPointsPerMm, (kPageWidthMm - 20) * kPointsPerMm,
                (kPageHeightMm - 20) * kPointsPerMm);
  WriteDiePage(die, content);
  const std::filesystem::path placed = mFolder / "placed.job";
  std::filesystem::copy_file(art, placed);
  std::ostringstream log, progress;
  ASSERT_EQ(TivaneHost::RunPlace(placed, die, 0, 0.0, 0.0, log), 0) << log.str();

  constexpr double kPpi = 100.0;
  ASSERT_EQ(TivaneHost::RunRender(art, mFolder / "without", kPpi, log, progress, false), 0)
      << log.str();
  ASSERT_EQ(TivaneHost::RunRender(placed, mFolder / "with", kPpi, log, progress, false), 0)
      << log.str();
  const Plates without = TestSupport::ReadRenderPlates(mFolder / "without");
  const Plates with = TestSupport::ReadRenderPlates(mFolder / "with");
  ASSERT_EQ(without.size(), 4u) << log.str();
  ASSERT_EQ(with.size(), 5u) << log.str();
  ASSERT_EQ(with.count(kDie), 1u) << log.str();
  const Plane& line = with.at(kDie);

  // The line prints on its own plate where Ghostscript's tiffsep puts it:
  // every pixel either inks has an inked pixel of the other beside it.
  const Plane theirs = GhostscriptDie(mFolder, die, 100);
  ASSERT_EQ(theirs.size(), line.size());
  const auto inkedNear = [](const Plane& plane, std::size_t y, std::size_t x) {
    for (std::size_t r = y >= 1 ? y - 1 : 0; r <= y + 1 && r < plane.size(); ++r) {
      for (std::size_t c = x >= 1 ? x - 1 : 0; c <= x + 1 && c < plane[r].size(); ++c) {
        if (plane[r][c] != 0) return true;
      }
    }
    return false;
  };
  int inked = 0, lonelyOurs = 0, lonelyTheirs = 0;
  for (std::size_t y = 0; y < line.size(); ++y) {
    for (std::size_t x = 0; x < line[y].size() && x < theirs[y].size(); ++x) {
      inked += line[y][x] != 0;
      lonelyOurs += line[y][x] != 0 && !inkedNear(theirs, y, x);
      lonelyTheirs += theirs[y][x] != 0 && !inkedNear(line, y, x);
    }
  }
  EXPECT_GT(inked, 1000);
  EXPECT_EQ(lonelyOurs, 0);
  EXPECT_EQ(lonelyTheirs, 0);

  // Every other plate is the one without the line (within a level), under
  // the line too, where the panel's inks show through it.
  const auto panelInk = [](const std::string& name) {  // 40, 60, 20 and 70 % of 255
    return name == "Cyan" ? 102 : name == "Magenta" ? 153 : name == "Yellow" ? 51 : 179;
  };
  for (const auto& [name, before] : without) {
    SCOPED_TRACE(name);
    ASSERT_EQ(with.count(name), 1u);
    const Plane& after = with.at(name);
    ASSERT_EQ(before.size(), after.size());
    int differing = 0, underLine = 0, panelUnderLine = 0;
    for (std::size_t y = 0; y < before.size(); ++y) {
      for (std::size_t x = 0; x < before[y].size(); ++x) {
        differing += std::abs(before[y][x] - after[y][x]) > 1;
        if (line[y][x] == 0) continue;
        ++underLine;
        panelUnderLine += std::abs(after[y][x] - panelInk(name)) <= 1;
      }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(underLine, 1000);
    EXPECT_EQ(panelUnderLine, underLine);
  }

  // The ink coverage of every ink but the line's is as without it (the
  // report's lines: each ink with its area, then the surface).
  const std::map<std::string, double> coverageWithout = TestSupport::ReadInkCoverage(art, 75);
  const std::map<std::string, double> coverageWith = TestSupport::ReadInkCoverage(placed, 75);
  ASSERT_EQ(coverageWithout.size(), 5u);
  ASSERT_EQ(coverageWith.size(), 6u);
  for (const auto& [name, area] : coverageWithout) {
    SCOPED_TRACE(name);
    ASSERT_EQ(coverageWith.count(name), 1u);
    EXPECT_GT(area, 2000.0);  // the panel, 140 x 90 mm, at 20 % and more
    EXPECT_NEAR(coverageWith.at(name), area, 0.001 * area);
  }
  ASSERT_EQ(coverageWith.count(kDie), 1u);
  EXPECT_GT(coverageWith.at(kDie), 50.0);  // 0.5 pt x 420 mm is 74 mm2
  EXPECT_LT(coverageWith.at(kDie), 400.0);

  // The CIP3 previews (the presses' ink zones) likewise.
  ASSERT_EQ(TivaneHost::RunCip3(art, mFolder / "without.ppf", 50.8, 1, false, log), 0) << log.str();
  ASSERT_EQ(TivaneHost::RunCip3(placed, mFolder / "with.ppf", 50.8, 1, false, log), 0) << log.str();
  const std::map<std::string, std::string> cip3Without = Cip3Previews(mFolder / "without.ppf");
  const std::map<std::string, std::string> cip3With = Cip3Previews(mFolder / "with.ppf");
  ASSERT_EQ(cip3Without.size(), 4u);
  ASSERT_EQ(cip3With.size(), 5u);
  for (const auto& [name, bytes] : cip3Without) {
    SCOPED_TRACE(name);
    ASSERT_EQ(cip3With.count(name), 1u);
    const std::string& after = cip3With.at(name);
    ASSERT_EQ(after.size(), bytes.size());
    int differing = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      differing += std::abs(static_cast<uint8_t>(bytes[i]) - static_cast<uint8_t>(after[i])) > 1;
    }
    EXPECT_EQ(differing, 0);
  }
  ASSERT_EQ(cip3With.count(kDie), 1u);
  const std::string& dieZones = cip3With.at(kDie);
  EXPECT_TRUE(std::any_of(dieZones.begin(), dieZones.end(),
                          [](char c) { return static_cast<uint8_t>(c) != 255; }));
}

// The ink-weighted mean column of the ink within `radius` columns of
// `around`, over the rows from `first` to `last`; -1 without ink.
double InkCentre(const Plane& plane, double around, double radius, std::size_t first,
                 std::size_t last) {
  double weight = 0.0, sum = 0.0;
  for (std::size_t y = first; y <= last && y < plane.size(); ++y) {
    const long from = std::max(0L, std::lround(around - radius));
    const long to = std::min(static_cast<long>(plane[y].size()) - 1, std::lround(around + radius));
    for (long x = from; x <= to; ++x) {
      weight += plane[y][static_cast<std::size_t>(x)];
      sum += plane[y][static_cast<std::size_t>(x)] * static_cast<double>(x);
    }
  }
  return weight > 0.0 ? sum / weight : -1.0;
}

TEST_F(PlacedOneInkPageTest, LinesPrintWhereGhostscriptPrintsThem) {
  const std::filesystem::path art = mFolder / "art.job";
  WriteArtJob(art, false);
  const double positions[] = {10.0, 50.0, 100.0, 147.0};  // mm from the left edge
  std::string content = "/CS0 CS 1 SCN 0.5 w\n";
  for (const double mm : positions) {
    char stroke[96];
    std::snprintf(stroke, sizeof stroke, "%.4f %.4f m %.4f %.4f l S\n", mm * kPointsPerMm,
                  10 * kPointsPerMm, mm * kPointsPerMm, (kPageHeightMm - 10) * kPointsPerMm);
    content += stroke;
  }
  const std::filesystem::path page = mFolder / "lines.pdf";
  WriteDiePage(page, content);
  std::ostringstream log, progress;
  ASSERT_EQ(TivaneHost::RunPlace(art, page, 0, 0.0, 0.0, log), 0) << log.str();
  constexpr double kPpi = 600.0;
  ASSERT_EQ(TivaneHost::RunRender(art, mFolder / "ours", kPpi, log, progress, false), 0)
      << log.str();
  const Plates ours = TestSupport::ReadRenderPlates(mFolder / "ours");
  ASSERT_EQ(ours.count(kDie), 1u) << log.str();
  const Plane& plate = ours.at(kDie);

  const Plane theirs = GhostscriptDie(mFolder, page, 600);
  ASSERT_GE(theirs.size(), 2000u);
  ASSERT_GE(plate.size(), 2000u);
  // The rows from 20 to 80 mm, well inside the lines' length.
  const auto row = [&](double mm) { return static_cast<std::size_t>(mm / 25.4 * kPpi); };
  for (const double mm : positions) {
    SCOPED_TRACE(mm);
    const double x = mm / 25.4 * kPpi;
    const double theirCentre = InkCentre(theirs, x, 20.0, row(20), row(80));
    const double ourCentre = InkCentre(plate, x, 20.0, row(20), row(80));
    ASSERT_GT(theirCentre, 0.0);
    ASSERT_GT(ourCentre, 0.0);
    EXPECT_NEAR(theirCentre, x, 1.0);  // the oracle itself
    EXPECT_NEAR(ourCentre, theirCentre, 1.0);
    // And it prints a line, not a smear: as much ink a row as Ghostscript's
    // within a pixel and a half.
    double ourInk = 0.0, theirInk = 0.0;
    for (std::size_t y = row(20); y <= row(80); ++y) {
      for (long c = std::lround(x - 20); c <= std::lround(x + 20); ++c) {
        if (c < 0) continue;
        const auto k = static_cast<std::size_t>(c);
        if (k < plate[y].size()) ourInk += plate[y][k] / 255.0;
        if (k < theirs[y].size()) theirInk += theirs[y][k] / 255.0;
      }
    }
    const double rows = static_cast<double>(row(80) - row(20) + 1);
    EXPECT_NEAR(ourInk / rows, theirInk / rows, 1.5);
  }
}

// Patches of a one-ink page: position and side in points from the page's
// top-left corner (multiples of 24 pt, whole pixels at 75, 150 and 600
// ppi), the tint painted and the plate byte it prints.
struct Patch {
  double left, top, side;
  int percent;
  int ink;
};
constexpr Patch kPatches[] = {{48, 48, 96, 100, 255}, {168, 48, 96, 40, 102}, {288, 48, 96, 0, 0}};
const char* const kGold = "Gold 871";

// Whether every pixel of `plane` inside `patch` (less a margin of two
// pixels) holds `ink` within `tolerance`; "" when it does, else the first
// pixel that does not.
std::string Holds(const Plane& plane, const Patch& patch, double ppi, int ink, int tolerance = 0) {
  const auto pixel = [ppi](double points) { return static_cast<long>(points / 72.0 * ppi); };
  for (long y = pixel(patch.top) + 2; y < pixel(patch.top + patch.side) - 2; ++y) {
    for (long x = pixel(patch.left) + 2; x < pixel(patch.left + patch.side) - 2; ++x) {
      const auto r = static_cast<std::size_t>(y);
      const auto c = static_cast<std::size_t>(x);
      if (r >= plane.size() || c >= plane[r].size()) return "outside the plate";
      if (std::abs(plane[r][c] - ink) > tolerance) {
        return "row " + std::to_string(y) + " column " + std::to_string(x) + ": " +
               std::to_string(plane[r][c]);
      }
    }
  }
  return "";
}

// A page of 100, 40 and 0 % patches of "Gold 871" over a flat panel that
// also holds the gold at 30 %: its plate holds 255, 102 and 0 in the
// patches (the page knocks out the panel's gold) and the panel's gold in
// the page's blank area, at a coarse and a fine resolution, as Ghostscript
// prints the page; the other plates keep the panel, under the patches too;
// the ink coverage report counts the patches' full area at 100 and 40 %;
// and the CIP3 previews show the solid as full ink.
TEST_F(PlacedOneInkPageTest, SolidTintAndBlankPrintAsGhostscriptPrintsThem) {
  const std::filesystem::path art = mFolder / "art.job";
  WriteArtJob(art, true, kGold);
  const double pageHeight = kPageHeightMm * kPointsPerMm;
  std::string content;
  for (const Patch& patch : kPatches) {
    char fill[128];
    std::snprintf(fill, sizeof fill, "/CS0 cs %.2f scn %.3f %.3f %.3f %.3f re f\n",
                  patch.percent / 100.0, patch.left, pageHeight - patch.top - patch.side,
                  patch.side, patch.side);
    content += fill;
  }
  const std::filesystem::path page = mFolder / "gold.pdf";
  WriteOneInkPage(page, "Gold#20871", "0 0.3 1 0.2", content);
  const std::filesystem::path placed = mFolder / "placed.job";
  std::filesystem::copy_file(art, placed);
  std::ostringstream log, progress;
  ASSERT_EQ(TivaneHost::RunPlace(placed, page, 0, 0.0, 0.0, log), 0) << log.str();

  const auto panelInk = [](const std::string& name) {  // 40, 60, 20, 70 and 30 % of 255
    return name == "Cyan"      ? 102
           : name == "Magenta" ? 153
           : name == "Yellow"  ? 51
           : name == kGold     ? 77
                               : 179;
  };
  const Patch blank{48, 168, 96, 0, 0};    // below the patches, on the panel
  std::map<std::string, double> inkAt150;  // each plate's ink at 150 ppi, mm2
  int panelGold = -1;                      // the panel's gold byte at 150 ppi
  // 75 ppi is coarser than the page's preview (pooled), 600 finer (the
  // page rendered again).
  for (const int ppi : {75, 150, 600}) {
    SCOPED_TRACE(ppi);
    const std::filesystem::path out = mFolder / ("with-" + std::to_string(ppi));
    ASSERT_EQ(TivaneHost::RunRender(placed, out, ppi, log, progress, false), 0) << log.str();
    const Plates plates = TestSupport::ReadRenderPlates(out);
    ASSERT_EQ(plates.size(), 5u) << log.str();
    ASSERT_EQ(plates.count(kGold), 1u) << log.str();
    const Plane theirs = GhostscriptPlate(mFolder, page, ppi, kGold);
    ASSERT_FALSE(theirs.empty());
    for (const Patch& patch : kPatches) {
      SCOPED_TRACE(patch.percent);
      EXPECT_EQ(Holds(theirs, patch, ppi, patch.ink), "");  // the oracle
      EXPECT_EQ(Holds(plates.at(kGold), patch, ppi, patch.ink), "");
      for (const auto& [name, plate] : plates) {
        if (name != kGold) {
          EXPECT_EQ(Holds(plate, patch, ppi, panelInk(name), 1), "") << name;
        }
      }
    }
    EXPECT_EQ(Holds(theirs, blank, ppi, 0), "");
    EXPECT_EQ(Holds(plates.at(kGold), blank, ppi, panelInk(kGold), 1), "");
    if (ppi != 150) continue;
    for (const auto& [name, plate] : plates) {
      for (const std::vector<int>& row : plate) {
        for (const int ink : row) inkAt150[name] += ink / 255.0 * std::pow(25.4 / ppi, 2.0);
      }
    }
    const auto centre = static_cast<std::size_t>((blank.top + blank.side / 2) / 72.0 * ppi);
    panelGold = plates.at(kGold).at(centre).at(centre);
  }

  // The report at 150 ppi counts what the plates at 150 ppi hold, each ink
  // in the same measure (the report shares the box's area among whole
  // pixels); the other inks are as without the page; and the page adds
  // 255 + 102 + 0 over a patch's area less the panel's gold under the
  // three (a solid of 254 would add 4.5 mm2 less).
  const std::map<std::string, double> without = TestSupport::ReadInkCoverage(art, 150);
  const std::map<std::string, double> with = TestSupport::ReadInkCoverage(placed, 150);
  ASSERT_EQ(with.size(), without.size());
  ASSERT_EQ(with.count("Cyan"), 1u);
  ASSERT_GT(inkAt150["Cyan"], 0.0);
  const double measure = with.at("Cyan") / inkAt150["Cyan"];
  const double patchArea = std::pow(96.0 / kPointsPerMm, 2.0);
  for (const auto& [name, area] : without) {
    SCOPED_TRACE(name);
    ASSERT_EQ(with.count(name), 1u);
    if (name != kGold) {
      EXPECT_NEAR(with.at(name), area, 0.001 * area);
      continue;
    }
    EXPECT_NEAR(with.at(name), inkAt150[name] * measure, 0.001 * with.at(name));
    EXPECT_NEAR(with.at(name) - area, patchArea * (357 - 3 * panelGold) / 255.0 * measure, 0.5);
  }

  // The CIP3 previews: the solid is full ink (a preview byte of 0) over the
  // patch's area, and every other ink's zones are as without the page.
  ASSERT_EQ(TivaneHost::RunCip3(art, mFolder / "without.ppf", 50.8, 1, false, log), 0) << log.str();
  ASSERT_EQ(TivaneHost::RunCip3(placed, mFolder / "with.ppf", 50.8, 1, false, log), 0) << log.str();
  const std::map<std::string, std::string> cip3Without = Cip3Previews(mFolder / "without.ppf");
  const std::map<std::string, std::string> cip3With = Cip3Previews(mFolder / "with.ppf");
  ASSERT_EQ(cip3With.size(), 5u);
  ASSERT_EQ(cip3With.count(kGold), 1u);
  for (const auto& [name, bytes] : cip3Without) {
    if (name == kGold) continue;
    SCOPED_TRACE(name);
    ASSERT_EQ(cip3With.count(name), 1u);
    EXPECT_EQ(cip3With.at(name), bytes);
  }
  const std::string& gold = cip3With.at(kGold);
  const long solid = std::count(gold.begin(), gold.end(), '\0');
  const double solidPixels = std::pow(96.0 / 72.0 * 50.8, 2.0);  // 67.7 pixels a side
  EXPECT_GT(solid, std::lround(std::pow(96.0 / 72.0 * 50.8 - 2, 2.0)));
  EXPECT_LE(solid, std::lround(solidPixels + 1));
}

}  // namespace PlacedOneInkPage
