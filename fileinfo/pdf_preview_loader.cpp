// Loads the PDF preview module of the PDF extractor on first use (see
// pdf_preview_module_p.h).
#include "fileinfo/pdf_preview_module_p.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <string>

namespace QorSys::PdfPreviewModule {

namespace {

// The module is looked for by the run path of whatever holds this code (the
// library, or a program built with its objects), then beside that file and
// in the lib folder beside its folder (a program in bin/, the libraries in
// lib/).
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
  for (const std::filesystem::path& folder :
       {holder.parent_path(), holder.parent_path().parent_path() / "lib"}) {
    const std::filesystem::path candidate = folder / kModuleName;
    if (void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
  }
  return nullptr;
}

// The entry, loaded once; null when the module cannot be loaded. The module
// stays loaded until the process ends.
Entry LoadEntry() {
  static std::once_flag once;
  static Entry entry = nullptr;
  std::call_once(once, [] {
    if (void* module = OpenModule()) entry = reinterpret_cast<Entry>(dlsym(module, kEntryName));
  });
  return entry;
}

}  // namespace

bool MakePreview(GODocument& document, const Request& request, Result& result) {
  result = Result{};
  const Entry entry = LoadEntry();
  if (entry == nullptr) return false;
  entry(&document, &request, &result);
  return true;
}

}  // namespace QorSys::PdfPreviewModule
