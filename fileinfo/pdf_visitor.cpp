/*
 * Gathers what a page's content uses while its objects are visited: inks, text, fonts, OPI
 * pictures and marked objects, each added to the record if it was asked for. Colours go through
 * AddColor or AddColorSpace to the extractor, and mProcessInksFound keeps process inks from being
 * added twice. Image resources are only queued during the visit; AnalyseImages must run afterwards
 * to read their pixels. Shadings and images are first probed against scratch records, with the
 * process-ink bits cleared and then restored, so that only inks really used reach the page's
 * record.
 */
#include "fileinfo/pdf_visitor_p.h"

#include "fileinfo/pdf_support_p.h"

#include <syslib/text.h>

#include <algorithm>
#include <cmath>

namespace QorSys {

namespace {

constexpr uint32_t kSoftMaskSeparations = QorFileInfo::kInfoSoftMaskSeparations;

// True when every ink of inner has a counterpart of the same name in outer, and therefore also
// when inner is empty. needReal ignores outer entries that are not real separations; sameColours
// demands that the whole entries are equal.
bool AllIn(const QorFileInfo& inner, const QorFileInfo& outer, bool needReal, bool sameColours) {
  for (const auto& s : inner.GetSeparations()) {
    bool found = false;
    for (const auto& t : outer.GetSeparations()) {
      if (t.mWideName != s.mWideName) continue;
      if (needReal && !t.mRealSeparation) continue;
      if (sameColours && !(t == s)) continue;
      found = true;
      break;
    }
    if (!found) return false;
  }
  return true;
}

// Spot inks give 0, so callers can OR the result in without a test.
uint8_t ProcessBitOf(const std::string& name) {
  if (name == "Cyan") return PDFVisitor::kCyanFound;
  if (name == "Magenta") return PDFVisitor::kMagentaFound;
  if (name == "Yellow") return PDFVisitor::kYellowFound;
  if (name == "Black") return PDFVisitor::kBlackFound;
  return 0;
}

}  // namespace

// The found bits are written through the caller's pointer, so that variable must outlive the
// visit.
PDFVisitor::PDFVisitor(uint32_t pageIndex, uint32_t* foundBits)
    : mPageIndex(pageIndex), mFoundBits(foundBits) {}

// When soft-mask inks are wanted, content inside masks counts like any other, so the depth no
// longer matters.
bool PDFVisitor::OutsideSoftMasks() const {
  return Wants(kSoftMaskSeparations) || mSoftMaskDepth == 0;
}

// The first kind seen is kept until a different one appears; from then on the page reads 0 for
// mixed: RGB followed by Lab gives 0, and a later RGB does not bring it back.
void PDFVisitor::NoteColorSpace(int32_t kind) {
  if (mFirstColorSpace) {
    mPageColorSpace = kind;
  } else if (mPageColorSpace != kind) {
    mPageColorSpace = 0;
  }
  mFirstColorSpace = false;
}

void PDFVisitor::AddColorSpace(QorFileInfo& record, const GOColorSpace* space,
                               const std::vector<double>* value) {
  if (!Wants(QorFileInfo::kInfoSeparations) || space == nullptr || mExtractor == nullptr) return;
  switch (space->GetKind()) {
    case GOColorSpaceKind::kICCBased:
      // The painted value is not passed on, so the alternate counts as fully used: an ICC space
      // over CMYK adds all four process inks.
      AddColorSpace(record, space->GetAlternate().get(), nullptr);
      return;
    case GOColorSpaceKind::kDeviceN:
      if (OutsideSoftMasks()) {
        mExtractor->AddSeparationInfo(mPageIndex, *space, value, record, false, false);
      }
      return;
    case GOColorSpaceKind::kSeparation:
      if (OutsideSoftMasks()) {
        mExtractor->AddSeparationInfo(mPageIndex, *space, record);
      }
      return;
    case GOColorSpaceKind::kDeviceRGB:
    case GOColorSpaceKind::kCalRGB:
      NoteColorSpace(QorFileInfo::kColorspaceRGB);
      // RGB holds no ink amounts, so in this mode it is taken to need all four process inks,
      // unless they have been found already.
      if (mAdditive && mProcessInksFound != 0xF) {
        AddColorSpace(record, GOColorSpace::Device(GOColorSpaceKind::kDeviceCMYK).get(), nullptr);
      }
      return;
    case GOColorSpaceKind::kLab:
      NoteColorSpace(QorFileInfo::kColorspaceLab);
      return;
    case GOColorSpaceKind::kDeviceGray:
    case GOColorSpaceKind::kCalGray: {
      NoteColorSpace(QorFileInfo::kColorspaceGrayscale);
      // Only an exact 1.0 is white and leaves no ink; with no known value, black is assumed to be
      // used.
      const bool white = value != nullptr && value->size() == 1 && (*value)[0] == 1.0;
      if (OutsideSoftMasks() && (mProcessInksFound & kBlackFound) == 0 && !white) {
        QorFileInfoSeparation black;
        black.mName = "Black";
        black.mWideName = PlatformToUni16String("Black");
        black.mBlack = 100;
        black.mRealSeparation = true;
        mExtractor->AddSeparationToRecord(record, mPageIndex, black);
        mProcessInksFound |= kBlackFound;
      }
      return;
    }
    case GOColorSpaceKind::kDeviceCMYK: {
      if (mProcessInksFound == 0xF || !OutsideSoftMasks()) return;
      // Without a usable value every channel counts as painted, so all four inks are added.
      double c[4] = {1.0, 1.0, 1.0, 1.0};
      if (value != nullptr && value->size() == 4) {
        for (int i = 0; i < 4; ++i) c[i] = (*value)[static_cast<size_t>(i)];
      }
      static constexpr uint8_t kBits[4] = {kCyanFound, kMagentaFound, kYellowFound, kBlackFound};
      for (int i = 0; i < 4; ++i) {
        // A value of {0, 0.5, 0, 1} adds Magenta and Black. Cyan and Yellow keep their bits clear,
        // so a later colour can still add them.
        if ((mProcessInksFound & kBits[i]) != 0 || c[i] == 0.0) continue;
        mExtractor->AddSeparationToRecord(record, mPageIndex, PdfSupport::ProcessSeparation(i));
        mProcessInksFound |= kBits[i];
      }
      return;
    }
    default:
      return;
  }
}

void PDFVisitor::AddColor(const GOColor* color) {
  if (color == nullptr || !color->space || mRecord == nullptr) return;
  const GOColorSpaceKind kind = color->space->GetKind();
  if ((kind == GOColorSpaceKind::kDeviceN || kind == GOColorSpaceKind::kSeparation) &&
      OutsideSoftMasks() && Wants(QorFileInfo::kInfoSeparations)) {
    // Painting again with an ink space already added for the page, with the
    // same colorants non-zero, adds nothing new: the thousands of paths of a
    // page do not each convert and compare their inks again. The space is
    // kept alive with its entry, so its address names it for the page.
    uint64_t mask = ~uint64_t{0};
    // Each non-zero colorant sets its bit, so {0, 0.3, 1} gives the mask 6. The limit of 64 keeps
    // the shift within the width of the mask, and a Separation space keeps the mask with all bits
    // set.
    const size_t count = color->space->GetColorantNames().size();
    if (kind == GOColorSpaceKind::kDeviceN && color->value.size() == count && count <= 64) {
      mask = 0;
      for (size_t i = 0; i < count; ++i) {
        if (color->value[i] != 0.0) mask |= uint64_t{1} << i;
      }
    }
    // emplace reports false when this pair of space and mask is already stored, which ends the
    // work early.
    if (!mAddedSpaces.emplace(std::make_pair(color->space.get(), mask), color->space).second) {
      return;
    }
  }
  AddColorSpace(*mRecord, color->space.get(), &color->value);
}

void PDFVisitor::VisitContentStart(bool softMask) {
  // A counter rather than a flag, because soft masks can nest; each start needs its matching end
  // or later content would be taken for mask content.
  if (softMask) ++mSoftMaskDepth;
}

void PDFVisitor::VisitContentEnd(bool softMask) {
  if (softMask) --mSoftMaskDepth;
}

void PDFVisitor::AddText(const GOTextInfo& text) {
  if (Wants(QorFileInfo::kInfoTexts)) mPageText.mText += UTF8ToUni16String(text.unicode);
}

void PDFVisitor::AddFont(const GOFont* font) {
  if (!Wants(QorFileInfo::kInfoFonts) || font == nullptr || mRecord == nullptr) return;
  // A font without a name has nothing to be listed under.
  if (font->GetName().empty()) return;
  const QorFileInfoFont entry(
      PdfSupport::DecodeName(font->GetName()),
      font->IsEmbedded() ? QorFileInfoFont::kFontEmbedded : QorFileInfoFont::kFontNotEmbedded);
  mRecord->AddFont(entry);
  const uint32_t page = mExtractor->RecordPageFor(*mRecord, mPageIndex);
  // The record may hold fewer pages than the index asks for; the font is then kept in the
  // file-level list only.
  if (page < mRecord->GetPageCount()) mRecord->GetPageInfo(page).AddFont(entry);
}

void PDFVisitor::VisitText(const GOTextInfo& text) {
  AddText(text);
  if (Wants(QorFileInfo::kInfoSeparations) && !mSkipColours) {
    if (text.filled) AddColor(text.fill);
    if (text.stroked) AddColor(text.stroke);
  }
  AddFont(text.font);
}

// Clipping text puts no colour on the page, so its characters and font are noted but no inks.
void PDFVisitor::VisitClipText(const GOTextInfo& text) {
  AddText(text);
  AddFont(text.font);
}

void PDFVisitor::VisitPath(const GOPathInfo& path) {
  // Runs even when colours are skipped, since flaps and station numbers do not depend on inks.
  if (Wants(QorFileInfo::kInfoStationNumber | QorFileInfo::kInfoTrimAndBleed)) {
    MarkedObjects(path);
  }
  if (!mSkipColours) {
    if (path.filled) AddColor(path.fill);
    if (path.stroked) AddColor(path.stroke);
  }
}

void PDFVisitor::MarkedObjects(const GOPathInfo& path) {
  if (path.marks == nullptr || mRecord == nullptr) return;
  // Positions are stored relative to the centre of the trim box: with the centre at x = 300, an
  // edge at 310 is stored as 10.
  const auto [cx, cy] = mRecord->GetTrimBoxCenter();
  for (const GOMarkedContent& mark : *path.marks) {
    if (mark.tag != "Yelk_Object") continue;
    GAObject properties = mark.properties;
    if (!properties.isDictionary()) continue;
    GAObject nameObject = GAGet(properties, "Name");
    if (!nameObject.isString()) continue;
    const std::string name = GAString(nameObject);
    if (name == "TrimmableFlap" || name == "BleedingFlap") {
      const auto type = name == "TrimmableFlap" ? QorFileInfoTrimAndBleed::Region::kTrimmableFlap
                                                : QorFileInfoTrimAndBleed::Region::kBleedingFlap;
      mRecord->GetTrimAndBleed().AddRegion(QorFileInfoTrimAndBleed::Region(
          path.box.x0 - cx, path.box.y0 - cy, path.box.x1 - cx, path.box.y1 - cy, type));
      *mFoundBits |= QorFileInfo::kInfoTrimAndBleed;
    } else if (name == "StationNumber") {
      const GOMatrix& m = path.matrix;
      double px = 0;
      double py = 0;
      // The corner of the box in user space is carried through the matrix and takes the place of
      // the matrix's own translation, while a to d are stored as they are. A new station number
      // also clears the found bits for its text parameters and colour.
      m.Apply(path.userBox.x0, path.userBox.y0, px, py);
      mRecord->GetStationNumber().SetTransformation(
          QorFileInfoStationNumber::Transformation(m.a, m.b, m.c, m.d, px - cx, py - cy));
      *mFoundBits |= QorFileInfo::kInfoStationNumber;
      *mFoundBits &= ~static_cast<uint32_t>(QorFileInfo::kInfoStationNumberTextParameters |
                                            QorFileInfo::kInfoStationNumberColor);
    }
  }
}

// Only queues the image, since reading pixels is costly and may prove unnecessary once the rest of
// the page has added its inks.
void PDFVisitor::VisitImageResource(const GOImageResource& image) {
  if (image.isMask || !OutsideSoftMasks() || mSkipColours) return;
  if (!Wants(QorFileInfo::kInfoSeparations)) return;
  // An indirect image used several times is queued once, by its object id; a direct one has no id
  // to compare. The cap on the next line bounds the queue.
  if (image.stream.isIndirect() && !mImageIds.insert(image.stream.getObjGen()).second) return;
  if (mImages.size() < 4096) mImages.push_back(image);
}

void PDFVisitor::VisitImage(const GOImagePlacement& image) {
  // Only a mask is painted with the current fill colour; other images have their inks judged from
  // the queued resources.
  if (image.isMask && !mSkipColours) AddColor(image.fill);
  AddOPI(image.opi);
}

void PDFVisitor::VisitInlineImage(const GOImagePlacement& image) {
  if (mSkipColours || mRecord == nullptr) return;
  if (image.isMask) {
    AddColor(image.fill);
  } else if (image.space) {
    // The pixels of an inline image are not examined, so all inks of its space count as used.
    AddColorSpace(*mRecord, image.space.get(), nullptr);
  }
}

void PDFVisitor::VisitForm(GAObject form) { AddOPI(GAGet(form, "OPI")); }

// Reads the file name from the OPI dictionary, preferring the 1.3 entry over 2.0, and lists it as
// a picture reference. Any missing or differently typed level ends the search without an entry.
void PDFVisitor::AddOPI(GAObject opi) {
  if (!Wants(QorFileInfo::kInfoPictures) || mRecord == nullptr || !opi.isDictionary()) return;
  GAObject version = GAGet(opi, "1.3");
  if (version.isNull()) version = GAGet(opi, "2.0");
  if (!version.isDictionary()) return;
  GAObject fileSpec = GAGet(version, "F");
  if (!fileSpec.isDictionary()) return;
  GAObject file = GAGet(fileSpec, "F");
  if (!file.isString()) return;
  QorFileInfoPicture picture;
  picture.mName = UTF8ToUni16String(GATextString(file));
  picture.mKind = QorFileInfoPicture::kPictureReference;
  mRecord->AddPicture(picture);
  const uint32_t page = mExtractor->RecordPageFor(*mRecord, mPageIndex);
  if (page < mRecord->GetPageCount()) mRecord->GetPageInfo(page).AddPicture(picture);
}

// ---- Shadings -------------------------------------------------------------------

namespace {

using Values = std::vector<std::vector<double>>;

// Appends sample outputs of a shading function, from which the caller learns which channels are
// ever non-zero. They serve to detect inks, not to reproduce the gradient.
void FunctionValues(const GOFunction& f, const Values& points, Values& out) {
  switch (f.GetType()) {
    case 0: {
      const size_t n = f.GetOutputCount();
      // The largest sample value, 255 for 8 bits, so that the quotients below run from 0 to 1.
      const double max = std::ldexp(1.0, f.GetBitsPerSample()) - 1.0;
      const auto& samples = f.GetSamples();
      // The test of n keeps a function without outputs from looping forever, and an incomplete
      // last group of samples is left out.
      for (size_t i = 0; n > 0 && i + n <= samples.size() && out.size() < 4096; i += n) {
        std::vector<double> v(n);
        for (size_t j = 0; j < n; ++j) v[j] = samples[i + j] / max;
        out.push_back(std::move(v));
      }
      break;
    }
    case 2:
      // An exponential function runs between C0 and C1, so its two ends show its channels without
      // any input points.
      if (points.empty()) {
        out.push_back(f.GetC0());
        out.push_back(f.GetC1());
        break;
      }
      [[fallthrough]];
    // A calculator function can only be evaluated at given points; without them it yields nothing,
    // and the caller then counts every ink of the space.
    case 4:
      for (const auto& p : points) {
        std::vector<double> v;
        if (f.Evaluate(p, v)) out.push_back(std::move(v));
      }
      break;
    case 3:
      for (const auto& sub : f.GetFunctions()) {
        if (sub->GetType() == 2 && points.empty()) {
          out.push_back(sub->GetC0());
          out.push_back(sub->GetC1());
        } else {
          for (const auto& p : points) {
            std::vector<double> v;
            if (sub->Evaluate(p, v)) out.push_back(std::move(v));
          }
        }
      }
      break;
    default:
      break;
  }
}

}  // namespace

void PDFVisitor::VisitShading(GAObject shading, GAObject resources) {
  if (mSkipColours || mRecord == nullptr || !Wants(QorFileInfo::kInfoSeparations)) return;
  const int type = GAInteger(GAGet(shading, "ShadingType"), 0);
  auto space = GOColorSpace::Create(GAGet(shading, "ColorSpace"), resources);
  if (!space) return;
  // For types other than 1 to 3 the colours are not examined, so every ink of the space is added.
  if (type < 1 || type > 3) {
    AddColorSpace(*mRecord, space.get(), nullptr);
    return;
  }
  // The inks the space can give at all.
  QorFileInfo all;
  // AddColorSpace skips process inks whose bits are set, so the bits are cleared for the probe;
  // otherwise inks already found would be missing from the scratch record.
  const uint8_t saved = mProcessInksFound;
  mProcessInksFound = 0;
  AddColorSpace(all, space.get(), nullptr);
  mProcessInksFound = saved;
  // When the record already holds all these inks as real ones, evaluating the functions could add
  // nothing.
  if (AllIn(all, *mRecord, true, false)) {
    AddColorSpace(*mRecord, space.get(), nullptr);
    return;
  }
  Values points;
  GAObject domain = GAGet(shading, "Domain");
  // Type 1 functions take two inputs, so the four corners of the domain are sampled: [0 1 0 2]
  // gives (0,0), (1,0), (0,2) and (1,2). The other types leave points empty.
  if (type == 1 && GAArraySize(domain) == 4) {
    const double x0 = GANumber(GAItem(domain, 0));
    const double x1 = GANumber(GAItem(domain, 1));
    const double y0 = GANumber(GAItem(domain, 2));
    const double y1 = GANumber(GAItem(domain, 3));
    points = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  }
  Values values;
  const auto functions = GOFunction::CreateList(GAGet(shading, "Function"));
  if (functions.size() == 1) {
    FunctionValues(*functions[0], points, values);
  } else if (functions.size() > 1) {
    // One function per component: their values side by side.
    std::vector<Values> parts;
    for (const auto& f : functions) {
      parts.emplace_back();
      FunctionValues(*f, points, parts.back());
    }
    // Row i joins the i-th value of every function. Four functions whose ends are 0 and 1, 0 and
    // 0, 0 and 0.5, 0 and 0 give {0, 0, 0, 0} and {1, 0, 0.5, 0}. Rows that lack a component are
    // dropped.
    const size_t count = parts[0].size();
    for (size_t i = 0; i < count; ++i) {
      std::vector<double> v;
      for (const auto& part : parts) {
        if (i < part.size() && !part[i].empty()) v.push_back(part[i][0]);
      }
      if (v.size() == functions.size()) values.push_back(std::move(v));
    }
  }
  // With no sample to judge by, all inks of the space are assumed to be used.
  if (values.empty()) {
    AddColorSpace(*mRecord, space.get(), nullptr);
    return;
  }
  QorFileInfo used;
  mProcessInksFound = 0;
  const bool cmyk = space->GetKind() == GOColorSpaceKind::kDeviceCMYK;
  for (const auto& v : values) {
    AddColorSpace(used, space.get(), &v);
    // Once every possible ink has turned up, further values cannot change the outcome.
    if (used.GetSeparations().size() >= all.GetSeparations().size()) break;
    if (cmyk && mProcessInksFound == 0xF) break;
  }
  // The saved bits come back first, and the loop then adds only those of inks really put into the
  // page's record.
  mProcessInksFound = saved;
  for (const auto& s : used.GetSeparations()) {
    mExtractor->AddSeparationToRecord(*mRecord, mPageIndex, s);
    mProcessInksFound |= ProcessBitOf(s.mName);
  }
}

// ---- Image analysis -------------------------------------------------------------

void PDFVisitor::AnalyseImages() {
  for (const GOImageResource& image : mImages) AnalyseImage(image);
  mImages.clear();
}

// Finds which inks an image really uses by reading its pixels. It first lists the inks its space
// could give, returns early if the record has them all, and otherwise marks channels as used until
// every one is marked or the rows run out.
void PDFVisitor::AnalyseImage(const GOImageResource& image) {
  if (!image.space || mRecord == nullptr) return;
  const GOColorSpace* space = image.space.get();
  const bool indexed = space->GetKind() == GOColorSpaceKind::kIndexed;
  // An indexed image stores palette positions, so its inks come from the palette's base space.
  const GOColorSpace* base = indexed ? space->GetBase().get() : space;
  if (base == nullptr) return;
  // The inks the image can give, in channel order.
  QorFileInfo channels;
  const uint8_t saved = mProcessInksFound;
  mProcessInksFound = 0;
  AddColorSpace(channels, base, nullptr);
  mProcessInksFound = saved;
  // Saves reading the pixels when each possible ink is already recorded with equal data.
  if (AllIn(channels, *mRecord, false, true)) return;

  // Channels are judged in the space that holds ink amounts.
  const GOColorSpace* judged = base;
  if (judged->GetKind() == GOColorSpaceKind::kICCBased && judged->GetAlternate()) {
    judged = judged->GetAlternate().get();
  }
  std::vector<std::string> names;
  bool additive = false;
  switch (judged->GetKind()) {
    case GOColorSpaceKind::kDeviceCMYK:
      names = {"Cyan", "Magenta", "Yellow", "Black"};
      break;
    case GOColorSpaceKind::kSeparation:
    case GOColorSpaceKind::kDeviceN:
      names = judged->GetColorantNames();
      break;
    case GOColorSpaceKind::kDeviceGray:
    case GOColorSpaceKind::kCalGray:
      names = {"Black"};
      additive = true;
      break;
    case GOColorSpaceKind::kDeviceRGB:
    case GOColorSpaceKind::kCalRGB:
      names = {"Cyan", "Magenta", "Yellow", "Black"};
      additive = true;
      break;
    default:
      return;
  }
  // n counts the components stored per pixel, 1 for an indexed image, while baseN counts those of
  // the colour being judged, such as 4 for a CMYK palette.
  const size_t n = static_cast<size_t>(space->GetComponentCount());
  const size_t baseN = static_cast<size_t>(judged->GetComponentCount());
  std::vector<bool> used(names.size(), false);
  size_t usedCount = 0;
  const auto& decode = image.decode;
  // Maps a byte of 0..255 back to a palette position. With 4 bits the scale is 15/255, so a byte
  // of 51 means entry 3.
  const double indexScale =
      indexed ? (std::ldexp(1.0, std::min(image.bitsPerComponent, 8)) - 1.0) / 255.0 : 0.0;
  std::vector<double> pixel(n);
  std::vector<double> inks;
  image.ReadRows([&](const std::vector<uint8_t>& row) {
    for (size_t at = 0; at + n <= row.size(); at += n) {
      for (size_t c = 0; c < n; ++c) {
        double v = row[at + c] / 255.0;
        // Applies the image's Decode pair for this component: [1 0] inverts, turning 0.2 into 0.8.
        // Indexed images skip it, and so do components without a full pair.
        if (!indexed && decode.size() >= 2 * (c + 1)) {
          v = decode[2 * c] + v * (decode[2 * c + 1] - decode[2 * c]);
        }
        pixel[c] = v;
      }
      const std::vector<double>* value = &pixel;
      if (indexed) {
        const int index = static_cast<int>(std::lround(row[at] * indexScale));
        // A position that the palette cannot resolve says nothing about inks, so the pixel is
        // skipped.
        if (!space->LookupIndex(index, inks)) continue;
        value = &inks;
      }
      if (value->size() < baseN) continue;
      if (additive) {
        // Any colour short of white uses every channel.
        bool white = true;
        for (size_t c = 0; c < baseN; ++c) white = white && (*value)[c] >= 1.0;
        if (!white) {
          std::fill(used.begin(), used.end(), true);
          usedCount = used.size();
        }
      } else {
        // For ink spaces any amount above zero marks the channel; the bound on used.size() keeps
        // extra components from running past the names.
        for (size_t c = 0; c < baseN && c < used.size(); ++c) {
          if (!used[c] && (*value)[c] > 0.0) {
            used[c] = true;
            ++usedCount;
          }
        }
      }
      // No later pixel can change the result once all channels are marked, so false is returned to
      // end the reading.
      if (usedCount == used.size()) return false;
    }
    return true;
  });
  // The entries recorded come from the probe, which carries their colours; names only links each
  // one to its channel.
  for (const auto& s : channels.GetSeparations()) {
    for (size_t c = 0; c < names.size(); ++c) {
      if (used[c] && names[c] == s.mName) {
        mExtractor->AddSeparationToRecord(*mRecord, mPageIndex, s);
        mProcessInksFound |= ProcessBitOf(s.mName);
        break;
      }
    }
  }
}

}  // namespace QorSys
