#include "tools/host_colour.h"

#include <kernel/job/jobstr.h>
#include <kernel/separation/cm_converter.h>
#include <kernel/separation/color_books.h>
#include <kernel/separation/color_sync.h>

#include <sysio/fil.h>
#include <syslib/text.h>

#include "tools/host_jobs.h"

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
  {
    CM::Converter converter(job, converterSettings, 0);
    CM::ConverterState state(job, false);
    converter.GetImpl().ConvertObjects(job, state);
    state.GetInserter().Finish();
  }
  result = SaveJobFile(job, out, 0);
  log << "converted " << in << " to " << out << " (" << result << ")\n";
  jobClose(job);
  return result == 0 ? 0 : 1;
}

int RunColourBook(const std::filesystem::path& file, std::ostream& log) {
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
