/*
 * Compares a job's inks and barcode types with those the Kexel server reports. The ink check takes
 * the used separations in the controller's order, looks for the first matching server ink and
 * shows a message for a missing ink, a reversed order or a differing ink type. The barcode check
 * shows nothing itself: it translates server type names into the job's type numbers and passes the
 * codes to a callback, which has to be registered through Initialize first. Both answer false
 * without checking when there is no job, when artque is 2 or when the server gives no entries.
 */
#include <kernel/parameters/server_checks.h>

#include <kernel/job/run_mode.h>
#include <kernel/parameters/server_link.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <syslib/text.h>

#include <utility>
#include <vector>

namespace TivaneLib {

namespace {

using QorSys::Uni16String;

Uni16String CheckMessageText(const std::string& key) {
  return TivaneCore::GetLocalizedUni16String(key.c_str());
}
Uni16String WideText(const char* text) { return QorSys::UTF8ToUni16String(text); }

// `expectedInkType` is on the scale of the server's ink types, the index into kInkTypeNames, and
// not a separation type.
struct SeparationTypeRow {
  const char* name;
  int expectedInkType;
};
// The row number is the separation type, so the order is fixed. The limit 7 is written out in
// SeparationTypeLabel and in the ink check and has to change with the table.
constexpr SeparationTypeRow kSeparationTypes[] = {
    {"STANDARD TYPE", 0}, {"CYAN TYPE", 0},      {"MAGENTA TYPE", 0}, {"YELLOW TYPE", 0},
    {"BLACK TYPE", 0},    {"TECHNICAL TYPE", 1}, {"VARNISH TYPE", 2}, {"OPAQUE TYPE", 3},
};
constexpr const char* kInkTypeNames[] = {"NORMAL TYPE", "TECHNICAL TYPE", "VARNISH TYPE",
                                         "OPAQUE TYPE"};

// A type outside the table gives an empty label, so the message is still shown, with a gap in that
// place.
Uni16String SeparationTypeLabel(int type) {
  if (type < 0 || type > 7) return {};
  return CheckMessageText(std::string("SEPARATIONS/") + kSeparationTypes[type].name);
}

Uni16String KXInkTypeLabel(int inkType) {
  if (inkType < 0 || inkType > 3) return {};
  return CheckMessageText(std::string("INKS/") + kInkTypeNames[inkType]);
}

// The placeholders stand in the localized text itself, so a translation has to keep their exact
// spelling for the values to appear.
void ShowCheckMessage(const char* key,
                      const std::vector<std::pair<const char*, Uni16String>>& values) {
  Uni16String text = CheckMessageText(key);
  for (const auto& [placeholder, value] : values) {
    QorSys::ReplaceAllSubstrings(text, WideText(placeholder), value);
  }
  QorGen::ShowInfoMessage(text, 2, 1);
}

void ReportInkTypeDifference(const Separation& separation, int inkType) {
  ShowCheckMessage(
      "InksKXChecker/INK TYPE FOR SEPARATION __SEPARATION__ DIFFERENT IN DOCUMENT "
      "(_DOCUMENT_INK_TYPE_) AND KEXEL (_KX_INK_TYPE_)",
      {{"__SEPARATION__", separation.GetName()},
       {"_DOCUMENT_INK_TYPE_", SeparationTypeLabel(separation.GetType())},
       {"_KX_INK_TYPE_", KXInkTypeLabel(inkType)}});
}

Uni16String UpperCaseText(const Uni16String& text) { return QorSys::CreateUppercaseString(text); }

bool MatchesProcessInk(const char* longName, const char* shortName, const KXInkInfo& ink) {
  // A colour book, if given, has to be exactly "process" in lower case; an ink without a book
  // passes on to the name test.
  if (ink.colorBook && *ink.colorBook != WideText("process")) return false;
  const Uni16String longForm = WideText(longName);
  const Uni16String shortForm = WideText(shortName);
  auto matches = [&](const Uni16String& text) {
    const Uni16String upper = UpperCaseText(text);
    return upper == longForm || upper == shortForm;
  };
  // A colour name decides alone; the book entry is looked at only when there is no name. Since the
  // text is upper-cased first, "Cyan" and "c" both match cyan.
  if (ink.colorName) return matches(*ink.colorName);
  return ink.colorBookEntry && matches(*ink.colorBookEntry);
}

Uni16String CompatibleInkName(const Uni16String& separationName) {
  std::string name = QorSys::Uni16ToUTF8String(separationName);
  return QorSys::UTF8ToUni16String(sepGetYelkInkBookCompatibleInkName(name));
}

bool MatchesKXInk(const Separation& separation, const KXInkInfo& ink) {
  static constexpr std::pair<const char*, const char*> kProcess[] = {
      {"CYAN", "C"}, {"MAGENTA", "M"}, {"YELLOW", "Y"}, {"BLACK", "K"}};
  const int type = separation.GetType();
  if (type >= Separation::kCyan && type <= Separation::kBlack) {
    // The four process types map to rows 0 to 3, which relies on kCyan being 1 and on the order
    // cyan, magenta, yellow, black. They return here and never reach the name comparison below.
    return MatchesProcessInk(kProcess[type - 1].first, kProcess[type - 1].second, ink);
  }
  const Uni16String wanted = UpperCaseText(CompatibleInkName(separation.GetName()));
  if (ink.colorName && UpperCaseText(*ink.colorName) == wanted) return true;
  if (ink.colorBookEntry && UpperCaseText(*ink.colorBookEntry) == wanted) return true;
  // The last attempt rebuilds the full ink name from the bare entry: "185" in a coated book
  // becomes the prefix, "185" and " C". A book of none of the three kinds has no suffix and so no
  // match.
  if (ink.colorBook && ink.colorBookEntry) {
    const std::string book = QorSys::Uni16ToUTF8String(*ink.colorBook);
    const char* suffix = InkBookTypeIsCoated(book)     ? " C"
                         : InkBookTypeIsUncoated(book) ? " U"
                         : InkBookTypeIsMatte(book)    ? " M"
                                                       : nullptr;
    if (suffix) {
      const Uni16String composed = WideText("PANTONE ") + *ink.colorBookEntry + WideText(suffix);
      return UpperCaseText(composed) == wanted;
    }
  }
  return false;
}

// Server barcode type names by the job's barcode type number.
const std::map<int, std::string>& GetBarcodeTypeNames() {
  // Keyed by job number because several numbers share one server name: 6 and 43 are both EAN-13.
  // The table is built once, at the first call.
  static const std::map<int, std::string> names = {
      {0, "ITF-16"},
      {1, "ITF-14"},
      {2, "CODE-39"},
      {4, "UPC-E"},
      {5, "UPC-A"},
      {6, "EAN-13"},
      {43, "EAN-13"},
      {7, "EAN-8"},
      {8, "PZN"},
      {21, "PZN"},
      {22, "PZN"},
      {9, "GS1-128"},
      {10, "CODE-128"},
      {11, "INT_2_of_5"},
      {15, "PLESSEY"},
      {33, "PLESSEY"},
      {16, "BOBST"},
      {24, "MSI"},
      {34, "MSI"},
      {28, "DATAMATRIX"},
      {38, "DATAMATRIX"},
      {30, "GS1_DATABAR_LIMITED"},
      {37, "GS1_DATAMATRIX"},
      {39, "GS1_DATAMATRIX"},
      {40, "PZN8"},
      {41, "PZN8"},
      {42, "PZN8"},
      {44, "GS1_DATABAR-EXPANDED"},
      {45, "GS1_DATABAR-EXPANDED_STACKED"},
  };
  return names;
}

}  // namespace

// True means that at least one message was shown; false covers both agreement and a check that did
// not take place.
bool InksKXConsistencyChecker::Execute(jobstr* job) {
  if (artque == 2 || !job) return false;
  const std::vector<KXInkInfo> inks = KexelProxy::Instance().GetInks(job);
  if (inks.empty()) return false;
  bool shown = false;
  // The highest server position matched so far, while `separationAt` remembers which separation
  // took each position. With server inks A, B, C and separations A, C, B the positions are 0, 2,
  // 1: at B, 1 is below 2, and the message names B and C.
  int furthest = -1;
  std::map<int, uint32_t> separationAt;
  const SeparationsController& controller = SeparationsController::Instance();
  for (auto it = controller.SeparationsBegin(job); it != controller.SeparationsEnd(job); ++it) {
    const std::shared_ptr<Separation> separation = *it;
    if (!separation || separation->GetUsage() == Separation::kNotUsed) continue;
    int position = -1;
    for (size_t i = 0; i < inks.size(); ++i) {
      if (MatchesKXInk(*separation, inks[i])) {
        position = static_cast<int>(i);
        break;
      }
    }
    if (position < 0) {
      ShowCheckMessage("InksKXChecker/INK _INK_NAME_ NOT FOUND ON SERVER",
                       {{"_INK_NAME_", separation->GetName()}});
      shown = true;
      // Without a position there is nothing to compare, so the order and type checks are skipped
      // for this separation.
      continue;
    }
    separationAt[position] = separation->GetIdentifier();
    // Two separations matching the same ink are not out of order, as equal positions pass. After a
    // message `furthest` stays, so each later separation is measured against the same one.
    if (position < furthest) {
      const std::shared_ptr<Separation> later =
          controller.GetSeparationWithID(job, separationAt[furthest]);
      ShowCheckMessage("InksKXChecker/INK ORDER DIFFERENT FROM KEXEL (_INK_1_ <-> _INK_2_)",
                       {{"_INK_1_", separation->GetName()},
                        {"_INK_2_", later ? later->GetName() : Uni16String()}});
      shown = true;
    } else {
      furthest = position;
    }
    const int type = separation->GetType();
    // A type outside the table is expected to be a normal ink, type 0.
    const int expected = type >= 0 && type <= 7 ? kSeparationTypes[type].expectedInkType : 0;
    if (inks[static_cast<size_t>(position)].colorType != expected) {
      ReportInkTypeDifference(*separation, inks[static_cast<size_t>(position)].colorType);
      shown = true;
    }
  }
  return shown;
}

BarcodeKXCodeConsistencyChecker::CallBack BarcodeKXCodeConsistencyChecker::msCheckBarcodesCallBack =
    nullptr;

// Each call replaces the callback before; passing null switches the check off.
void BarcodeKXCodeConsistencyChecker::Initialize(CallBack callBack) {
  msCheckBarcodesCallBack = callBack;
}

bool BarcodeKXCodeConsistencyChecker::Execute(const jobstr* job) {
  if (!msCheckBarcodesCallBack || !job || artque == 2) return false;
  const std::map<std::string, std::string> serverCodes = KexelProxy::Instance().GetBarcodes(job);
  if (serverCodes.empty()) return false;
  std::map<int, std::string> codes;
  for (const auto& [barIdTyp, typeName] : GetBarcodeTypeNames()) {
    if (const auto code = serverCodes.find(typeName); code != serverCodes.end()) {
      // One server code goes to every job number with that name: a code for PZN8 is entered under
      // 40, 41 and 42. Server types that the table does not name are dropped.
      codes[barIdTyp] = code->second;
    }
  }
  // If no server type was recognised the callback is not called; otherwise its answer is the
  // result.
  if (codes.empty()) return false;
  return msCheckBarcodesCallBack(job, codes);
}

}  // namespace TivaneLib
