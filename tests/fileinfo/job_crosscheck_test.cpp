// What the kernel's job-file writer stores, the job-file extractor reads:
// header sizes, resolution and the page boxes of block 19.
#include <fileinfo/extractor.h>
#include <fileinfo/file_info.h>

#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/edit/boxes.h>
#include <objectdb/units.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using QorSys::QorFileInfo;
using QorSys::QorFileInfoBox;
using TestJobFile::JobFixture;

class JobCrossCheck : public JobFixture {};

TEST_F(JobCrossCheck, WrittenJobReadsBack) {
  const int ppi = QorDB::getppi();
  borset(mJob, 2 * ppi, 3 * ppi);  // 3 × 2 inches
  const int top = bortop(mJob);
  const int left = borlef(mJob);
  // A bleed box of 2.5 × 1.5 inches and a trim box of 2 × 1 inches.
  const QorSys::tn_rectangle<int> bleed{top + ppi / 4, left + ppi / 4, top + ppi * 7 / 4,
                                        left + ppi * 11 / 4};
  const QorSys::tn_rectangle<int> trim{top + ppi / 2, left + ppi / 2, top + ppi * 3 / 2,
                                       left + ppi * 5 / 2};
  setbox(mJob, 2, bleed, true, true, true);
  setbox(mJob, 4, trim, true, true, true);
  SaveTivaneFileOptions options;
  ASSERT_EQ(TestJobFile::WriteJob(mJob, Path("cross.job"), options), 0);

  QorSys::QorFileInfoExtractorTivane extractor(QorSys::FileSpec(Path("cross.job")), nullptr);
  std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(0x844));
  ASSERT_NE(info, nullptr);
  float width = 0.0f;
  float height = 0.0f;
  ASSERT_TRUE(info->GetSizes(width, height, QorSys::kFileSizeInches));
  // The writer saves with the trim box as the border.
  EXPECT_FLOAT_EQ(width, 2.0f);
  EXPECT_FLOAT_EQ(height, 1.0f);
  uint32_t h = 0;
  uint32_t v = 0;
  info->GetResolutions(h, v);
  EXPECT_EQ(h, static_cast<uint32_t>(ppi));

  const QorFileInfoBox* bleedBox = info->GetBox(QorFileInfoBox::kBleedBox);
  ASSERT_NE(bleedBox, nullptr);
  EXPECT_NEAR(bleedBox->GetWidth(), 2.5f * 25.4f, 0.01f);
  EXPECT_NEAR(bleedBox->GetHeight(), 1.5f * 25.4f, 0.01f);
  const QorFileInfoBox* trimBox = info->GetBox(QorFileInfoBox::kTrimBox);
  ASSERT_NE(trimBox, nullptr);
  EXPECT_NEAR(trimBox->GetWidth(), 2.0f * 25.4f, 0.01f);
  EXPECT_NEAR(trimBox->GetHeight(), 1.0f * 25.4f, 0.01f);
  EXPECT_TRUE(info->IsInfoTypeAvailable(QorFileInfo::kInfoBoxes));
  EXPECT_EQ(info->GetFileFormat(), QorSys::QorPreviewGeneratorFromAnyFile::kJobFormatTivane);

  // The dispatcher recognises the file as a job file too.
  QorSys::QorFileInfoExtractor dispatcher(QorSys::FileSpec(Path("cross.job")), nullptr);
  info.reset(dispatcher.ExtractFileInfo(0x44));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetFileFormat(), QorSys::QorPreviewGeneratorFromAnyFile::kJobFormatTivane);
}

}  // namespace
