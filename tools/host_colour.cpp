#include "tools/host_colour.h"

#include <kernel/contone/map_analysis.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/separation/cm_converter.h>
#include <kernel/separation/color_books.h>
#include <kernel/separation/color_sync.h>
#include <kernel/separation/ink_book_controller.h>
#include <kernel/separation/separation_list.h>

#include <appcore/color_profile.h>
#include <genlib/colour_link.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <syslib/text.h>

#include "tools/host_jobs.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace TivaneHost {

namespace {

// The four-character colour space of a profile as text ("RGB ", "GRAY").
std::string SpaceName(uint32_t space) {
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8) name += static_cast<char>((space >> shift) & 0xFF);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// The inks (separation slots) that the pixels of placed raster picture
// `picture` feed: its ink channels, not its alpha channels; none for an RGB
// picture, whose channels are no inks.
std::vector<int> PictureInks(const jobstr* job, int picture) {
  const tfftyp* record = getTiffInstance(job, picture - kRasterPictureBase);
  if (!record || record->colourKind == 2) return {};
  std::vector<int> inks;
  for (int channel = 0; channel < record->channelCount && channel < kRasterChannelSlots;
       ++channel) {
    if (tifChannelIsAlpha(job, picture, channel)) continue;
    const int slot = record->channelMap[static_cast<std::size_t>(channel)];
    if (slot >= 0) inks.push_back(slot);
  }
  return inks;
}

// Warns, once per ink, of each ink of a converted picture (`converted`:
// source to the map of its copy; `placed`: sources are placed pictures,
// else maps) that its copy has no channel for: the conversion dropped it,
// and its plate gets none of the picture. Returns how many were dropped.
int WarnDroppedInks(const jobstr* job, const std::map<int, int>& converted, bool placed,
                    std::ostream& log) {
  int dropped = 0;
  for (const auto& [source, map] : converted) {
    const std::vector<int> inks =
        placed ? PictureInks(job, source)
               : TivaneLib::MappedPicture(*job, source).GetSeparations(false, false, nullptr);
    const std::vector<int> copy =
        TivaneLib::MappedPicture(*job, map).GetSeparations(false, false, nullptr);
    const std::set<int> kept(copy.begin(), copy.end());
    std::set<int> said;
    for (const int slot : inks) {
      if (kept.count(slot) != 0 || !said.insert(slot).second) continue;
      const std::string name = GetSeparationName(job, slot);
      std::string what = "map " + std::to_string(source);
      if (placed) {
        const QorSys::filref* ref = picfilref(job, source);
        what = "placed picture " + (ref ? ref->getFullPathAsUtf8() : picnam(job, source));
      }
      log << "tivane_host: warning: " << what << ": its ink \"" << name
          << "\" is dropped: the converted copy has no channel for it, so no plate prints it; "
             "map-pictures maps the picture with every ink\n";
      ++dropped;
    }
  }
  return dropped;
}

}  // namespace

std::string CmykProfileFault(const std::filesystem::path& profile) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(profile, error)) return "not found";
  const std::uintmax_t size = std::filesystem::file_size(profile, error);
  if (error) return "not found";
  // An ICC header: 128 bytes with the signature "acsp" at byte 36 and the
  // profile's size first. A shorter file was cut (Little CMS reads the tags
  // only when a link needs them).
  {
    std::ifstream in(profile, std::ios::binary);
    unsigned char header[40] = {};
    if (size < 128 || !in.read(reinterpret_cast<char*>(header), sizeof header) ||
        std::memcmp(header + 36, "acsp", 4) != 0) {
      return "not an ICC profile";
    }
    const std::uintmax_t declared = (std::uintmax_t{header[0]} << 24) |
                                    (std::uintmax_t{header[1]} << 16) |
                                    (std::uintmax_t{header[2]} << 8) | std::uintmax_t{header[3]};
    if (declared > size) {
      return "cut short (" + std::to_string(size) + " of " + std::to_string(declared) + " bytes)";
    }
  }
  QorSys::filref ref;
  if (QorSys::filrefnew(&ref, profile.string().c_str()) != 0) return "not found";
  TivaneCore::ColorProfile candidate(QorGen::kSpaceCMYK);
  candidate.SetFileRef(ref);
  switch (candidate.init(false)) {
    case TivaneCore::ColorProfile::kInitOk:
      break;
    case TivaneCore::ColorProfile::kInitFileNotFound:
      return "not found";
    default:
      return "not an ICC profile";
  }
  const QorGen::ColourProfileHandle& handle = candidate.GetHandle();
  if (!handle) return "not an ICC profile";
  if (handle->IsDeviceLink()) return "not CMYK (a device link)";
  if (handle->ColourSpace() != QorGen::kSpaceCMYK) {
    return "not CMYK (" + SpaceName(handle->ColourSpace()) + ")";
  }
  return {};
}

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
  // Pictures through the link (mode 2) or not at all (0); black mode 1
  // keeps 100 % black alone, 0 converts every black; single inks convert;
  // the other colours as asked (0 all, 1 all but solid ones, 2 none).
  settings.mConversionModes = {options.pictures ? 2 : 0, options.keepBlack ? 1 : 0, 0,
                               options.otherColours};
  settings.mFoldSpotInks = options.foldSpots ? 1 : 0;
  CM::Converter::Settings converterSettings;
  if (!settings.convGetSettings(converterSettings, job) || !converterSettings.link) {
    log << "no CMYK link from " << options.from << " to " << options.to << "\n";
    for (const auto& [role, profile] : {std::pair{"from", options.from}, std::pair{"to", options.to}}) {
      const std::string fault = CmykProfileFault(profile);
      if (!fault.empty()) log << "  --" << role << " " << profile << ": " << fault << "\n";
    }
    jobClose(job);
    return 1;
  }
  // Converted pictures are written beside OUT.
  FileSelector& selector = FileSelector::Instance();
  selector.startNewActivity(job);
  selector.setFolderName(out.has_parent_path() ? out.parent_path().string() : std::string("."));
  selector.setBaseFileName(out.stem().string() + "_CM.tif");
  {
    // An edit of the job as the kernel's edits run, in a processing scope,
    // whose end records the separations that the converted objects and the
    // mapped copies of the pictures use: the job saved says so, and a job
    // that places it exports them.
    const TivaneLib::ProcessingMode scope(job, true);
    CM::Converter converter(job, converterSettings, 0);
    CM::ConverterState state(job, false);
    converter.GetImpl().ConvertObjects(job, state);
    state.GetInserter().Finish();
    log << "pictures converted: " << state.ConvertedPictures().size() + state.ConvertedMaps().size()
        << "\n";
    // Folded spot inks go into the process inks; any other ink a copy has
    // no channel for is lost, which is said.
    if (!options.foldSpots) {
      WarnDroppedInks(job, state.ConvertedPictures(), true, std::cerr);
      WarnDroppedInks(job, state.ConvertedMaps(), false, std::cerr);
    }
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
    if (const int code = QorSys::openFile(&handle, nullptr, QorSys::FileSpec(file)); code != 0) {
      log << "tivane_host: cannot open " << file.string() << ": "
          << QorSys::GetFileErrorReason(code) << "\n";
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
    // What was read before a failure stays usable: say how much that is.
    if (kind == TivaneLib::kColorBookKind) {
      log << "  " << book.GetColourRecords().size() << " of " << book.GetNumberOfEntries()
          << " colours read\n";
    } else {
      log << "  " << book.GetInkEntries().size() << " of " << book.GetNumberOfEntries()
          << " inks read\n";
    }
    return result == 0 ? 0 : 1;
  }
  log << file << " is neither a colour book nor an ink table\n";
  return 1;
}

}  // namespace TivaneHost
