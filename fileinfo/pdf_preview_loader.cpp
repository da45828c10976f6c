// Loads the PDF preview module of the PDF extractor on first use (see
// pdf_preview_module_p.h).
#include "fileinfo/pdf_preview_module_p.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace QorSys::PdfPreviewModule {

namespace {

// The module is looked for by the run path of whatever holds this code (the
// library, or a program built with its objects), then beside that file, in
// its tivane folder (an installation's lib/tivane/) and in the lib folder
// beside its folder (a program in bin/, the libraries in lib/). The run path
// is not asked when the sanitizers' dlopen stands in between.
void* OpenModule() {
  if (void* module = dlopen(kModuleName, RTLD_NOW | RTLD_LOCAL)) return module;
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&OpenModule), &self) == 0 || self.dli_fname == nullptr) {
    return nullptr;
  }
  std::error_code error;
  const std::filesystem::path holder =
      std::filesystem::canonical(std::filesystem::path(self.dli_fname), error);
  if (error) return nullptr;
  for (const std::filesystem::path& folder : {holder.parent_path(), holder.parent_path() / "tivane",
                                              holder.parent_path().parent_path() / "lib"}) {
    const std::filesystem::path candidate = folder / kModuleName;
    if (void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
  }
  return nullptr;
}

// The module, opened once; null when it cannot be loaded. It stays loaded
// until the process ends.
void* LoadModule() {
  static void* const module = OpenModule();
  return module;
}

// An entry of the module, null when the module cannot be loaded.
template <typename EntryType>
EntryType LoadEntry(const char* name) {
  void* module = LoadModule();
  return module ? reinterpret_cast<EntryType>(dlsym(module, name)) : nullptr;
}

}  // namespace

bool MakePreview(GODocument& document, const Request& request, Result& result) {
  result = Result{};
  static const Entry entry = LoadEntry<Entry>(kEntryName);
  if (entry == nullptr) return false;
  entry(&document, &request, &result);
  return true;
}

bool RenderPageBox(GODocument& document, const PageRequest& request, Result& result) {
  result = Result{};
  static const PageEntry entry = LoadEntry<PageEntry>(kPageEntryName);
  if (entry == nullptr) return false;
  entry(&document, &request, &result);
  return true;
}

}  // namespace QorSys::PdfPreviewModule
