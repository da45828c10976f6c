// `tivane_host rip`: the sample job ripped by the scan-line ripper agrees
// with the render engine's mean ink per separation and with Ghostscript's
// ink_cov device on a PDF twin of its rectangles, and the same job placed
// 1:1 into an empty job rips to the same pixels through the placed-job-file
// rip.
#include "tools/host_rip.h"
#include "tools/host_jobs.h"
#include "tools/host_render.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>
#include <kernel/separation/separation_list.h>

#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include "tests/support/tiny_pdf.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The ink bytes of an 8-bit one-sample TIFF, empty when it cannot be read.
std::vector<uint8_t> ReadInk(const std::filesystem::path& path) {
  std::vector<uint8_t> ink;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return ink;
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  // The library fills a whole scanline, so the buffer takes its size from the file and not from
  // the width.
  std::vector<uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
  for (uint32_t y = 0; y < height; ++y) {
    // A failed row ends the reading but keeps the rows before it, so a damaged plate comes back
    // shorter than width times height.
    if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) break;
    // Just the first `width` bytes are kept, so pixel (x, y) lies at y * width + x, without row
    // padding.
    ink.insert(ink.end(), row.begin(), row.begin() + width);
  }
  TIFFClose(tiff);
  return ink;
}

// The mean as a percentage, 255 being full ink: the bytes 0 and 255 give 50. No pixels give -1,
// which fails the callers' checks for more than 1 % instead of passing as a blank plate.
double MeanInk(const std::vector<uint8_t>& ink) {
  double sum = 0;
  for (uint8_t v : ink) sum += v;
  return ink.empty() ? -1 : 100.0 * sum / (255.0 * static_cast<double>(ink.size()));
}

// A one-page PDF of `width` x `height` points whose content is `content`.
std::string OnePagePdf(double width, double height, const std::string& content) {
  // The references 2 0 R, 3 0 R and 4 0 R follow the order of these strings, so they cannot be
  // reordered on their own.
  return TestSupport::AssemblePdf({
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
          std::to_string(height) + "] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"});
}

// The PDF twin of a job of flat-painted rectangles: each path's box filled
// in DeviceCMYK with its process tints, over a page of the job's border.
std::string PdfTwin(jobstr* job) {
  QorSys::tn_rectangle<int> border{};
  borrec(job, border);
  const double toPoints = 72.0 / QorDB::getppi();
  const double height = (double(border.bottom) - border.top) * toPoints;
  std::ostringstream content;
  int slots[4];
  // Looked up in the order C, M, Y, K, which is the operand order of the `k` operator below.
  for (int c = 0; c < 4; ++c) slots[c] = sepgetcmyk(job, c);
  TivaneHost::VisitJobObjects(job, [&](const QorDB::Object* object, std::size_t) {
    // A layer has a bounding box too, but filling it would cover the page with a shape that the
    // job does not paint.
    if (object->isLayer()) return;
    const QorSys::tn_rectangle<int> box = object->getBoundingBox();
    for (const int slot : slots) {
      const int percent = paisep(job, object->getPaint(), slot);
      // A percentage of 40 is written as 0.4; a value above 100 is no tint and counts as no ink.
      content << (percent > 100 ? 0.0 : percent / 100.0) << ' ';
    }
    // PDF measures y upwards from the bottom of the page, the job downwards from the top. On a
    // page 200 points high, a box from 30 to 50 points below the top gets y = 200 - 50 = 150 and
    // height 20. Fills go out in visiting order, so a later one replaces all four inks of those
    // beneath it.
    content << "k " << (box.left - border.left) * toPoints << ' '
            << height - (box.bottom - border.top) * toPoints << ' '
            << (double(box.right) - box.left) * toPoints << ' '
            << (double(box.bottom) - box.top) * toPoints << " re f\n";
  });
  return OnePagePdf((double(border.right) - border.left) * toPoints, height, content.str());
}

class HostRipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    QorGen::SetMessageSink(&mMessages);
    // The process id keeps test processes that run at the same time out of each other's folders.
    mFolder = std::filesystem::temp_directory_path() / ("tivane_rip_" + std::to_string(::getpid()));
    std::filesystem::remove_all(mFolder);
    std::filesystem::create_directories(mFolder);
  }
  // A failed ASSERT leaves a test before its own jobClose, so jobs still open are closed here. The
  // sink is a member of the fixture and has to be unregistered before it is destroyed.
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(nullptr);
    std::filesystem::remove_all(mFolder);
  }
  // Writes the sample job of 60 flat paths in 4 separations to `j` and rips
  // it at `resolution` into the folder's "rip".
  ::testing::AssertionResult MakeAndRipSample(const std::filesystem::path& j, double resolution,
                                              std::ostringstream& log) {
    TivaneHost::SampleJobOptions options;
    options.paths = 60;
    options.separations = 4;
    if (TivaneHost::RunMakeSample(j, options, log) != 0) {
      return ::testing::AssertionFailure() << log.str();
    }
    // Kept in the fixture so that a later rip in the same test runs at the same resolution.
    mRequest.resolution = resolution;
    if (TivaneHost::RunRip(j, mFolder / "rip", mRequest, log) != 0) {
      return ::testing::AssertionFailure() << log.str();
    }
    return ::testing::AssertionSuccess();
  }
  QorGen::RecordingMessageSink mMessages;
  std::filesystem::path mFolder;
  TivaneHost::RipRequest mRequest;
};

TEST_F(HostRipTest, RipAgreesWithTheRenderAndThroughAPlacedJob) {
  const std::filesystem::path j = mFolder / "J.job";
  std::ostringstream log;
  ASSERT_TRUE(MakeAndRipSample(j, 36, log));
  std::ostringstream quiet;
  ASSERT_EQ(TivaneHost::RunRender(j, mFolder / "render", 36, log, quiet, false), 0) << log.str();
  const char* names[] = {"01-Cyan.tif", "02-Magenta.tif", "03-Yellow.tif", "04-Black.tif"};
  std::vector<std::vector<uint8_t>> direct;
  for (const char* name : names) {
    direct.push_back(ReadInk(mFolder / "rip" / name));
    const double ripped = MeanInk(direct.back());
    const double rendered = MeanInk(ReadInk(mFolder / "render" / name));
    // Without this floor two blank plates would agree with each other and pass.
    EXPECT_GT(ripped, 1.0) << name;
    EXPECT_NEAR(ripped, rendered, 0.25) << name;
  }

  // An empty job of the same page with J placed 1:1 at the border's corner.
  const std::filesystem::path h = mFolder / "H.job";
  TivaneHost::SampleJobOptions empty;
  empty.paths = 0;
  empty.separations = 4;
  ASSERT_EQ(TivaneHost::RunMakeSample(h, empty, log), 0) << log.str();
  {
    // The job is saved and closed within this block, before RunRip opens H from disk.
    jobstr* job = jobnew(false);
    ASSERT_EQ(TivaneHost::OpenJobFile(job, h), 0);
    jobsetcur(job);
    QorSys::filref ref;
    ref.SetPath(j.string());
    QorSys::fil file;
    ASSERT_EQ(QorSys::filope(&file, nullptr, ref), 0);
    const int picture = picget(job, &file, false, 0, -1, false);
    file.Close();
    // Checked before the number is narrowed to 16 bits for the paint.
    ASSERT_GE(picture, kJobPictureBase);
    QorSys::tn_rectangle<int> border{};
    borrec(job, border);
    // Three points as (vertical, horizontal) pairs: the border's corner, 10000 units below it and
    // 10000 units to its right. Equal lengths along both axes keep the picture unturned and
    // undistorted.
    const int frame[6] = {border.top,  border.left, border.top + 10000,
                          border.left, border.top,  border.left + 10000};
    const uint16_t paint = painewepsf(job, 0, static_cast<uint16_t>(picture), frame, 0, kOpaque,
                                      Normal, kNoSoftMask, 0xFFFE, 0);
    // The box covers the whole border, so the placed job can show everywhere the direct rip has
    // ink.
    QorDB::Path* box = QorDB::rec2pat(border);
    box->setPaint(paint, false);
    QorDB::List* layer = jobGetSpahan(job)->asList()->getTail()->asList();
    QorDB::objins(layer, box);
    ASSERT_EQ(TivaneHost::SaveJobFile(job, h, 0), 0);
    jobClose(job);
  }
  ASSERT_EQ(TivaneHost::RunRip(h, mFolder / "placed", mRequest, log), 0) << log.str();
  for (std::size_t i = 0; i < 4; ++i) {
    const std::vector<uint8_t> placed = ReadInk(mFolder / "placed" / names[i]);
    // The loop below indexes both plates with one counter, so a difference in size has to stop the
    // test here.
    ASSERT_EQ(placed.size(), direct[i].size()) << names[i];
    std::size_t differing = 0;
    for (std::size_t k = 0; k < placed.size(); ++k) differing += placed[k] != direct[i][k];
    // Up to one pixel in a hundred may differ: 100 of 10,000.
    EXPECT_LE(differing, placed.size() / 100) << names[i] << "\n" << log.str();
  }
}

TEST_F(HostRipTest, MeanInkAgreesWithGhostscriptOnAPdfTwin) {
  const std::filesystem::path j = mFolder / "J.job";
  std::ostringstream log;
  // At 72 pixels per inch a pixel is one PDF point, matching the -r72 given to Ghostscript below.
  ASSERT_TRUE(MakeAndRipSample(j, 72, log));
  {
    jobstr* job = jobnew(false);
    ASSERT_EQ(TivaneHost::OpenJobFile(job, j), 0);
    // The temporary stream is closed at the end of this statement, so the PDF is complete before
    // Ghostscript reads it.
    std::ofstream(mFolder / "J.pdf", std::ios::binary) << PdfTwin(job);
    jobClose(job);
  }
  // Ghostscript fills every pixel a shape touches unless fill adjustment is
  // off; the ripper fills the pixels whose centres are inside.
  const std::string command =
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ink_cov -r72 -sOutputFile=- "
      "-c '0 0 .setfilladjust2' -f '" +
      (mFolder / "J.pdf").string() + "' 2>&1";
  // The error output is merged into the pipe, so a failure to start or to read the PDF shows in
  // the assertion's message.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_NE(pipe, nullptr);
  double theirs[4] = {-1, -1, -1, -1};
  bool found = false;
  std::string output;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get())) {
    output += line;
    // Lines that do not start with four numbers, such as warnings, are passed over; `found` stays
    // set once one line has matched.
    found |=
        std::sscanf(line, "%lf %lf %lf %lf", &theirs[0], &theirs[1], &theirs[2], &theirs[3]) == 4;
  }
  // Closing the pipe waits for Ghostscript to end.
  pipe.reset();
  ASSERT_TRUE(found) << command << "\n" << output;
  const char* names[] = {"01-Cyan.tif", "02-Magenta.tif", "03-Yellow.tif", "04-Black.tif"};
  for (int c = 0; c < 4; ++c) {
    const double ours = MeanInk(ReadInk(mFolder / "rip" / names[c]));
    EXPECT_GT(theirs[c], 1.0) << names[c];
    // Both sides are percentages of full ink, so the tolerance is a quarter of a percentage point.
    EXPECT_NEAR(ours, theirs[c], 0.25) << names[c];
  }
}

}  // namespace
