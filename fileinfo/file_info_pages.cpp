/*
 * Keeps the file-level lists of a record in step with the lists of its pages. The AddForPage
 * overloads hand their item to one template with the matching pair of adders, so the page range
 * rule stands in one place. Adding does not create pages: EnsurePage has to run first for an item
 * to reach a new page.
 */
#include "fileinfo/file_info_pages_p.h"

#include <cstdint>

namespace QorSys::FileInfoPages {

namespace {

// The file list takes the item whether or not the page exists. With 3 pages, an item for page 2
// lands in both lists, one for page 3 in the file's alone.
template <class T, class FileAdd, class PageAdd>
void AddBoth(QorFileInfo& info, uint32_t page, const T& item, FileAdd fileAdd, PageAdd pageAdd) {
  (info.*fileAdd)(item);
  if (page < info.GetPageCount()) (info.GetPageInfo(page).*pageAdd)(item);
}

}  // namespace

void AddForPage(QorFileInfo& info, uint32_t page, const QorFileInfoPicture& picture) {
  AddBoth(info, page, picture, &QorFileInfo::AddPicture, &QorFilePageInfo::AddPicture);
}

void AddForPage(QorFileInfo& info, uint32_t page, const QorFileInfoFont& font) {
  AddBoth(info, page, font, &QorFileInfo::AddFont, &QorFilePageInfo::AddFont);
}

void AddForPage(QorFileInfo& info, uint32_t page, const QorFileInfoText& text) {
  AddBoth(info, page, text, &QorFileInfo::AddText, &QorFilePageInfo::AddText);
}

void AddForPage(QorFileInfo& info, uint32_t page, const QorFileInfoBarcode& barcode) {
  AddBoth(info, page, barcode, &QorFileInfo::AddBarcode, &QorFilePageInfo::AddBarcode);
}

void AddForPage(QorFileInfo& info, uint32_t page, const QorFileInfoKey& key) {
  AddBoth(info, page, key, &QorFileInfo::AddKey, &QorFilePageInfo::AddKey);
}

void AddForPage(QorFileInfo& info, uint32_t page, const QorFileInfoBox& box) {
  AddBoth(info, page, box, &QorFileInfo::AddBox, &QorFilePageInfo::AddBox);
}

void AddForPage(QorFileInfo& info, uint32_t page, const QorFileInfoLayer& layer) {
  AddBoth(info, page, layer, &QorFileInfo::AddLayer, &QorFilePageInfo::AddLayer);
}

void AddForPage(QorFileInfo& info, uint32_t page, const QorFileInfoSeparation& separation) {
  AddBoth(info, page, separation, &QorFileInfo::AddSeparation, &QorFilePageInfo::AddSeparation);
}

// The last call decides the file's list, whichever page it was made for.
void SetSeparationsForPage(QorFileInfo& info, uint32_t page,
                           const std::vector<QorFileInfoSeparation>& separations) {
  info.SetSeparations(separations);
  if (page < info.GetPageCount()) info.GetPageInfo(page).SetSeparations(separations);
}

// Existing pages are never cut: with 2 pages, page 4 sets the count to 5 and page 1 changes
// nothing. For UINT32_MAX, page + 1 would wrap to 0.
void EnsurePage(QorFileInfo& info, uint32_t page) {
  // The last index has no page count above it; it is left alone.
  if (page >= info.GetPageCount() && page < UINT32_MAX) info.SetPageCount(page + 1);
}

}  // namespace QorSys::FileInfoPages
