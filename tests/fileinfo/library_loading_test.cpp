// What a process that reads file information loads. The PDF renderer
// (poppler and the libraries under it) comes in only when a PDF preview is
// asked for; reading a TIFF, a JPEG or a PDF without its preview leaves it
// out, and a PDF preview still comes out as before.

#include <fileinfo/extractor.h>
#include <fileinfo/file_info.h>
#include <imagelib/image.h>
#include <syslib/file_spec.h>
#include <tests/support/test_paths.h>

#include <gtest/gtest.h>
#include <link.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using QorSys::QorFileInfo;

bool Loaded(const std::string& part) {
  struct Search {
    const std::string* part;
    bool found;
  } search{&part, false};
  dl_iterate_phdr(
      [](dl_phdr_info* object, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (object->dlpi_name != nullptr &&
            std::string(object->dlpi_name).find(*s->part) != std::string::npos) {
          s->found = true;
        }
        return 0;
      },
      &search);
  return search.found;
}

std::unique_ptr<QorFileInfo> Extract(const std::string& name, unsigned long flags) {
  QorSys::QorFileInfoExtractor dispatcher(
      QorSys::FileSpec(std::filesystem::path(TestSupport::TestDataDir()) / name), nullptr);
  return std::unique_ptr<QorFileInfo>(dispatcher.ExtractFileInfo(flags));
}

TEST(FileInfoLoading, TheRendererComesInWithTheFirstPdfPreviewOnly) {
  ASSERT_FALSE(Loaded("libpoppler"));
  ASSERT_FALSE(Loaded("fileinfo_pdfpreview"));
  for (const char* name : {"preview.tif", "multi_ink.tif", "gray150.jpg", "pdf/mie-format.pdf"}) {
    SCOPED_TRACE(name);
    // Everything but the preview.
    auto info = Extract(name, 0x7FFF & ~QorFileInfo::kInfoPreview);
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(Loaded("libpoppler"));
    EXPECT_FALSE(Loaded("fileinfo_pdfpreview"));
  }
  auto info = Extract("pdf/mie-format.pdf", QorFileInfo::kInfoPreview | QorFileInfo::kInfoSizes);
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->GetPreview(), nullptr);
  EXPECT_GT(info->GetPreview()->GetWidth(), 0u);
  EXPECT_TRUE(Loaded("fileinfo_pdfpreview"));
  EXPECT_TRUE(Loaded("libpoppler"));
}

}  // namespace
