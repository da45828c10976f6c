// Names beyond Windows-1252 through the host's outputs, as a user meets
// them: a placed PDF file brings spot inks named in UTF-8 (umlauts,
// Japanese, 99 bytes, the registered sign) into a job; its job ticket names
// them alike everywhere and xmllint validates it; its XMP packet names the
// ink book of the colour guide that lists an ink; a ticket whose text is not
// UTF-8 is not written.
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using HostProcess::RunResult;

// The spot inks of the placed file, as UTF-8.
const char* const kGreen =
    "Gr\xC3\xBCn \xC3\x9Cn\xC3\xAF"
    "code \xE6\x97\xA5\xE6\x9C\xAC";
const char* const kOrange = "Hexachrome\xC2\xAE Orange";
std::string Long99() {
  std::string name(93, 'x');
  return name + "\xE6\x97\xA5\xE6\x9C\xAC";
}

// A PDF name for a UTF-8 text: every byte outside the regular characters
// written as #XX.
std::string PdfName(const std::string& text) {
  std::string name = "/";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= 'a' && byte <= 'z')) {
      name.push_back(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "#%02X", byte);
      name += hex;
    }
  }
  return name;
}

// A one-page PDF that paints a rectangle in each of the spot inks.
void WriteSpotPdf(const fs::path& path, const std::vector<std::string>& inks) {
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "", ""};
  std::string spaces;
  std::string content;
  const int tint = 5;
  objects.push_back("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >>");
  for (std::size_t i = 0; i < inks.size(); ++i) {
    objects.push_back("[/Separation " + PdfName(inks[i]) + " /DeviceCMYK " + std::to_string(tint) +
                      " 0 R]");
    spaces += " /CS" + std::to_string(i) + " " + std::to_string(objects.size()) + " 0 R";
    content +=
        "/CS" + std::to_string(i) + " cs 1 scn " + std::to_string(10 * i) + " 0 10 72 re f\n";
  }
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Resources << /ColorSpace <<" +
               spaces + " >> >> /Contents 4 0 R >>";
  objects[3] =
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(path, std::ios::binary) << out;
}

// The output of a shell command (standard output only) and its exit code.
std::string Command(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    status = -1;
    return output;
  }
  char buffer[4096];
  while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) {
    output.append(buffer, read);
  }
  status = ::pclose(pipe);
  return output;
}

// The values of the attributes that xmllint finds for an XPath expression
// (it prints each as ` Name="value"`), with the five entities it writes
// read back.
std::vector<std::string> AttributeValues(const fs::path& file, const std::string& xpath) {
  int status = 0;
  const std::string printed =
      Command("xmllint --xpath '" + xpath + "' '" + file.string() + "' 2>/dev/null", status);
  std::vector<std::string> values;
  for (std::size_t at = printed.find("=\""); at != std::string::npos;
       at = printed.find("=\"", at)) {
    const std::size_t end = printed.find('"', at + 2);
    if (end == std::string::npos) break;
    values.push_back(printed.substr(at + 2, end - at - 2));
    at = end + 1;
  }
  return values;
}

class HostEncodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mRoot = fs::temp_directory_path() /
            ("tivane_encoding_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(mRoot);
    fs::create_directories(mRoot);
    setenv("FONTCONFIG_FILE", TIVANE_FONTS_CONF, 1);
  }
  void TearDown() override { fs::remove_all(mRoot); }

  RunResult Host(const std::vector<std::string>& args) {
    return HostProcess::RunHost(args, mRoot, mRoot, mRoot / "log.txt", {});
  }
  // A sample job with the spot PDF placed on it.
  fs::path JobWithSpotInks(const std::string& name) {
    const fs::path job = mRoot / name;
    const fs::path pdf = mRoot / "spots.pdf";
    WriteSpotPdf(pdf, {kGreen, Long99(), kOrange});
    const RunResult made = Host({"make-sample", job.string(), "--paths", "2"});
    EXPECT_EQ(made.status, 0) << made.log;
    const RunResult placed = Host({"place", job.string(), pdf.string()});
    EXPECT_EQ(placed.status, 0) << placed.log;
    return job;
  }

  fs::path mRoot;
};

TEST_F(HostEncodingTest, TheTicketNamesEverySeparationAsItsSeparationsListDoes) {
  const fs::path job = JobWithSpotInks("spots.job");
  const fs::path ticket = mRoot / "ticket.xml";
  const RunResult run =
      Host({"ticket", job.string(), ticket.string(), "--distortion", "100", "100"});
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_NE(run.log.find("(valid)"), std::string::npos) << run.log;
  // Neither the host nor libxml2 says anything about encodings.
  for (const char* said : {"UTF-8", "xmlEncode", "message"}) {
    EXPECT_EQ(run.log.find(said), std::string::npos) << run.log;
  }
  int status = 0;
  const std::string lint =
      Command("xmllint --noout --valid '" + ticket.string() + "' 2>&1", status);
  EXPECT_EQ(status, 0) << lint;
  EXPECT_EQ(lint, "");
  const std::vector<std::string> listed = AttributeValues(ticket, "//Separations/Separation/@Name");
  const std::set<std::string> names(listed.begin(), listed.end());
  for (const std::string& ink : {std::string(kGreen), Long99(), std::string(kOrange)}) {
    EXPECT_EQ(names.count(ink), 1U) << ink;
  }
  const std::vector<std::string> named = AttributeValues(ticket, "//Screenings//@Separation");
  ASSERT_FALSE(named.empty());
  for (const std::string& name : named) EXPECT_EQ(names.count(name), 1U) << name;
  for (const std::string& ink : {std::string(kGreen), Long99()}) {
    EXPECT_NE(std::find(named.begin(), named.end(), ink), named.end()) << ink;
  }
}

// A job file whose name is not UTF-8 (Latin-1 bytes, as a file system may
// hold them) names the job's screenings by it: the ticket cannot carry it,
// so it is not written and the host fails saying why.
TEST_F(HostEncodingTest, ATicketWhoseTextIsNotUtf8IsNotWritten) {
  const fs::path job = JobWithSpotInks("spots.job");
  const fs::path latin = mRoot / "caf\xE9.job";
  fs::copy_file(job, latin);
  const fs::path ticket = mRoot / "latin.xml";
  const RunResult run =
      Host({"ticket", latin.string(), ticket.string(), "--distortion", "100", "100"});
  EXPECT_EQ(run.status, 1) << run.log;
  EXPECT_NE(run.log.find("cannot be written: attribute Name of element JobScreenings"),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("is not written"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("(valid)"), std::string::npos) << run.log;
  EXPECT_FALSE(fs::exists(ticket));
}

// The colour guides of the installation (a resource folder named by
// TIVANE_RESOURCES) list "Hexachrome\u00AE Orange": the packet names that
// guide's book for the job's ink of that name, and none for the others.
TEST_F(HostEncodingTest, TheXmpPacketNamesTheInkBookOfTheColourGuide) {
  const fs::path job = JobWithSpotInks("spots.job");
  const fs::path resources = mRoot / "resources";
  fs::create_directories(resources / "ColorGuides");
  std::ofstream(resources / "InkBookMapping", std::ios::binary) << "hexachrome.txt\thexachrome\n";
  std::ofstream(resources / "ColorGuides" / "hexachrome.txt", std::ios::binary)
      << "TIVANE INK TABLE FILE V1.0\nNAME\tGuide\n#COLORS\t1\nHEIGHT\t1\nCMYK\n\n"
      << kOrange << "\t15\t0\t0\t50\t100\t0\n";
  const fs::path packet = mRoot / "spots.xmp";
  setenv("TIVANE_RESOURCES", resources.c_str(), 1);
  const RunResult run = Host({"xmp", job.string(), packet.string()});
  unsetenv("TIVANE_RESOURCES");
  ASSERT_EQ(run.status, 0) << run.log;
  int status = 0;
  const std::string books = Command(
      "xmllint --xpath \"//*[local-name()='inkBook']/text()\" '" + packet.string() + "' 2>&1",
      status);
  const std::string inkNames = Command(
      "xmllint --xpath \"//*[local-name()='inkBook']/../"
      "*[local-name()='name']/text()\" '" +
          packet.string() + "' 2>&1",
      status);
  // The books and names in the order of the inks.
  std::vector<std::string> bookList, nameList;
  std::istringstream bookLines(books), nameLines(inkNames);
  for (std::string line; std::getline(bookLines, line);) bookList.push_back(line);
  for (std::string line; std::getline(nameLines, line);) nameList.push_back(line);
  ASSERT_EQ(bookList.size(), nameList.size()) << books << inkNames;
  int hexachrome = 0;
  for (std::size_t i = 0; i < nameList.size(); ++i) {
    if (nameList[i].find("Orange") != std::string::npos) {
      EXPECT_EQ(bookList[i], "hexachrome") << nameList[i];
      ++hexachrome;
    } else if (nameList[i] == kGreen) {
      EXPECT_EQ(bookList[i], "none");
    }
  }
  EXPECT_EQ(hexachrome, 1) << inkNames;
}

}  // namespace
