#include "tools/host_colour.h"

#include <kernel/job/file_selector.h>
#include <kernel/job/jobstr.h>
#include <kernel/separation/cm_converter.h>
#include <kernel/separation/color_books.h>
#include <kernel/separation/color_sync.h>
#include <kernel/separation/ink_book_controller.h>

#include <sysio/fil.h>
#include <syslib/text.h>

#include "tools/host_jobs.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace TivaneHost {

int RunConvertColours(const std::filesystem::path& in, const std::filesystem::path& out,
                      const ConvertColoursOptions& options, std::ostream& log) {
  jobstr* job = jobnew(false);
  if (!job) return 1;
  int result = OpenJobFile(job, in);
  if (result != 0) {
    log << "cannot open " << in << " (" << result << ")\n";
    jobClose(job);
    return 1;
  }
  colsyngui& settings = colsyngui::instance();
  QorSys::filref from;
  QorSys::filref to;
  QorSys::filrefnew(&from, options.from.string().c_str());
  QorSys::filrefnew(&to, options.to.string().c_str());
  settings.mManager.GetProfileWithIdentifier(TivaneCore::kProfileWorkingSpace)->SetFileRef(from);
  settings.mManager.GetProfileWithIdentifier(TivaneCore::kProfileTarget)->SetFileRef(to);
  settings.mManager.GetProfileWithIdentifier(TivaneCore::kProfileTarget)->SetRenderingIntent(1);
  settings.mConversionModes = {0, 0, 0, 0};
  settings.mFoldSpotInks = options.foldSpots ? 1 : 0;
  CM::Converter::Settings converterSettings;
  if (!settings.convGetSettings(converterSettings, job) || !converterSettings.link) {
    log << "no CMYK link from " << options.from << " to " << options.to << "\n";
    jobClose(job);
    return 1;
  }
  // Converted pictures are written beside OUT.
  FileSelector& selector = FileSelector::Instance();
  selector.startNewActivity(job);
  selector.setFolderName(out.has_parent_path() ? out.parent_path().string() : std::string("."));
  selector.setBaseFileName(out.stem().string() + "_CM.tif");
  {
    CM::Converter converter(job, converterSettings, 0);
    CM::ConverterState state(job, false);
    converter.GetImpl().ConvertObjects(job, state);
    state.GetInserter().Finish();
    log << "pictures converted: " << state.ConvertedPictures().size() + state.ConvertedMaps().size()
        << "\n";
  }
  selector.resetFileSelector();
  selector.setFolderName("");
  result = SaveJobFile(job, out, 0);
  log << "converted " << in << " to " << out << " (" << result << ")\n";
  jobClose(job);
  return result == 0 ? 0 : 1;
}

namespace {

// The ink books of a colour-library root: each book with its inks, their
// PostScript names, display colours and CMYK.
int PrintInkBooks(const std::filesystem::path& root, std::ostream& log) {
  TivaneLib::YelkInkBookController& books = TivaneLib::YelkInkBookController::Instance();
  if (books.InitializeCMS(root.string()) != 0) {
    log << "cannot start the colour library on " << root << "\n";
    return 1;
  }
  books.ToggleInkBooksLoaded(true);
  for (const std::string& book : books.GetCompleteInkBookList()) {
    if (book.empty()) continue;
    log << "ink book \"" << book << "\" (" << QorSys::Uni16ToUTF8String(books.GetGUIInkBookName(book))
        << ", " << books.GetInkTypeForInkBook(book) << ")\n";
    const std::vector<std::string>* inks = books.GetInkNameList(book);
    for (const std::string& ink : inks ? *inks : std::vector<std::string>()) {
      const std::string name = books.GetPSInkName(ink, book);
      log << "  ink " << ink << " as \"" << name << "\"";
      uint8_t r = 0, g = 0, b = 0;
      if (books.GetRGB(name, book, r, g, b)) log << ", RGB " << int{r} << "/" << int{g} << "/" << int{b};
      uint8_t c = 0, m = 0, y = 0, k = 0;
      if (books.GetCMYK(name, book, c, m, y, k)) {
        log << ", CMYK " << int{c} << "/" << int{m} << "/" << int{y} << "/" << int{k};
      }
      if (books.GetInkType(ink, book) == TivaneLib::YelkInkBookController::kOpaqueInk) {
        log << ", opaque";
      }
      log << "\n";
    }
  }
  books.ToggleInkBooksLoaded(false);
  books.FinalizeCMS();
  return 0;
}

}  // namespace

int RunColourBook(const std::filesystem::path& file, std::ostream& log) {
  std::error_code error;
  if (std::filesystem::is_directory(file, error)) return PrintInkBooks(file, log);
  for (const int kind : {TivaneLib::kColorBookKind, TivaneLib::kInkTableKind}) {
    QorSys::fil handle;
    if (QorSys::openFile(&handle, nullptr, QorSys::FileSpec(file)) != 0) {
      log << "cannot open " << file << "\n";
      return 1;
    }
    tabtyp book;
    const int result = book.LoadBook(&handle, kind);
    if (result == TivaneLib::kBookBadMagic) continue;
    log << (kind == TivaneLib::kColorBookKind ? "colour book" : "ink table") << " \""
        << book.GetName() << "\": result " << result << ", line " << book.GetLineNumber()
        << ", #COLORS " << book.GetNumberOfEntries() << ", height " << book.GetHeight() << "\n";
    for (const TivaneLib::InkEntry& ink : book.GetInkEntries()) {
      log << "  ink " << QorSys::Uni16ToUTF8String(ink.name) << ": CMYK " << int{ink.c} << "/"
          << int{ink.m} << "/" << int{ink.y} << "/" << int{ink.k} << ", RGB " << ink.r << "/"
          << ink.g << "/" << ink.b << (ink.opaque ? ", opaque" : "") << "\n";
    }
    log << "  " << book.GetColourRecords().size() << " colours read\n";
    return result == 0 ? 0 : 1;
  }
  log << file << " is neither a colour book nor an ink table\n";
  return 1;
}

}  // namespace TivaneHost
