// Page-aware additions used by the extractors: each adds the item to the file
// record's list and, when `page` is below the page count, to that page's list.
#pragma once

#include <fileinfo/file_info.h>

#include <cstdint>
#include <vector>

namespace QorSys::FileInfoPages {

void AddForPage(QorFileInfo& info, uint32_t page, const QorFileInfoPicture& picture);
void AddForPage(QorFileInfo& info, uint32_t page, const QorFileInfoFont& font);
void AddForPage(QorFileInfo& info, uint32_t page, const QorFileInfoText& text);
void AddForPage(QorFileInfo& info, uint32_t page, const QorFileInfoBarcode& barcode);
void AddForPage(QorFileInfo& info, uint32_t page, const QorFileInfoKey& key);
void AddForPage(QorFileInfo& info, uint32_t page, const QorFileInfoBox& box);
void AddForPage(QorFileInfo& info, uint32_t page, const QorFileInfoLayer& layer);
void AddForPage(QorFileInfo& info, uint32_t page, const QorFileInfoSeparation& separation);
// Replaces the separation list of the file and of page `page`.
void SetSeparationsForPage(QorFileInfo& info, uint32_t page,
                           const std::vector<QorFileInfoSeparation>& separations);
// Grows the page list to at least page + 1 pages.
void EnsurePage(QorFileInfo& info, uint32_t page);

}  // namespace QorSys::FileInfoPages
