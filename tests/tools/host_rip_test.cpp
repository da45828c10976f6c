// `tivane_host rip`: the sample job ripped by the scan-line ripper agrees
// with the render engine's mean ink per separation, and the same job placed
// 1:1 into an empty job rips to the same pixels through the placed-job-file
// rip.
#include "tools/host_rip.h"
#include "tools/host_jobs.h"
#include "tools/host_render.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>

#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <filesystem>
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
  std::vector<uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) break;
    ink.insert(ink.end(), row.begin(), row.begin() + width);
  }
  TIFFClose(tiff);
  return ink;
}

double MeanInk(const std::vector<uint8_t>& ink) {
  double sum = 0;
  for (uint8_t v : ink) sum += v;
  return ink.empty() ? -1 : 100.0 * sum / (255.0 * static_cast<double>(ink.size()));
}

class HostRipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    QorGen::SetMessageSink(&mMessages);
    mFolder = std::filesystem::temp_directory_path() / ("tivane_rip_" + std::to_string(::getpid()));
    std::filesystem::remove_all(mFolder);
    std::filesystem::create_directories(mFolder);
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(nullptr);
    std::filesystem::remove_all(mFolder);
  }
  QorGen::RecordingMessageSink mMessages;
  std::filesystem::path mFolder;
};

TEST_F(HostRipTest, RipAgreesWithTheRenderAndThroughAPlacedJob) {
  const std::filesystem::path j = mFolder / "J.job";
  std::ostringstream log;
  TivaneHost::SampleJobOptions options;
  options.paths = 60;
  options.separations = 4;
  ASSERT_EQ(TivaneHost::RunMakeSample(j, options, log), 0) << log.str();
  TivaneHost::RipRequest request;
  request.resolution = 36;
  ASSERT_EQ(TivaneHost::RunRip(j, mFolder / "rip", request, log), 0) << log.str();
  std::ostringstream quiet;
  ASSERT_EQ(TivaneHost::RunRender(j, mFolder / "render", 36, log, quiet, false), 0) << log.str();
  const char* names[] = {"01-Cyan.tif", "02-Magenta.tif", "03-Yellow.tif", "04-Black.tif"};
  std::vector<std::vector<uint8_t>> direct;
  for (const char* name : names) {
    direct.push_back(ReadInk(mFolder / "rip" / name));
    const double ripped = MeanInk(direct.back());
    const double rendered = MeanInk(ReadInk(mFolder / "render" / name));
    EXPECT_GT(ripped, 1.0) << name;
    EXPECT_NEAR(ripped, rendered, 0.25) << name;
  }

  // An empty job of the same page with J placed 1:1 at the border's corner.
  const std::filesystem::path h = mFolder / "H.job";
  options.paths = 0;
  ASSERT_EQ(TivaneHost::RunMakeSample(h, options, log), 0) << log.str();
  {
    jobstr* job = jobnew(false);
    ASSERT_EQ(TivaneHost::OpenJobFile(job, h), 0);
    jobsetcur(job);
    QorSys::filref ref;
    ref.SetPath(j.string());
    QorSys::fil file;
    ASSERT_EQ(QorSys::filope(&file, nullptr, ref), 0);
    const int picture = picget(job, &file, false, 0, -1, false);
    file.Close();
    ASSERT_GE(picture, kJobPictureBase);
    QorSys::tn_rectangle<int> border{};
    borrec(job, border);
    const int frame[6] = {border.top,  border.left, border.top + 10000,
                          border.left, border.top,  border.left + 10000};
    const uint16_t paint = painewepsf(job, 0, static_cast<uint16_t>(picture), frame, 0, kOpaque,
                                      Normal, kNoSoftMask, 0xFFFE, 0);
    QorDB::Path* box = QorDB::rec2pat(border);
    box->setPaint(paint, false);
    QorDB::List* layer = jobGetSpahan(job)->asList()->getTail()->asList();
    QorDB::objins(layer, box);
    ASSERT_EQ(TivaneHost::SaveJobFile(job, h, 0), 0);
    jobClose(job);
  }
  ASSERT_EQ(TivaneHost::RunRip(h, mFolder / "placed", request, log), 0) << log.str();
  for (std::size_t i = 0; i < 4; ++i) {
    const std::vector<uint8_t> placed = ReadInk(mFolder / "placed" / names[i]);
    ASSERT_EQ(placed.size(), direct[i].size()) << names[i];
    std::size_t differing = 0;
    for (std::size_t k = 0; k < placed.size(); ++k) differing += placed[k] != direct[i][k];
    EXPECT_LE(differing, placed.size() / 100) << names[i] << "\n" << log.str();
  }
}

}  // namespace
