// The sample host's info table: what a person reads for PostScript, EPS,
// PDF and raster files, and for missing, damaged and unknown files.

#include "tools/host_fileinfo.h"

#include "tests/fileinfo/fileinfo_test_util.h"
#include "tests/support/test_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the tool on a fixture and returns the printed table. A wrong status is a non-fatal failure,
// so the caller still gets the text and can check its rows.
std::string Info(const std::string& name, int expected) {
  std::ostringstream out;
  EXPECT_EQ(RunFileInfo((std::filesystem::path(TestSupport::TestDataDir()) / name).string(), out),
            expected);
  return out.str();
}

TEST(HostFileInfo, PrintsTheRecordAsATable) {
  const std::string table = Info("header.ps", 0);
  // Labels are padded to 16 columns and the rows include their line ends, so a changed width or
  // extra text after a value fails the search. The two units must agree: 8.5 in x 25.4 is 215.90
  // mm and 11 in x 25.4 is 279.40 mm.
  for (const char* row : {"Format          PostScript (6)\n", "Colour space    separations\n",
                          "Size            8.500 x 11.000 in   215.90 x 279.40 mm\n",
                          "Pages           2\n", "Boxes (page 1)  MediaBox 209.90 x 297.04 mm\n",
                          "Separations     5 (a name occurred more than once) (separated file)\n",
                          "Fonts           Helvetica (embedding unknown), Times-Roman (embedding unknown), "
                          "Courier (embedding unknown), Helvetica-Bold (embedding unknown)\n",
                          "Author          Jane Roe\n", "File size       730 bytes\n"}) {
    EXPECT_NE(table.find(row), std::string::npos) << row << "\nin\n" << table;
  }
  // Separations in order, with their kinds.
  const size_t cyan = table.find("Cyan                     process");
  const size_t spot = table.find("PANTONE 185 C            spot       C0 M50 Y100 K0");
  const size_t named = table.find("Spot)Two                 no colour");
  // The three finds must succeed before the order is compared: npos is the largest size_t, so a
  // missing spot row would otherwise pass as lying after cyan.
  ASSERT_NE(cyan, std::string::npos) << table;
  ASSERT_NE(spot, std::string::npos) << table;
  ASSERT_NE(named, std::string::npos) << table;
  EXPECT_LT(cyan, spot);
  EXPECT_LT(spot, named);
}

// Does the same as Info for bytes made in the test. The scratch file exists only during this call,
// so the returned text is all that is left of the run.
std::string InfoOfScratch(const std::string& bytes, const std::string& name, int expected) {
  FileInfoTest::ScratchFile file(bytes, name);
  std::ostringstream out;
  EXPECT_EQ(RunFileInfo(file.Path().string(), out), expected);
  return out.str();
}

// Looks for each row anywhere in the table, so the order of rows is not checked. Failures are
// non-fatal, and one run reports every missing row together with the whole table.
void ExpectRows(const std::string& table, const std::vector<std::string>& rows) {
  for (const auto& row : rows) EXPECT_NE(table.find(row), std::string::npos) << row << "\nin\n" << table;
}

// Per page its inks, the first page's boxes, fonts with their embedding; no
// duplicate-name note for a PDF whose pages meet an ink again.
TEST(HostFileInfo, PdfPagesWithTheirInksAndFontsWithTheirEmbedding) {
  const std::string table = Info("pdf/inks7.pdf", 0);
  // Four of the seven pages stand for the rest. A page without inks prints "-" rather than an
  // empty list, and the line end right after "Separations     6" leaves no room for a note.
  ExpectRows(table, {"Pages           7\n", "  page 1        size of the file; inks: Cyan\n",
                     "  page 2        size of the file; inks: Magenta, PANTONE 185 C\n",
                     "  page 3        size of the file; inks: -\n",
                     "  page 7        size of the file; inks: Cyan, PANTONE 185 C\n",
                     "Boxes (page 1)  MediaBox 50.80 x 25.40 mm\n", "Separations     6\n",
                     "Fonts           ZYYVRT+NimbusSans-Regular (embedded), "
                     "Times-Roman (not embedded)\n"});
  EXPECT_EQ(table.find("occurred more than once"), std::string::npos) << table;
  EXPECT_EQ(table.find("Pixels"), std::string::npos) << table;
  // Dates with two-digit fields.
  EXPECT_TRUE(testing::Matches(testing::ContainsRegex(
      "Modified        [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\n"))(table))
      << table;
}

// A file without its cross-reference table (qpdf rebuilds it): layers with
// their print and view flags, and a spot ink whose alternate colour is 100 %
// magenta shown as a spot ink.
TEST(HostFileInfo, LayersAndASpotInkOfOneProcessColour) {
  // Artwork has no usage entry and so shows the defaults, on for both. Die line switches only
  // printing off, so its view flag must stay on. The stream length of 27 counts the 26 characters
  // of the drawing operators and their line end; change both together.
  const std::string pdf =
      "%PDF-1.5\n"
      "1 0 obj << /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [4 0 R 5 0 R] "
      "/D << /Order [4 0 R 5 0 R] >> >> >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 6 0 R "
      "/Resources << /ColorSpace << /CS0 [/Separation /Gold /DeviceCMYK << /FunctionType 2 "
      "/Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>] >> >> >> endobj\n"
      "4 0 obj << /Type /OCG /Name (Artwork) >> endobj\n"
      "5 0 obj << /Type /OCG /Name (Die line) /Usage << /Print << /PrintState /OFF >> >> >> "
      "endobj\n"
      "6 0 obj << /Length 27 >> stream\n/CS0 cs 1 scn 0 0 9 9 re f\nendstream endobj\n"
      "trailer << /Root 1 0 R >>\n%%EOF\n";
  const std::string table = InfoOfScratch(pdf, "layers.pdf", 0);
  ExpectRows(table, {"Format          PDF (3)\n", "  page 1        size of the file; inks: Gold\n",
                     "Layer           Artwork (print on, view on)\n",
                     "Layer           Die line (print off, view on)\n"});
  // The values come from /C1 [0 1 0 0], the alternate colour at full tint: 1 becomes M100.
  EXPECT_NE(table.find("Gold                     spot       C0 M100 Y0 K0"), std::string::npos)
      << table;
}

// The pixel size and both resolutions of a raster file.
TEST(HostFileInfo, RasterFilesShowTheirPixels) {
  const std::string table = Info("res96x48.tif", 0);
  // Each side uses its own resolution: 8 pixels at 96 ppi are 0.083 in, and 6 pixels at 48 ppi are
  // 0.125 in. Mixing up the two resolutions would give 0.167 x 0.063 in.
  ExpectRows(table, {"Format          TIFF (2)\n", "Pixels          8 x 6\n",
                     "Resolution      96 x 48 ppi\n",
                     "Size            0.083 x 0.125 in   2.12 x 3.17 mm\n"});
}

// Missing, damaged and unknown files: a non-zero status and the reason.
TEST(HostFileInfo, MissingDamagedAndUnknownFiles) {
  std::ostringstream missing;
  EXPECT_EQ(RunFileInfo("/nonexistent/file.pdf", missing), 1);
  EXPECT_NE(missing.str().find("Error           the file does not exist\n"), std::string::npos)
      << missing.str();
  // The two reasons must stay distinct: a file that does not exist is not also reported as an
  // unknown format.
  EXPECT_EQ(missing.str().find("not recognised"), std::string::npos) << missing.str();
  struct Damaged {
    const char* name;
    std::string bytes;
    const char* format;
  };
  // Each entry starts with the signature of its format and then breaks off or turns to nonsense.
  // The TIFF bytes need the explicit length of 10, since a plain literal would end at the first
  // zero byte; they point to a directory at offset 8 that claims 0xFFFF entries where the file
  // ends.
  const Damaged damaged[] = {
      {"broken.pdf", "%PDF-1.4\nnothing else", "PDF (3)"},
      {"broken.tif", std::string("II*\0\x08\0\0\0\xFF\xFF", 10), "TIFF (2)"},
      {"broken.jpg", "\xFF\xD8\xFF\xE0 not a header", "JPEG (4)"},
      {"broken.psd", "8BPS short", "Photoshop document (7)"},
  };
  for (const Damaged& d : damaged) {
    const std::string table = InfoOfScratch(d.bytes, d.name, 1);
    // The format row is expected even though the status is 1: recognising the signature and
    // reading the contents are separate results.
    EXPECT_NE(table.find(std::string("Format          ") + d.format), std::string::npos) << table;
    EXPECT_NE(table.find("Error           damaged or unreadable"), std::string::npos) << table;
  }
}

TEST(HostFileInfo, EpsAndUnknownFiles) {
  const std::string eps = Info("dos_header.eps", 0);
  EXPECT_NE(eps.find("Format          EPS (5)\n"), std::string::npos) << eps;
  EXPECT_NE(eps.find("2.000 x 1.000 in"), std::string::npos) << eps;
  // This file exists but has no known format, so it shares status 1 with the missing file and
  // differs from it in the reason.
  const std::string unknown = Info("README.md", 1);
  EXPECT_NE(unknown.find("not recognised"), std::string::npos) << unknown;
}

}  // namespace
