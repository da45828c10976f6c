#include <kernel/job/file_selector.h>

#include <utility>

std::shared_ptr<FileSelector> FileSelector::msInstance;

FileSelector::~FileSelector() = default;

FileSelector& FileSelector::Instance() {
  if (!msInstance) msInstance = std::make_shared<FileSelector>();
  return *msInstance;
}

void FileSelector::SetFileSelector(std::shared_ptr<FileSelector> selector) {
  msInstance = std::move(selector);
}

int FileSelector::BrowseForFile(const std::string& /*name*/, QorSys::fil& /*file*/,
                                int* /*fileType*/, int /*flags*/) {
  return -1;
}

int FileSelector::BrowseForPicture(jobstr* /*job*/, const std::string& /*name*/,
                                   QorSys::filref& /*chosen*/) {
  return -1;
}

int FileSelector::BrowseForStructuralDesignFile(const std::string& /*name*/,
                                                QorSys::FileSpec& /*chosen*/, bool /*flag*/) {
  return -1;
}

int FileSelector::BrowseFileForSave(QorSys::FileSpec& /*chosen*/, const std::string& /*title*/,
                                    const std::string& /*name*/) {
  return -1;
}
