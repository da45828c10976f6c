// Separations of PDF files: the order the file declares, the inks of colour
// spaces with their display and process colours, and the re-sorting of what
// the page content used.
#include <fileinfo/extractor_pdf.h>

#include "fileinfo/pdf_support_p.h"

#include <pdfobjects/pdf_colour.h>
#include <pdfobjects/pdf_document.h>
#include <syslib/text.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace QorSys {

namespace {

// Rounds to the nearest whole percent, so 0.125 becomes 12.5 + 0.5 = 13. The clamp comes before
// the cast because converting an out-of-range double to uint8_t is undefined.
uint8_t Percent(double v) {
  return static_cast<uint8_t>(std::clamp(std::trunc(v * 100.0 + 0.5), 0.0, 100.0));
}
uint8_t Byte255(double v, double add) {
  return static_cast<uint8_t>(std::clamp(std::trunc(v * 255.0 + add), 0.0, 255.0));
}

// toupper is undefined for negative values other than EOF, hence the cast to unsigned char for
// bytes above 0x7F.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void LabToSeparation(const std::vector<double>& c, QorFileInfoSeparation& s) {
  const int l = static_cast<int>(std::clamp(std::trunc(c[0] / 100.0 * 255.0), 0.0, 255.0));
  const int a = static_cast<int>(std::clamp(std::trunc(c[1]), -128.0, 127.0));
  const int b = static_cast<int>(std::clamp(std::trunc(c[2]), -128.0, 127.0));
  PdfSupport::LABtoRGB(l, a, b, s.mRed, s.mGreen, s.mBlue);
}

}  // namespace

// ---- Declared order ---------------------------------------------------------------

void QorFileInfoExtractorPDF::AddToReference(uint32_t page,
                                             const QorFileInfoSeparation& separation) {
  // The page list grows first so that GetPageInfo(page) below has an entry: page 3 on an empty
  // list makes the count 4, and the pages before it simply have no inks.
  if (mReferenceInfo.GetPageCount() < page + 1) mReferenceInfo.SetPageCount(page + 1);
  mReferenceInfo.AddSeparation(separation);
  // The ink goes into both the file-level and the page-level list, because ResortSeparations uses
  // one or the other depending on the page it is given.
  mReferenceInfo.GetPageInfo(page).AddSeparation(separation);
}

// Tries the sources of a declared ink order one after the other and stops at the first that
// returns true. The output intent's mixing hints come first in every case; a document whose
// modification date differs from its creation date then uses only the page's SeparationInfo,
// unless its creator and producer are among the recognised pairs.
bool QorFileInfoExtractorPDF::GetOrderedSeparationList(GODocument& document, const GOPage& page,
                                                       QorFileInfo& info, uint32_t /*pageIndex*/) {
  bool trusted = false;
  bool modified = false;
  std::optional<std::string> creator = document.GetInfoString("Creator");
  std::optional<std::string> producer = document.GetInfoString("Producer");
  if (creator && producer) {
    const std::string c = Upper(*creator);
    const std::string p = Upper(*producer);
    trusted = (c.find("TIVANE") != std::string::npos && p.find("TIVANE") != std::string::npos) ||
              (c.find("ZUB") != std::string::npos && p.find("TORVASK PDF") != std::string::npos);
  }
  if (!trusted) {
    GAObject infoDict = document.GetInfoDict();
    GAObject created = GAGet(infoDict, "CreationDate");
    GAObject changed = GAGet(infoDict, "ModDate");
    // Unless both dates are present as strings, modified stays false and every source is tried.
    if (created.isString() && changed.isString()) {
      GDateTime a;
      GDateTime b;
      const bool okA = a.SetFromPDFDateTime(GAString(created));
      const bool okB = b.SetFromPDFDateTime(GAString(changed));
      // Parsed dates are compared as values. If either fails to parse, the raw strings decide, so
      // two identical unparsable strings still count as unmodified.
      modified = (okA && okB) ? !(a == b) : GAString(created) != GAString(changed);
    }
  }
  // The sources append through AddToReference, so inks left by an earlier call have to go before
  // the first source runs.
  mReferenceInfo.ClearSeparations();
  mOrderedListFound = false;
  const uint32_t index = page.GetPageIndex();
  GAObject catalog = document.GetCatalog();
  GAObject pageDict = page.GetDict();
  bool result = GetSeparationsFromPDFPlus(catalog, info, index);
  if (!result) {
    if (modified) {
      result = GetSeparationsFromPageDict(pageDict, info, index);
    } else {
      // The short-circuit matters: a source runs only when the ones before it returned false, so
      // two sources do not both add to the reference.
      result = GetSeparationsFromDiZAD(catalog, info, index) ||
               GetSeparationsFromKVSInfo(pageDict, info, index) ||
               GetSeparationsFromPageDict(pageDict, info, index);
    }
  }
  // ResortSeparations needs this flag when the reference is empty: it tells an order source that
  // listed no inks, where the current order stays, from no source at all, where process inks are
  // moved to the front.
  mOrderedListFound = result;
  if (result) info.SetSeparationsSorted(true);
  return result;
}

bool QorFileInfoExtractorPDF::GetSeparationsFromPDFPlus(const QPDFObjectHandle& catalog,
                                                        QorFileInfo& info, uint32_t page) {
  GAObject intents = GAGet(catalog, "OutputIntents");
  // Only the first output intent is looked at.
  if (GAArraySize(intents) < 1) return false;
  GAObject hints = GAGet(GAItem(intents, 0), "MixingHints");
  GAObject solidities = GAGet(hints, "Solidities");
  GAObject order = GAGet(hints, "PrintingOrder");
  // Both entries are required, although Solidities only decides opacity; without either one the
  // caller goes on to the next source.
  if (!solidities.isDictionary() || !order.isArray()) return false;
  const uint32_t recordPage = RecordPageFor(info, page);
  const int n = std::min(GAArraySize(order), 1024);
  for (int i = 0; i < n; ++i) {
    const std::string name = GAName(GAItem(order, i));
    if (name.empty()) continue;
    QorFileInfoSeparation s;
    s.mName = name;
    s.mWideName = PdfSupport::DecodeName(name);
    GAObject solidity = GAGet(solidities, "/" + name);
    // Only a solidity of exactly 1 marks the ink opaque; 0.99 or a missing entry leaves the flag
    // at its default.
    if (solidity.isNumber() && GANumber(solidity) == 1.0) s.mOpaque = true;
    AddToReference(recordPage, s);
  }
  // Makes ResortSeparations leave out reference inks that the page does not use, instead of adding
  // them to its result.
  mOrderFromMixingHints = true;
  return true;
}

bool QorFileInfoExtractorPDF::GetSeparationsFromDiZAD(const QPDFObjectHandle& catalog,
                                                      QorFileInfo& info, uint32_t page) {
  // An exception while the inks are parsed counts as "no order here", so the caller can still try
  // the remaining sources.
  try {
    GAObject inks = GAGet(GAGet(GAGet(catalog, "PieceInfo"), "Skarn"), "Inks");
    if (inks.isNull()) return false;
    auto space = GOColorSpace::Create(inks, QPDFObjectHandle::newNull());
    if (!space || space->GetKind() != GOColorSpaceKind::kDeviceN) return false;
    // The inks are gathered in a scratch record, which lets AddSeparationInfo do the parsing
    // without touching info; they are copied to the reference only if the main ink space gave a
    // result.
    QorFileInfo temporary;
    // The last argument selects strict mode, in which an ink counts as real only if its converted
    // colour has a non-zero component.
    const bool result = AddSeparationInfo(page, *space, nullptr, temporary, false, true);
    // Element 4 of a DeviceN array is its optional attributes dictionary, after the family, names,
    // alternate space and tint transform.
    GAObject softMaskInks = GAGet(GAItem(inks, 4), "SoftmaskInks");
    if (!softMaskInks.isNull()) {
      auto softSpace = GOColorSpace::Create(softMaskInks, QPDFObjectHandle::newNull());
      if (softSpace && softSpace->GetKind() == GOColorSpaceKind::kDeviceN) {
        // The return value is ignored on purpose of the test below: soft-mask inks extend a list
        // that was found but do not make one by themselves.
        AddSeparationInfo(page, *softSpace, nullptr, temporary, true, true);
      }
    }
    if (result) {
      const uint32_t recordPage = RecordPageFor(info, page);
      for (const auto& s : temporary.GetSeparations()) AddToReference(recordPage, s);
    }
    return result;
  } catch (const std::exception&) {
    return false;
  }
}

bool QorFileInfoExtractorPDF::GetSeparationsFromKVSInfo(const QPDFObjectHandle& pageDict,
                                                        QorFileInfo& info, uint32_t page) {
  GAObject separations = GAGet(GAGet(pageDict, "KVSInfo"), "Separations");
  const int n = std::min(GAArraySize(separations), 1024);
  // An empty list counts as not found, so the page's SeparationInfo still gets its turn.
  if (n == 0) return false;
  const uint32_t recordPage = RecordPageFor(info, page);
  for (int i = 0; i < n; ++i) {
    const std::string name = GAName(GAGet(GAItem(separations, i), "Name"));
    if (name.empty()) continue;
    QorFileInfoSeparation s;
    s.mName = name;
    s.mWideName = PlatformToUni16String(name);
    AddToReference(recordPage, s);
  }
  return true;
}

// Unlike the other sources, this one puts its ink into info and nothing into mReferenceInfo. It
// returns true whenever the dictionary exists, even if neither flag lets the ink be added.
bool QorFileInfoExtractorPDF::GetSeparationsFromPageDict(const QPDFObjectHandle& pageDict,
                                                         QorFileInfo& info, uint32_t page) {
  GAObject separationInfo = GAGet(pageDict, "SeparationInfo");
  if (separationInfo.isNull()) return false;
  // The page counts as a separation of a composite page before its ink is
  // added, so that the ink lands on the group's record page.
  info.SetIsSeparatedFile(true);
  if (mSupportSeparatedFiles || mUseSeparationInfoDict) {
    AddSeparationInfo(page, separationInfo, info);
  }
  return true;
}

// ---- Inks of colour spaces --------------------------------------------------------

bool QorFileInfoExtractorPDF::AddSeparationInfo(uint32_t page, const GOColorSpace& space,
                                                const std::vector<double>* value, QorFileInfo& info,
                                                bool softMask, bool strict) {
  const std::vector<std::string>& names = space.GetColorantNames();
  // An empty name list is the only case that returns false; true does not promise that an ink was
  // added, since each one may be skipped below.
  if (names.empty()) return false;
  GAObject array = space.GetArray();
  GAObject attributes = space.GetAttributes();
  GAObject inkTypes = GAGet(attributes, "roro:InkTypes");
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // A colorant painted at zero leaves no ink: with three names and the value {0, 0.4, 0}, only
    // the second is added. A null value, or one whose size does not fit the names, adds them all.
    if (value != nullptr && value->size() == names.size() && (*value)[i] == 0.0) continue;
    // These two names are reserved in PDF: All addresses every colorant at once and None produces
    // no marks, so neither is an ink to list.
    if (name == "All" || name == "None") continue;
    // A colorant with a space of its own is recorded through the Separation overload, which takes
    // the colour from that space's tint transform.
    if (auto own = space.GetColorantSpace(name)) {
      AddSeparationInfo(page, *own, info);
      continue;
    }
    QorFileInfoSeparation s;
    s.mName = name;
    s.mWideName = PdfSupport::DecodeName(name);
    s.mSoftMaskInk = softMask;
    s.mRealSeparation = !strict;
    // Full tint of this ink and none of the others, for example {0, 1, 0} for the second of three,
    // so the converted result is the solid colour of this ink alone.
    std::vector<double> tint(names.size(), 0.0);
    tint[i] = 1.0;
    std::vector<double> c;
    const GOColorSpace* alternate = space.GetAlternate().get();
    bool converted = alternate != nullptr && space.ConvertToAlternate(tint, c);
    // An ICC space is read through its own alternate, so that the kind tests below see CMYK, RGB,
    // Lab or grey. Without an alternate the pointer becomes null and no colour is taken.
    if (converted && alternate->GetKind() == GOColorSpaceKind::kICCBased) {
      alternate = alternate->GetAlternate().get();
    }
    // For an indexed alternate the converted value is a palette position, not a colour. It is
    // rounded, looked up, and the result is then read in the palette's base space.
    if (converted && alternate != nullptr && alternate->GetKind() == GOColorSpaceKind::kIndexed) {
      std::vector<double> base;
      const int index = static_cast<int>(std::lround(c.empty() ? 0.0 : c[0]));
      converted = alternate->LookupIndex(index, base);
      c = base;
      alternate = alternate->GetBase().get();
    }
    bool rgbSet = false;
    if (converted && alternate != nullptr) {
      // In strict mode this is the only way to become real: a colour of all zeros, such as CMYK
      // {0, 0, 0, 0}, leaves the ink unreal.
      for (double v : c) {
        if (v != 0.0) s.mRealSeparation = true;
      }
      if (s.mRealSeparation) {
        const size_t need = static_cast<size_t>(alternate->GetComponentCount());
        // Guards the fixed indices below, up to c[3] for CMYK; a result that is too short makes
        // the ink unreal.
        if (c.size() < need) {
          s.mRealSeparation = false;
        } else if (alternate->GetKind() == GOColorSpaceKind::kDeviceCMYK) {
          s.mCyan = Percent(c[0]);
          s.mMagenta = Percent(c[1]);
          s.mYellow = Percent(c[2]);
          s.mBlack = Percent(c[3]);
        } else if (alternate->IsRGBKind()) {
          s.mRed = Byte255(c[0], 0.5);
          s.mGreen = Byte255(c[1], 0.5);
          s.mBlue = Byte255(c[2], 0.5);
          rgbSet = true;
        } else if (alternate->GetKind() == GOColorSpaceKind::kLab) {
          LabToSeparation(c, s);
          rgbSet = true;
        } else if (alternate->IsGrayKind()) {
          // Grey measures light and black measures ink, so the value is inverted: 0.25 grey
          // becomes 75 percent black.
          s.mBlack = Percent(1.0 - c[0]);
        } else {
          s.mRealSeparation = false;
        }
      }
    }
    // The record carries both process and display colours, and the missing half is derived from
    // the known one: CMYK from RGB here, RGB from CMYK in the other branch.
    if (rgbSet) {
      PdfSupport::SetCMYKFromInkBook(s);
    } else if (s.mRealSeparation) {
      PdfSupport::cmykrgb(s, s.mRed, s.mGreen, s.mBlue);
    }
    // More than four elements means that the array has its attributes dictionary.
    if (GAArraySize(array) > 4 && inkTypes.isDictionary() &&
        GAName(GAGet(inkTypes, "/" + name)) == "Opaque") {
      s.mOpaque = true;
    }
    AddSeparationToRecord(info, page, s);
  }
  // Sorting comes after the loop so that the inks just added take part in it.
  GAObject order = GAGet(GAGet(attributes, "MixingHints"), "PrintingOrder");
  if (order.isArray()) {
    std::vector<Uni16String> reference;
    const int n = std::min(GAArraySize(order), 1024);
    for (int i = 0; i < n; ++i) {
      GAObject item = GAItem(order, i);
      reference.push_back(PdfSupport::DecodeName(item.isName() ? GAName(item) : GAString(item)));
    }
    info.SortSeparationsUsingReference(reference);
  }
  return true;
}

bool QorFileInfoExtractorPDF::AddSeparationInfo(uint32_t page, const GOColorSpace& space,
                                                QorFileInfo& info) {
  // True here means that there was nothing to do, not that an ink was added; the same holds for
  // the reserved names below.
  if (space.GetColorantNames().empty()) return true;
  const std::string& name = space.GetColorantNames()[0];
  if (name == "All" || name == "None") return true;
  QorFileInfoSeparation s;
  s.mName = name;
  s.mWideName = PdfSupport::DecodeName(name);
  // The result is ignored, so an ink whose colour cannot be worked out is still recorded, with its
  // default colour fields.
  GetSeparationColorInfo(space.GetTintTransform(), space.GetAlternate().get(), s);
  AddSeparationToRecord(info, page, s);
  return true;
}

bool QorFileInfoExtractorPDF::AddSeparationInfo(uint32_t page, const std::string& name,
                                                QorFileInfo& info) {
  QorFileInfoSeparation s;
  s.mName = name;
  s.mWideName = PdfSupport::DecodeName(name, 256);
  if (name == "Cyan") {
    s.mCyan = 100;
  } else if (name == "Magenta") {
    s.mMagenta = 100;
  } else if (name == "Yellow") {
    s.mYellow = 100;
  } else {
    // Every other colorant, including a spot ink known only by name, is given 100 percent black.
    s.mBlack = 100;
  }
  s.mRealSeparation = true;
  AddSeparationToRecord(info, page, s);
  return true;
}

// Records the ink of a separated page. The ColorSpace entry is preferred because it carries the
// ink's colour; DeviceColorant gives only a name and is read only when ColorSpace is absent, not
// when it is present but unusable.
void QorFileInfoExtractorPDF::AddSeparationInfo(uint32_t page,
                                                const QPDFObjectHandle& separationInfo,
                                                QorFileInfo& info) {
  GAObject space = GAGet(separationInfo, "ColorSpace");
  if (!space.isNull()) {
    if (!space.isArray()) return;
    const std::string family = GAName(GAItem(space, 0));
    if (family != "Separation" && family != "DeviceN") return;
    auto resource = GOColorSpace::Create(space, QPDFObjectHandle::newNull());
    if (!resource) return;
    if (family == "Separation") {
      AddSeparationInfo(page, *resource, info);
    } else {
      // The null value means that no tint is known, so every colorant of the DeviceN space is
      // considered.
      AddSeparationInfo(page, *resource, nullptr, info, false, false);
    }
    return;
  }
  GAObject colorant = GAGet(separationInfo, "DeviceColorant");
  if (colorant.isName()) AddSeparationInfo(page, GAName(colorant), info);
}

// Finds an ink's solid colour by evaluating the tint transform at 1.0 and reading the outputs in
// the alternate space. Each branch checks the number of outputs together with the kind of space,
// so the fixed indices stay in range; if nothing fits, s is left as it was and the result is
// false.
bool QorFileInfoExtractorPDF::GetSeparationColorInfo(const GOFunction* tintTransform,
                                                     const GOColorSpace* alternate,
                                                     QorFileInfoSeparation& s) {
  if (tintTransform == nullptr || alternate == nullptr) return false;
  if (alternate->GetKind() == GOColorSpaceKind::kICCBased)
    alternate = alternate->GetAlternate().get();
  if (alternate != nullptr && alternate->GetKind() == GOColorSpaceKind::kIndexed) {
    alternate = alternate->GetBase().get();
  }
  if (alternate == nullptr) return false;
  std::vector<double> out;
  if (!tintTransform->Evaluate({1.0}, out)) return false;
  if (out.size() == 4 && alternate->GetKind() == GOColorSpaceKind::kDeviceCMYK) {
    s.mCyan = Percent(out[0]);
    s.mMagenta = Percent(out[1]);
    s.mYellow = Percent(out[2]);
    s.mBlack = Percent(out[3]);
    s.mRealSeparation = true;
    PdfSupport::cmykrgb(s, s.mRed, s.mGreen, s.mBlue);
    return true;
  }
  if (out.size() == 3 && alternate->IsRGBKind()) {
    // The fraction is dropped here, whereas the DeviceN path adds 0.5: an output of 0.5 gives 127
    // on this path and 128 on that one.
    s.mRed = Byte255(out[0], 0.0);
    s.mGreen = Byte255(out[1], 0.0);
    s.mBlue = Byte255(out[2], 0.0);
    s.mRealSeparation = true;
    PdfSupport::SetCMYKFromInkBook(s);
    return true;
  }
  if (out.size() == 3 && alternate->GetKind() == GOColorSpaceKind::kLab) {
    LabToSeparation(out, s);
    s.mRealSeparation = true;
    PdfSupport::SetCMYKFromInkBook(s);
    return true;
  }
  // A grey alternate gives one output (some writers give three).
  if ((out.size() == 1 || out.size() == 3) && alternate->IsGrayKind()) {
    s.mCyan = 0;
    s.mMagenta = 0;
    s.mYellow = 0;
    // Only the first output is used, inverted from light to ink: 0 gives 100 percent black and 1
    // gives none.
    s.mBlack = Percent(1.0 - out[0]);
    s.mRealSeparation = true;
    PdfSupport::cmykrgb(s, s.mRed, s.mGreen, s.mBlue);
    return true;
  }
  return false;
}

void QorFileInfoExtractorPDF::AddCMYK(uint32_t page, QorFileInfo& info) {
  for (int i = 0; i < 4; ++i) AddSeparationToRecord(info, page, PdfSupport::ProcessSeparation(i));
}

// Accepts either a resource dictionary, whose entries are handled one by one, or a single name.
// Only DeviceCMYK, Separation and DeviceN lead to inks; other entries are passed over, and the
// result is true in every case.
bool QorFileInfoExtractorPDF::ParseColorSpaceResourceDict(uint32_t page,
                                                          const QPDFObjectHandle& object,
                                                          QorFileInfo& info) {
  GAObject value = object;
  if (value.isDictionary()) {
    for (const auto& [key, entry] : value.getDictAsMap()) {
      GAObject item = entry;
      if (item.isName() && GAName(item) == "DeviceCMYK") {
        AddCMYK(page, info);
      } else if (item.isArray()) {
        const std::string family = GAName(GAItem(item, 0));
        if (family != "Separation" && family != "DeviceN") continue;
        auto space = GOColorSpace::Create(item, QPDFObjectHandle::newNull());
        // A space that cannot be created is skipped, so one bad entry does not hide the inks of
        // the others.
        if (!space) continue;
        if (family == "Separation") {
          AddSeparationInfo(page, *space, info);
        } else {
          AddSeparationInfo(page, *space, nullptr, info, false, false);
        }
      }
    }
  } else if (value.isName() && GAName(value) == "DeviceCMYK") {
    AddCMYK(page, info);
  }
  return true;
}

// Collects inks from declared resources rather than from painted content, so an ink that the page
// declares but never uses is added too. It looks at the page's color spaces and at those of its
// direct XObjects, not at XObjects nested inside them.
bool QorFileInfoExtractorPDF::ExtractInksInPageResources(const GOPage& page, QorFileInfo& info,
                                                         uint32_t pageIndex) {
  bool result = true;
  GAObject resources = page.GetResources();
  GAObject spaces = GAGet(resources, "ColorSpace");
  if (!spaces.isNull()) result = ParseColorSpaceResourceDict(pageIndex, spaces, info);
  GAObject xobjects = GAGet(resources, "XObject");
  if (xobjects.isDictionary()) {
    for (const auto& [key, entry] : xobjects.getDictAsMap()) {
      GAObject stream = entry;
      if (!stream.isStream()) continue;
      // XObjects without resources of their own give a null here and are passed over.
      GAObject own = GAGet(GAGet(stream, "Resources"), "ColorSpace");
      if (!own.isNull()) result = ParseColorSpaceResourceDict(pageIndex, own, info);
    }
  }
  return result;
}

// ---- Re-sorting -------------------------------------------------------------------

void QorFileInfoExtractorPDF::ResortSeparations(int32_t page, uint32_t /*documentPages*/,
                                                QorFileInfo& info) {
  // A negative page selects the file-level lists. In a separated file the page is mapped to its
  // composite page, where the inks of its plates are gathered; an index outside the map is used
  // unchanged.
  int32_t k = page;
  if (mSupportSeparatedFiles && info.GetIsSeparatedFile() && k >= 0 &&
      static_cast<size_t>(k) < mPageToCompositePage.size()) {
    k = mPageToCompositePage[static_cast<size_t>(k)];
  }
  // A page the record does not hold has nothing to sort.
  if (k >= 0 && static_cast<uint32_t>(k) >= info.GetPageCount()) return;
  static const std::vector<QorFileInfoSeparation> kEmpty;
  const std::vector<QorFileInfoSeparation>* reference = nullptr;
  std::vector<QorFileInfoSeparation> working;
  if (k < 0) {
    reference = &mReferenceInfo.GetSeparations();
    working = info.GetSeparations();
  } else {
    // A page is sorted from its own inks: the file-level list holds those of
    // every page read so far.
    const auto index = static_cast<uint32_t>(k);
    // Once the reference has any pages, a page it does not cover gets an empty reference and not
    // the file-level one, which would bring in the inks of other pages.
    if (mReferenceInfo.GetPageCount() > 0) {
      reference = index < mReferenceInfo.GetPageCount()
                      ? &mReferenceInfo.GetPageInfo(index).GetSeparations()
                      : &kEmpty;
    } else {
      reference = &mReferenceInfo.GetSeparations();
    }
    working = info.GetPageInfo(index).GetSeparations();
  }
  std::vector<QorFileInfoSeparation> result;
  if (!reference->empty()) {
    // The result follows the reference order, with unlisted inks after it. For the reference
    // Black, Gold and the page inks Cyan, Gold this gives Black, Gold, Cyan, or Gold, Cyan when
    // the order came from mixing hints.
    for (const auto& r : *reference) {
      auto match = std::find_if(working.begin(), working.end(), [&r](const auto& w) {
        return QorFileInfoSeparation::DoSeparationNamesMatch(w, r);
      });
      if (match != working.end()) {
        // The page's own entry is copied, so its colours win; the reference can only switch the
        // opaque and soft-mask flags on.
        QorFileInfoSeparation entry = *match;
        entry.mOpaque = entry.mOpaque || r.mOpaque;
        entry.mSoftMaskInk = entry.mSoftMaskInk || r.mSoftMaskInk;
        result.push_back(entry);
      } else if (!mOrderFromMixingHints) {
        result.push_back(r);
      }
    }
    // Inks that the reference does not name keep their relative order and are not lost.
    for (const auto& w : working) {
      const bool listed = std::any_of(result.begin(), result.end(),
                                      [&w](const auto& e) { return e.mWideName == w.mWideName; });
      if (!listed) result.push_back(w);
    }
  } else if (!mOrderedListFound) {
    // Without a declared order, process inks come first in this fixed sequence and the rest follow
    // as found: Gold, Black, Cyan becomes Cyan, Black, Gold.
    for (const char* process : {"Cyan", "Magenta", "Yellow", "Black"}) {
      const Uni16String name = UTF8ToUni16String(process);
      for (const auto& w : working) {
        if (w.mWideName == name) result.push_back(w);
      }
    }
    for (const auto& w : working) {
      const bool isProcess = std::any_of(
          result.begin(), result.end(), [&w](const auto& e) { return e.mWideName == w.mWideName; });
      if (!isProcess) result.push_back(w);
    }
  } else {
    // An order source was found but it listed no inks, so the present order is kept.
    return;
  }
  if (k < 0) {
    info.SetSeparations(result);
  } else {
    info.GetPageInfo(static_cast<uint32_t>(k)).SetSeparations(result);
  }
}

}  // namespace QorSys
