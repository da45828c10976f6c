#include <kernel/picture/pdf_pictures.h>

#include "kernel/picture/file_previews_p.h"
#include "kernel/picture/pdf_pictures_p.h"
#include "kernel/picture/picture_kinds_p.h"
#include "kernel/picture/picture_tables_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/run_mode.h>
#include <kernel/output/xmp_composer.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/picture/pixel_draw.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/separation/color_books.h>
#include <kernel/separation/ink_book_controller.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include <appcore/font_caching.h>
#include <appcore/localization.h>
#include <fileinfo/extractor_pdf.h>
#include <fileinfo/file_info.h>
#include <genlib/colour.h>
#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/units.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <syslib/text.h>
#include <xmptoolkit/xmplib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Largest side of a preview the file itself carries (thumbnail, separation
// previews): larger ones are not read.
constexpr int kPdfMaxPreviewSide = 8192;
// The resolution a page is rendered at for its preview, pixels per inch.
constexpr int kPdfPreviewResolution = 144;
// A page of one ink is rendered again for a render whose device pixels are
// finer than its preview's by more than this factor (a preview pixel would
// misplace an edge by more than a device pixel), up to the renderer's
// finest resolution and longest side.
constexpr double kPdfFinerRenderAbove = 1.5;
constexpr int kPdfFinestResolution = 2400;
constexpr int kPdfMaxRenderSide = 4096;

bool gPdfPreflightErrorSeen = false;

PictureList* PdfList(const jobstr* job) { return PictureTableOf(job, PictureKind::kPdf); }

// The last record of the file for `page`, or -1: the page asked for and the
// page read (a page past the end reads the last) both name a record.
int PdfFindPage(const PictureList& list, const QorSys::filref& ref, int page) {
  for (size_t i = list.records.size(); i-- > 0;) {
    const auto* record = dynamic_cast<const QorPDF::pdftyp*>(list.records[i].get());
    if (!record || !(record->fileRef == ref)) continue;
    if (record->pageWanted == page || record->pageRequested == page) return static_cast<int>(i);
  }
  return -1;
}

QorPDF::pdftyp* PdfAt(const jobstr* job, int index) {
  PictureList* list = PdfList(job);
  if (!list || index < 0 || index >= static_cast<int>(list->records.size())) return nullptr;
  return dynamic_cast<QorPDF::pdftyp*>(list->records[static_cast<size_t>(index)].get());
}

QorPDF::pdftyp* PdfByPicture(const jobstr* job, int picture) {
  return picture < kPdfPictureBase ? nullptr : PdfAt(job, picture - kPdfPictureBase);
}

// Points (or any length) times `factor`, rounded and kept in int range.
int PdfRound(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::lround(std::clamp(value, -2147483647.0, 2147483647.0)));
}
int PdfTruncate(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(value, -2147483647.0, 2147483647.0));
}

std::filesystem::path PdfPathOf(QorSys::fil* file) {
  QorSys::filref ref;
  QorSys::filrefnew(&ref, file);
  return std::filesystem::path(ref.getFullPathAsUtf8());
}

// The layer's identifiers of page-box kinds 0 to 4.
constexpr int kPdfPageBoxIds[kPageBoxKindCount] = {kGOMediaBox, kGOCropBox, kGOBleedBox, kGOArtBox,
                                                   kGOTrimBox};

// Separations of the file information and the conflicts among their names.
class PdfNameConflicts {
 public:
  // Reports a name that differs from one taken before only in case.
  void Check(const QorSys::Uni16String& name) {
    for (const QorSys::Uni16String& taken : mTaken) {
      if (QorSys::Uni16CharCompareWithOptions(taken, name, 1) == 0) {
        if (QorSys::Uni16CharCompareWithOptions(taken, name, 0) != 0) {
          QorGen::ShowInfoMessage(
              TivaneCore::GetLocalizedUni16String("PLACE PDF/SEPARATION NAME CONFLICT"), 3, 1);
        }
        return;
      }
    }
    mTaken.push_back(name);
  }

 private:
  std::vector<QorSys::Uni16String> mTaken;
};

// A flat paint of a 64-value colour: flags 0, opacity 25600, normal
// blending, soft mask 10000, screen 0xFFFE.
int PdfFlatPaint(jobstr* job, const uint8_t values[64]) {
  return painewflat(job, 0, values, 25600, Normal, 10000, 0xFFFE, false);
}

// The separations of the file information into the job and the record (the
// record may be null).
void PdfCreateSeparations(jobstr* job, const std::vector<QorSys::QorFileInfoSeparation>& list,
                          QorPDF::pdftyp* record, PdfNameConflicts& conflicts) {
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
  if (record) record->separationCount = static_cast<int>(list.size());
  int position = 0;
  int taken = 0;
  for (const QorSys::QorFileInfoSeparation& separation : list) {
    if (separation.mSkip) continue;
    // A file lists at most as many inks as a job has separations.
    if (taken++ >= kPictureSeparationCount) break;
    conflicts.Check(separation.mWideName);
    const std::string name = QorSys::Uni16ToUTF8String(separation.mWideName);
    int c = separation.mCyan;
    int m = separation.mMagenta;
    int y = separation.mYellow;
    int k = separation.mBlack;
    int r = separation.mRed;
    int g = separation.mGreen;
    int b = separation.mBlue;
    if (c != 0 || m != 0 || y != 0 || k != 0) {
      QorGen::cmykrgb(c, m, y, k, r, g, b);
    } else {
      QorGen::rgbcmyk(r, g, b, c, m, y, k, 1.0, 1.0);
      c = c * 100 / 255;
      m = m * 100 / 255;
      y = y * 100 / 255;
      k = k * 100 / 255;
    }
    const int slot =
        TivaneLib::AddSeparation(job, name, 0.0f, c, m, y, k, r, g, b, separation.mOpaque, 0.0f,
                                 0.0f, 0.0f, true, false, "");
    if (record && position < kPictureSeparationCount) {
      record->Add(position++, slot, separation.mSoftMaskInk ? 2 : 1);
    }
    if (slot >= 0 && artque != 2) {
      uint8_t vr = static_cast<uint8_t>(r);
      uint8_t vg = static_cast<uint8_t>(g);
      uint8_t vb = static_cast<uint8_t>(b);
      if (!TivaneLib::YelkInkBookController::Instance().ValidateRGB(name, "", &vr, &vg, &vb)) {
        TivaneLib::sepSetRGB(job, slot, vr, vg, vb);
      }
    }
  }
}

// The inks of a native file's XMP packet.
void PdfImportXmpInks(jobstr* job, const XMPlib& xmp,
                      const std::vector<QorSys::QorFileInfoSeparation>& list,
                      QorPDF::pdftyp* record, PdfNameConflicts& conflicts) {
  std::vector<XMPlInk> inks;
  xmp.GetInks(inks);
  int position = 0;
  static const char* const kProcessNames[4] = {"cyan", "magenta", "yellow", "black"};
  // A packet lists at most as many inks as a job has separations.
  if (inks.size() > static_cast<size_t>(kPictureSeparationCount))
    inks.resize(kPictureSeparationCount);
  for (const XMPlInk& ink : inks) {
    std::string name;
    TivaneLib::ConvertXMPInkNameToTivaneSeparationName(ink, name);
    const int count = sepfrejob(job);
    const QorSys::Uni16String wide = QorSys::UTF8ToUni16String(name);
    conflicts.Check(wide);
    int slot = -1;
    if (ink.inkBook == "process") {
      for (int i = 0; i < 4; ++i) {
        if (QorSys::utf8CompareNoCase(ink.name, kProcessNames[i]) == 0) {
          sepnewcmyk(job, i, true);
          slot = sepgetcmyk(job, i);
        }
      }
    } else {
      uint8_t c = 0, m = 0, y = 0, k = 0, r = 0, g = 0, b = 0;
      int opaque = 0;
      float angle = 0.0f;
      if (guideFindExactSeparation(job, wide, &c, &m, &y, &k, &r, &g, &b, &opaque, &angle) >= 0) {
        slot = TivaneLib::AddSeparation(job, name, angle, c, m, y, k, r, g, b, opaque != 0, 0.0f,
                                        0.0f, 0.0f, true, true, ink.inkBook);
      } else {
        const auto byte = [](double v) {
          return std::isfinite(v) ? static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0))
                                  : 0;
        };
        const int ir = byte(ink.red);
        const int ig = byte(ink.green);
        const int ib = byte(ink.blue);
        int ic = 0, im = 0, iy = 0, ik = 0;
        const auto same = std::find_if(list.begin(), list.end(), [&](const auto& s) {
          return !s.mSkip && s.mRealSeparation && QorSys::Uni16ToUTF8String(s.mWideName) == name;
        });
        if (same != list.end()) {
          ic = same->mCyan;
          im = same->mMagenta;
          iy = same->mYellow;
          ik = same->mBlack;
        } else {
          QorGen::rgbcmyk(ir, ig, ib, ic, im, iy, ik, 1.0, 1.0);
          ic = ic * 100 / 255;
          im = im * 100 / 255;
          iy = iy * 100 / 255;
          ik = ik * 100 / 255;
        }
        slot = TivaneLib::AddSeparation(job, name, 0.0f, ic, im, iy, ik, ir, ig, ib, false, 0.0f,
                                        0.0f, 0.0f, true, true, ink.inkBook);
      }
    }
    if (slot >= count) {
      if (ink.use == "opaque") {
        markSeparationAsOpaque(job, slot, true);
      } else if (ink.use == "technical") {
        markSeparationAsTechnical(job, slot, true);
      } else if (ink.use == "varnish") {
        markSeparationAsVarnish(job, slot, true);
      }
      SetSeparationPrintingMethod(job, slot, ink.printingMethod, true);
    }
    if (record) {
      bool special = ink.use == "omask";
      for (const QorSys::QorFileInfoSeparation& s : list) {
        if (!s.mSkip && s.mSoftMaskInk &&
            QorSys::utf8CompareNoCase(QorSys::Uni16ToUTF8String(s.mWideName), name) == 0) {
          special = true;
        }
      }
      record->Add(position++, slot, special ? 2 : 1);
    }
  }
}

// The separations of the file information into the job and the record
// (native files through their XMP packet); `xmp` may be null.
void PdfTakeSeparations(jobstr* job, const QorSys::QorFileInfo& info,
                        const std::vector<QorSys::QorFileInfoSeparation>& list,
                        QorPDF::pdftyp* record, XMPlib* xmp) {
  PdfNameConflicts conflicts;
  if (info.HasXMPData()) {
    XMPlib own;
    XMPlib& packet = xmp ? *xmp : own;
    int version = 0;
    if (packet.SetXML(info.GetXMPBlob()) && packet.GetPDFNativeVersion(version) && version > 0) {
      if (record) {
        record->normalized = true;
        std::vector<XMPlExtRef> references;
        record->hasExternalLinks = packet.GetExtRefs(references) && !references.empty();
        record->xmpData = std::make_shared<std::string>(info.GetXMPBlob());
      }
      {
        TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
        PdfImportXmpInks(job, packet, list, record, conflicts);
      }
      TivaneLib::RetrieveScreensFromXMP(job, info.GetXMPBlob());
      return;
    }
  }
  PdfCreateSeparations(job, list, record, conflicts);
}

NestedParameters& PdfNested(QorPDF::pdftyp& record) {
  if (!record.nestedParameters) record.nestedParameters = std::make_shared<NestedParameters>();
  return *record.nestedParameters;
}

// Station number, trim and bleed of the file information.
void PdfTakeNestedParameters(jobstr* job, const QorSys::QorFileInfo& info, QorPDF::pdftyp& record) {
  const double units = QorDB::getppi() / 72.0;
  const uint32_t types = info.GetAvailableInfoTypes();
  if ((types & QorSys::QorFileInfo::kInfoStationNumber) != 0) {
    NestedParameters& nested = PdfNested(record);
    nested.setStationNumber(true);
    const QorSys::QorFileInfoStationNumber& station = info.GetStationNumber();
    const auto& t = station.GetTransformation();
    QorDB::mattyp matrix;
    QorDB::matset(matrix, t.mD, -t.mB, -t.mC, t.mA);
    nested.setTextMatrix(matrix);
    nested.setPosition(PdfTruncate(-t.mF * units), PdfTruncate(t.mE * units));
    if ((types & QorSys::QorFileInfo::kInfoStationNumberTextParameters) != 0) {
      const auto& text = station.GetTextParameters();
      nested.setTextParameter(
          3, TivaneCore::FontNameToNumber(QorSys::Uni16ToUTF8String(text.GetFont().mName), 1,
                                          job->fontCache));
      nested.setTextParameter(1, PdfTruncate(text.GetSize() * units));
      nested.setTextParameter(7, PdfTruncate(text.GetSpacing() * 65536.0));
      const auto align = [](int a) { return a == 1 || a == 2 ? a : 0; };
      nested.setTextParameter(6, align(text.GetAlignment().first));
      nested.setTextParameter(8, align(text.GetAlignment().second));
    }
    if ((types & QorSys::QorFileInfo::kInfoStationNumberColor) != 0) {
      const auto& colour = station.GetColor();
      if (colour.Begin() != colour.End() && colour.Begin()->first == "All") {
        nested.setTextParameter(0, 1);
      } else {
        uint8_t values[64];
        std::fill(std::begin(values), std::end(values), 255);
        for (auto it = colour.Begin(); it != colour.End(); ++it) {
          const int slot = sepfind(job, it->first.c_str());
          if (slot >= 0 && slot < 64) {
            values[slot] =
                static_cast<uint8_t>(std::clamp(PdfTruncate(it->second * 100.0), 0, 255));
          }
        }
        nested.setTextParameter(0, PdfFlatPaint(job, values));
      }
    }
  }
  if ((types & QorSys::QorFileInfo::kInfoTrimAndBleed) != 0) {
    NestedParameters& nested = PdfNested(record);
    const QorSys::QorFileInfoTrimAndBleed& trim = info.GetTrimAndBleed();
    double top = 0, left = 0, right = 0, bottom = 0;
    trim.GetTrim(top, left, right, bottom);
    nested.setTrim(PdfTruncate(top * units), PdfTruncate(left * units), PdfTruncate(right * units),
                   PdfTruncate(bottom * units));
    nested.setBleed(PdfTruncate(trim.GetBleed() * units));
    for (auto it = trim.GetRegionsBegin(); it != trim.GetRegionsEnd(); ++it) {
      double rt = 0, rl = 0, rb = 0, rr = 0;
      it->GetCoordinates(rt, rl, rb, rr);
      QorSys::tn_rectangle<int32_t> rect;
      rect.top = PdfTruncate(-rt * units);
      rect.left = PdfTruncate(rl * units);
      rect.bottom = PdfTruncate(-rb * units);
      rect.right = PdfTruncate(rr * units);
      const int type = it->GetType() == 0 ? 2 : it->GetType() == 1 ? 1 : 0;
      nested.addFlap(rect, static_cast<NestedParameters::FlapType>(type));
    }
  }
}

// Separations, station number and trim and bleed of the record's page.
void PdfReadPageInformation(jobstr* job, QorPDF::pdftyp& record) {
  if (!job) return;
  QorSys::QorFileInfoExtractorPDF extractor(record.fileRef.convertToFileSpec(), nullptr);
  std::unique_ptr<QorSys::QorFileInfo> info(extractor.ExtractFileInfo(
      0x11640, static_cast<unsigned long>(std::max(record.pageWanted, 0))));
  if (!info) return;
  // The extraction of one page answers that page as its only one.
  const uint32_t page = info->GetPageCount() > 1 ? static_cast<uint32_t>(record.pageWanted) : 0;
  if (page >= info->GetPageCount()) return;
  PdfTakeSeparations(job, *info, info->GetPageInfo(page).GetSeparations(), &record, nullptr);
  PdfTakeNestedParameters(job, *info, record);
}

void PdfFreePreviews(QorPDF::pdftyp& record) {
  for (QorSys::drapix*& pix : record.separationPreviews) {
    QorSys::drapixdea(pix);
    pix = nullptr;
  }
  record.SetPreview(nullptr);
  record.SetReducedPreview(nullptr);
  record.renderedInk = -1;
  record.renderedCoverage.reset();
  record.renderedBox = 0;
  record.fineResolution = 0;
  record.finePreview.reset();
  record.fineCoverage.reset();
  record.pooledPreviews.clear();
}

std::shared_ptr<QorSys::drapix> PdfShared(QorSys::drapix* pix) {
  return std::shared_ptr<QorSys::drapix>(pix, [](QorSys::drapix* p) { QorSys::drapixdea(p); });
}

// The separation preview of the record's rendered ink from a rendering of
// the page (bytes t, red, green, blue): 255 - the tint each painted pixel
// shows, down to 0 for a solid, and 0 where the page is blank; `coverage`
// gets the plane that tells the two apart (255 where the page paints, 0
// where it is blank). Null when they cannot be made.
QorSys::drapix* PdfInkPreviewOf(const QorPDF::pdftyp& record, const QorSys::drapix& rendering,
                                std::shared_ptr<QorSys::drapix>& coverage) {
  coverage.reset();
  if (rendering.GetBytesPerPixel() != 4 || rendering.GetHeight() <= 0 ||
      rendering.GetWidth() <= 0) {
    return nullptr;
  }
  QorSys::drapix* own = QorSys::drapix8all(rendering.GetHeight(), rendering.GetWidth());
  std::shared_ptr<QorSys::drapix> covered =
      PdfShared(QorSys::drapix8all(rendering.GetHeight(), rendering.GetWidth()));
  if (!own || !covered) {
    QorSys::drapixdea(own);
    return nullptr;
  }
  const uint8_t* in = rendering.GetPixels();
  uint8_t* out = own->GetPixels();
  uint8_t* cover = covered->GetPixels();
  const size_t count =
      static_cast<size_t>(rendering.GetHeight()) * static_cast<size_t>(rendering.GetWidth());
  const size_t channel = 1u + record.renderedInkChannel;
  for (size_t i = 0; i < count; ++i, in += 4) {
    const bool blank = in[0] == 255;
    out[i] = blank ? uint8_t{0} : static_cast<uint8_t>(255 - record.renderedInkTints[in[channel]]);
    cover[i] = blank ? uint8_t{0} : uint8_t{255};
  }
  coverage = std::move(covered);
  return own;
}

// A page that paints with one ink only, whose file carries no separation
// previews, prints plate by plate from its rendering: the ink's preview is
// the tint each painted pixel shows (255 - tint, so that a solid prints
// full), with a coverage plane beside it for where the page is blank; the
// plates of the other inks are left to what lies beneath. The tint is read on the colour channel
// the ink darkens most, from how the renderer shows the ink's CMYK at each tint (from its display
// colour when that cannot be rendered). A page of several inks keeps its composite, whose colours
// cannot be told apart into inks.
void PdfSeparatePageOfOneInk(const jobstr* job, QorPDF::pdftyp& record) {
  const QorSys::drapix* composite = record.preview;
  if (!composite || composite->GetBytesPerPixel() != 4 || composite->GetHeight() <= 0 ||
      composite->GetWidth() <= 0) {
    return;
  }
  int ink = -1;
  for (int position = 0; position < kPictureSeparationCount; ++position) {
    const int slot = record.GetMappedSeparation(position);
    if (slot < 0 || slot >= kPictureSeparationCount ||
        record.separationUsage[static_cast<size_t>(position)] == 0) {
      continue;
    }
    if (ink >= 0 && ink != slot) return;
    ink = slot;
  }
  if (ink < 0 || sepnampoi(job, ink) == nullptr) return;
  std::array<std::array<uint8_t, 3>, 256> ramp{};
  std::array<int, 4> cmyk{};
  sepcmyk(job, ink, cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
  if (!QorSys::RenderCmykRamp(cmyk, ramp)) {
    uint8_t rgb[3] = {0, 0, 0};
    sepgetrgb(job, ink, rgb);
    for (int tint = 0; tint < 256; ++tint) {
      for (int c = 0; c < 3; ++c) {
        ramp[static_cast<size_t>(tint)][static_cast<size_t>(c)] =
            static_cast<uint8_t>(255 - (255 - rgb[c]) * tint / 255);
      }
    }
  }
  size_t channel = 0;
  for (size_t c = 1; c < 3; ++c) {
    if (ramp[0][c] - ramp[255][c] > ramp[0][channel] - ramp[255][channel]) channel = c;
  }
  // The tint each value of that channel shows: the nearest on the ramp. An
  // ink that hardly darkens the paper (a white, a varnish) prints at full
  // strength wherever the page paints.
  constexpr int kLeastDarkening = 32;
  std::array<uint8_t, 256>& tintOf = record.renderedInkTints;
  if (ramp[0][channel] - ramp[255][channel] < kLeastDarkening) {
    tintOf.fill(255);
  } else {
    for (int value = 0; value < 256; ++value) {
      int best = 0;
      for (int tint = 1; tint < 256; ++tint) {
        if (std::abs(ramp[static_cast<size_t>(tint)][channel] - value) <
            std::abs(ramp[static_cast<size_t>(best)][channel] - value)) {
          best = tint;
        }
      }
      // A value that shows the solid as nearly as any tint does is the
      // solid: tints next to it may show alike in eight bits, and a solid
      // read as 99.6 % prints as a tint, with pinholes.
      if (std::abs(ramp[255][channel] - value) <=
          std::abs(ramp[static_cast<size_t>(best)][channel] - value)) {
        best = 255;
      }
      tintOf[static_cast<size_t>(value)] = static_cast<uint8_t>(best);
    }
  }
  record.renderedInkChannel = static_cast<uint8_t>(channel);
  std::shared_ptr<QorSys::drapix> coverage;
  QorSys::drapix* own = PdfInkPreviewOf(record, *composite, coverage);
  if (!own) return;
  QorSys::drapixdea(record.separationPreviews[static_cast<size_t>(ink)]);
  record.separationPreviews[static_cast<size_t>(ink)] = own;
  record.renderedInk = ink;
  record.renderedCoverage = std::move(coverage);
  record.hasSeparatedPreview = true;
}

// The record's rendered ink rendered again at `resolution` pixels per inch
// (lowered by the renderer for a large page): the MediaBox exactly, blank
// outside the page box the composite shows; `coverage` gets its coverage
// plane. Null when the file or page cannot be read again.
QorSys::drapix* PdfRenderInkAgain(QorPDF::pdftyp& record, int resolution,
                                  std::shared_ptr<QorSys::drapix>& coverage) {
  coverage.reset();
  const PictureRect& media = record.boundingBox;  // x0, y0, x1, y1
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, record.fileRef) != 0) return nullptr;
  // The page was read when placed; what the PDF layers find wrong with it
  // was told then.
  GOErrorReporterScope silent(nullptr);
  QorSys::drapix* rendered = nullptr;
  try {
    GODocument document(PdfPathOf(&file));
    const QorSys::PdfPreviewPage area{&document,
                                      static_cast<uint32_t>(std::max(record.pageWanted, 0)),
                                      {media[0], media[1], media[2], media[3]}};
    if (QorSys::ReadPreviewFromPictResource(&file, &rendered, (media[3] - media[1]) / 72.0,
                                            resolution, 0, &area) != 0) {
      rendered = nullptr;
    }
  } catch (const std::exception&) {
    QorSys::drapixdea(rendered);
    rendered = nullptr;
  }
  if (!rendered) return nullptr;
  const PictureRect* box =
      record.renderedBox != 0 ? record.GetPageBox(record.renderedBox) : nullptr;
  const double height = media[3] - media[1];
  const double width = media[2] - media[0];
  if (box && height > 0.0 && width > 0.0 && rendered->GetBytesPerPixel() == 4) {
    // Lower y, left, upper y, right in points: blank outside, as the
    // composite grown from that box to the MediaBox is.
    const int rows = rendered->GetHeight();
    const int columns = rendered->GetWidth();
    const double rowsPerPoint = rows / height;
    const double columnsPerPoint = columns / width;
    const int top = std::clamp(PdfRound((media[3] - (*box)[2]) * rowsPerPoint), 0, rows);
    const int bottom = std::clamp(PdfRound((media[3] - (*box)[0]) * rowsPerPoint), top, rows);
    const int left = std::clamp(PdfRound(((*box)[1] - media[0]) * columnsPerPoint), 0, columns);
    const int right = std::clamp(PdfRound(((*box)[3] - media[0]) * columnsPerPoint), left, columns);
    uint8_t* pixels = rendered->GetPixels();
    for (int y = 0; y < rows; ++y) {
      uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(columns) * 4;
      for (int x = 0; x < columns; ++x) {
        if (y >= top && y < bottom && x >= left && x < right) continue;
        std::memset(row + static_cast<size_t>(x) * 4, 255, 4);
      }
    }
  }
  QorSys::drapix* own = PdfInkPreviewOf(record, *rendered, coverage);
  QorSys::drapixdea(rendered);
  return own;
}

// A composite of the separation previews in display order (each byte v
// mixed as 0 for 0, else 255 - v); null when none has the given size.
QorSys::drapix* PdfMixSeparations(jobstr* job, const QorPDF::pdftyp& record, int rows,
                                  int columns) {
  if (rows <= 0 || columns <= 0) return nullptr;
  QorSys::drapix* composite = QorSys::drapixall(rows, columns);
  if (!composite) return nullptr;
  uint8_t* pixels = composite->GetPixels();
  for (size_t i = 0; i < static_cast<size_t>(rows) * columns; ++i) {
    pixels[i * 4] = 0;
    pixels[i * 4 + 1] = pixels[i * 4 + 2] = pixels[i * 4 + 3] = 255;
  }
  std::vector<uint8_t> row(static_cast<size_t>(columns));
  for (int position = 0; position < kPictureSeparationCount; ++position) {
    const int slot = sepsoruse(job, position, true);
    if (slot < 0 || slot >= kPictureSeparationCount) continue;
    const QorSys::drapix* own = record.separationPreviews[static_cast<size_t>(slot)];
    if (!own || own->GetHeight() != rows || own->GetWidth() != columns ||
        own->GetBytesPerPixel() != 1) {
      continue;
    }
    for (int y = 0; y < rows; ++y) {
      const uint8_t* in = own->GetPixels() + static_cast<size_t>(y) * columns;
      for (int x = 0; x < columns; ++x) row[x] = in[x] == 0 ? 0 : static_cast<uint8_t>(255 - in[x]);
      seprgbadd(job, slot, row.data(), pixels + static_cast<size_t>(y) * columns * 4, columns,
                false, false);
    }
  }
  return composite;
}

// Reads the record's page. False when the file cannot be opened or read,
// or the PDF layers reported an error meanwhile; `headerRead` tells the
// first two apart from the last, after which the record keeps what was read.
bool PdfReadRecord(jobstr* job, QorPDF::pdftyp& record, bool* headerRead = nullptr) {
  if (headerRead) *headerRead = false;
  PdfFreePreviews(record);
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, record.fileRef) != 0) return false;
  record.nestedParameters.reset();
  record.hasSeparatedPreview = false;
  record.ResetSeparationIndexMap();
  for (int kind = 0; kind < kPageBoxKindCount; ++kind) record.SetPageBox(kind, std::nullopt);

  QorPDF::PreflightErrorReporter reporter;
  GOErrorReporterScope scope(&reporter);
  PictureHeader header;
  const bool read = QorPDF::pdfReadHeader(&file, record.pageWanted, header);
  if (read) {
    const double points = 72.0 / QorDB::getppi();
    record.rotation = header.getRotationType();
    header.getOriginalOrigin(&record.originalOriginV, &record.originalOriginH);
    const int pageCount = std::max(header.getPageCount(), 1);
    record.pageCount = pageCount;
    record.pageWanted = std::clamp(record.pageWanted, 0, pageCount - 1);
    if (!header.SeparationsFound()) PdfReadPageInformation(job, record);
    int height = 0, width = 0, top = 0, bottom = 0, left = 0, right = 0;
    header.getSize(&height, &width, &top, &bottom, &left, &right);
    record.boundingBox = {left * points, top * points, right * points, bottom * points};
    for (int kind = 0; kind < kPageBoxKindCount; ++kind) {
      const std::optional<PictureRect> box = header.getPageBox(kind);  // top, left, bottom, right
      if (!box) continue;
      record.SetPageBox(kind, PictureRect{(bottom - (*box)[2]) * points, (*box)[1] * points,
                                          (bottom - (*box)[0]) * points, (*box)[3] * points});
    }
    record.SetPreview(header.getPreview());
    header.setPreview(nullptr);
    if (header.hasSeparatedPreview()) {
      record.hasSeparatedPreview = true;
      for (int position = 0; position < kPictureSeparationCount; ++position) {
        const int slot = sepsoruse(job, position, true);
        if (slot < 0 || slot >= kPictureSeparationCount) continue;
        const QorSys::drapix* given = header.getSeparatedPreview(GetSeparationName(job, slot));
        if (!given) continue;
        // Each separation gets its own copy: two separations may match one
        // preview's name.
        QorSys::drapix* own = QorSys::drapix8all(given->GetHeight(), given->GetWidth());
        if (own) std::memcpy(own->GetPixels(), given->GetPixels(), given->GetByteCount());
        record.separationPreviews[static_cast<size_t>(slot)] = own;
      }
      if (!record.preview) {
        for (const QorSys::drapix* own : record.separationPreviews) {
          if (!own) continue;
          record.SetPreview(PdfMixSeparations(job, record, own->GetHeight(), own->GetWidth()));
          break;
        }
      }
    } else if (header.getPreviewBox() != 0) {
      QorPDF::PdfExtendPreviewToMediaBox(record, header.getPreviewBox());
    }
    record.renderedBox = header.getPreviewBox();
    if (!record.hasSeparatedPreview) PdfSeparatePageOfOneInk(job, record);
    record.RebuildPreview();
  }
  for (int i = 0; i < kPictureSeparationCount; ++i) {
    if (QorSys::drapix* pix = header.getSeparatedPreviewAt(i)) QorSys::drapixdea(pix);
  }
  QorSys::drapixdea(header.getPreview());
  if (headerRead) *headerRead = read;
  return read && !QorPDF::PreflightErrorReporter::ErrorSeen();
}

}  // namespace

namespace QorPDF {

// ---- The record ----------------------------------------------------------

pdftyp::pdftyp() { separationIndexMap.fill(-1); }
pdftyp::~pdftyp() = default;

void pdftyp::Add(int position, int separation, uint8_t usage) {
  if (position < 0 || position >= kPictureSeparationCount) return;
  separationIndexMap[static_cast<size_t>(position)] = separation;
  separationUsage[static_cast<size_t>(position)] = usage;
}

int pdftyp::GetMappedSeparation(int position) const {
  if (position < 0 || position >= kPictureSeparationCount) return -1;
  return separationIndexMap[static_cast<size_t>(position)];
}

uint8_t pdftyp::GetMappedSeparationUsage(int separation) const {
  if (separation < 0) return 0;
  for (size_t i = 0; i < separationIndexMap.size(); ++i) {
    if (separationIndexMap[i] == separation) return separationUsage[i];
  }
  return 0;
}

// The composite showing page box `kind` becomes one of the MediaBox's
// extent: the overlap is copied at its place; nothing when they do not
// overlap.
void PdfExtendPreviewToMediaBox(pdftyp& record, int kind) {
  const PictureRect* box = record.GetPageBox(kind);  // lower y, left, upper y, right
  QorSys::drapix* composite = record.preview;
  if (!box || !composite) return;
  const PictureRect& media = record.boundingBox;  // x0, y0, x1, y1
  const double boxHeight = (*box)[2] - (*box)[0];
  const double boxWidth = (*box)[3] - (*box)[1];
  const double top = std::min((*box)[2], media[3]);
  const double bottom = std::max((*box)[0], media[1]);
  const double left = std::max((*box)[1], media[0]);
  const double right = std::min((*box)[3], media[2]);
  // A box of no height or width, or one that misses the MediaBox, keeps the
  // composite as it is.
  if (!(boxHeight > 0.0) || !(boxWidth > 0.0) || !(top > bottom) || !(right > left)) return;
  const double rowsPerPoint = composite->GetHeight() / boxHeight;
  const double columnsPerPoint = composite->GetWidth() / boxWidth;
  const double rows = (media[3] - media[1]) * rowsPerPoint;
  const double columns = (media[2] - media[0]) * columnsPerPoint;
  if (!(rows >= 1.0) || !(columns >= 1.0) || rows > kPdfMaxPreviewSide * 4.0 ||
      columns > kPdfMaxPreviewSide * 4.0) {
    return;
  }
  QorSys::drapix* extended = QorSys::drapixall(PdfRound(rows), PdfRound(columns));
  if (!extended) return;
  uint8_t* pixels = extended->GetPixels();
  for (size_t i = 0; i < extended->GetByteCount(); i += 4) {
    pixels[i] = 255;  // transparent outside the box
    pixels[i + 1] = pixels[i + 2] = pixels[i + 3] = 255;
  }
  drapixbitblt(composite, PdfRound(((*box)[2] - top) * rowsPerPoint),
               PdfRound((left - (*box)[1]) * columnsPerPoint),
               PdfRound((top - bottom) * rowsPerPoint), PdfRound((right - left) * columnsPerPoint),
               extended, PdfRound((media[3] - top) * rowsPerPoint),
               PdfRound((left - media[0]) * columnsPerPoint),
               PdfRound((top - bottom) * rowsPerPoint), PdfRound((right - left) * columnsPerPoint));
  record.SetPreview(extended);
}

// ---- Errors of the PDF layers -------------------------------------------

PreflightErrorReporter::PreflightErrorReporter() { gPdfPreflightErrorSeen = false; }
PreflightErrorReporter::~PreflightErrorReporter() = default;

void PreflightErrorReporter::ReportError(const std::string& text) {
  QorGen::message(3, 1, text.c_str());
  gPdfPreflightErrorSeen = true;
}

bool PreflightErrorReporter::ErrorSeen() { return gPdfPreflightErrorSeen; }

// ---- Reading the page ----------------------------------------------------

int PdfPreviewBoxFor(const std::optional<std::string>& creator, const PictureHeader& header) {
  if (creator && creator->size() >= 8 && creator->compare(0, 6, "Tivane") == 0 &&
      (*creator)[7] < '8' && (*creator)[7] != '1') {
    return 0;
  }
  return header.getDefaultPageBoxType(3);
}

QorSys::drapix* PdfReadThumbnail(const GOPage& page) {
  GAObject thumb = GAGet(page.GetDict(), "Thumb");
  if (!thumb.isStream()) return nullptr;
  const double width = GANumber(GAGet(thumb, "Width"), -1.0);
  const double height = GANumber(GAGet(thumb, "Height"), -1.0);
  if (GANumber(GAGet(thumb, "BitsPerComponent"), -1.0) != 8.0 || !(width >= 1.0) ||
      !(height >= 1.0) || width > kPdfMaxPreviewSide || height > kPdfMaxPreviewSide ||
      width != std::floor(width) || height != std::floor(height)) {
    return nullptr;
  }
  const int columns = static_cast<int>(width);
  const int rows = static_cast<int>(height);
  GAObject space = GAGet(thumb, "ColorSpace");
  std::string palette;
  size_t bytesPerPixel = 3;
  if (space.isName()) {
    if (GAName(space) != "DeviceRGB") return nullptr;
  } else {
    if (GAArraySize(space) != 4 || GAName(GAItem(space, 0)) != "Indexed" ||
        GAName(GAItem(space, 1)) != "DeviceRGB" || !GAIsNumber(GAItem(space, 2))) {
      return nullptr;
    }
    const double highest = GANumber(GAItem(space, 2));
    if (!(highest >= 0.0) || highest > 255.0 || highest != std::floor(highest)) return nullptr;
    const size_t entries = static_cast<size_t>(highest) + 1;
    GAObject lookup = GAItem(space, 3);
    if (!lookup.isStream()) return nullptr;
    std::optional<std::string> data = GAGetStreamData(lookup, entries * 3);
    if (!data || data->size() < entries * 3) return nullptr;
    palette = std::move(*data);
    palette.resize(entries * 3);
    bytesPerPixel = 1;
  }
  const size_t needed = static_cast<size_t>(rows) * columns * bytesPerPixel;
  std::optional<std::string> samples = GAGetStreamData(thumb, needed + 16);
  if (!samples) {
    // More data than the image needs is allowed: take the first part.
    std::string first;
    GAReadStream(thumb, [&](const uint8_t* data, size_t size) {
      first.append(reinterpret_cast<const char*>(data), std::min(size, needed - first.size()));
      return first.size() < needed;
    });
    samples = std::move(first);
  }
  if (samples->size() < needed) return nullptr;  // shorter than stated
  QorSys::drapix* preview = QorSys::drapixall(rows, columns);
  if (!preview) return nullptr;
  uint8_t* out = preview->GetPixels();
  const auto* in = reinterpret_cast<const uint8_t*>(samples->data());
  for (size_t i = 0; i < static_cast<size_t>(rows) * columns; ++i, out += 4) {
    const uint8_t* rgb = bytesPerPixel == 3 ? in + i * 3 : nullptr;
    if (!rgb) {
      const size_t index = in[i];
      if (index * 3 + 2 >= palette.size()) {
        QorSys::drapixdea(preview);
        return nullptr;
      }
      rgb = reinterpret_cast<const uint8_t*>(palette.data()) + index * 3;
    }
    out[0] = 0;
    out[1] = rgb[0];
    out[2] = rgb[1];
    out[3] = rgb[2];
  }
  return preview;
}

bool PdfReadSeparatedPreviews(const GOPage& page, PictureHeader& header) {
  GAObject separations = GAGet(GAGet(page.GetDict(), "KVSInfo"), "Separations");
  const int count = std::min(GAArraySize(separations), kPictureSeparationCount);
  bool found = false;
  for (int i = 0; i < count; ++i) {
    GAObject entry = GAItem(separations, i);
    GAObject stream = GAGet(entry, "Preview");
    if (!stream.isStream()) continue;
    const double width = GANumber(GAGet(stream, "Width"), -1.0);
    const double height = GANumber(GAGet(stream, "Height"), -1.0);
    if (!(width >= 1.0) || !(height >= 1.0) || width > kPdfMaxPreviewSide ||
        height > kPdfMaxPreviewSide) {
      continue;
    }
    const int columns = static_cast<int>(width);
    const int rows = static_cast<int>(height);
    const size_t needed = static_cast<size_t>(rows) * columns;
    std::string data;
    const bool complete = GAReadStream(stream, [&](const uint8_t* bytes, size_t size) {
      data.append(reinterpret_cast<const char*>(bytes), std::min(size, needed - data.size()));
      return data.size() < needed;
    });
    if (data.size() < needed || (!complete && data.size() < needed)) continue;
    QorSys::drapix* pix = QorSys::drapix8all(rows, columns);
    if (!pix) continue;
    uint8_t* out = pix->GetPixels();
    for (size_t k = 0; k < needed; ++k) {
      const uint8_t v = static_cast<uint8_t>(data[k]);
      out[k] = v == 0 ? 0 : v == 255 ? 1 : static_cast<uint8_t>(255 - v);
    }
    if (QorSys::drapix* old = header.getSeparatedPreviewAt(i)) QorSys::drapixdea(old);
    header.setSeparatedPreview(i, pix, GAName(GAGet(entry, "Name")));
    found = true;
  }
  if (found) header.setHasSeparatedPreview(true);
  return found;
}

bool pdfReadHeader(QorSys::fil* file, int page, PictureHeader& header) {
  if (!file) return false;
  try {
    GODocument document(PdfPathOf(file));
    header.setResolution(72);
    header.setSeparationCount(4);
    const uint32_t count = document.GetPageCount();
    if (count == 0) {
      GOErrorReporter::Report(PdfPathOf(file).string() + ": it has no pages");
      return false;
    }
    header.setPageCount(static_cast<int>(std::min<uint32_t>(count, 1u << 30)));
    const uint32_t index =
        page >= 0 && static_cast<uint32_t>(page) < count ? static_cast<uint32_t>(page) : count - 1;
    std::optional<GOPage> pdfPage = document.GetPage(index);
    if (!pdfPage) {
      GOErrorReporter::Report(PdfPathOf(file).string() + ": its page " + std::to_string(index + 1) +
                              " cannot be read");
      return false;
    }
    const double units = QorDB::getppi() / 72.0;
    // A page without a MediaBox gets the default page of PDF, US Letter.
    const GORect media = pdfPage->GetPageBox(kGOMediaBox).value_or(GORect{0.0, 0.0, 612.0, 792.0});
    const double x0 = media.x0 * units;
    const double y0 = media.y0 * units;
    const double x1 = media.x1 * units;
    const double y1 = media.y1 * units;
    if (header.mustReadPageBoxes()) {
      header.setSize(PdfRound(y1 - y0), PdfRound(x1 - x0), PdfRound(y0), PdfRound(y1), PdfRound(x0),
                     PdfRound(x1));
      for (int kind = 0; kind < kPageBoxKindCount; ++kind) {
        if (!pdfPage->HasPageBox(kPdfPageBoxIds[kind])) continue;
        const std::optional<GORect> box = pdfPage->GetPageBox(kPdfPageBoxIds[kind]);
        if (!box) continue;
        // Measured down from the MediaBox's upper edge.
        header.setPageBox(kind, PictureRect{y1 - box->y1 * units, box->x0 * units,
                                            y1 - box->y0 * units, box->x1 * units});
      }
    }
    header.setOriginalOrigin(PdfRound(y0), PdfRound(x0), false);
    if (header.mustReadPreview()) {
      PdfReadSeparatedPreviews(*pdfPage, header);
      // The file's own preview is the page rendered: it shows exactly the
      // box the document's "Creator" names, not turned (the rotation stays
      // in the record). Without one, the page's thumbnail.
      const int box = PdfPreviewBoxFor(document.GetInfoString("Creator"), header);
      const GORect shown =
          box == 0 ? media : pdfPage->GetPageBox(kPdfPageBoxIds[box]).value_or(media);
      const QorSys::PdfPreviewPage area{&document, index, {shown.x0, shown.y0, shown.x1, shown.y1}};
      QorSys::drapix* rendered = nullptr;
      if (QorSys::ReadPreviewFromPictResource(file, &rendered, (y1 - y0) / 72.0,
                                              kPdfPreviewResolution, 0, &area) == 0) {
        QorSys::drapixdea(header.getPreview());
        header.setPreview(rendered);
        header.setPreviewBox(box);
      } else if (QorSys::drapix* thumbnail = PdfReadThumbnail(*pdfPage)) {
        QorSys::drapixdea(header.getPreview());
        header.setPreview(thumbnail);
        header.setPreviewBox(0);
      }
    }
    // What was left out of the page to keep its reading bounded is told
    // as a warning; the page is read all the same.
    for (const std::string& note : document.GetContentNotes()) {
      QorGen::message(QorGen::kSeverityWarning, QorGen::kVolatilityVolatile,
                      (PdfPathOf(file).string() + ": " + note).c_str());
    }
    const GAObject rotate = GAGet(pdfPage->GetDict(), "Rotate");
    const double degrees = GANumber(rotate, 0.0);
    header.setRotationType(degrees == 90.0 ? 1 : degrees == 180.0 ? 2 : degrees == 270.0 ? 3 : 0);
    document.FlushWarnings();
    return true;
  } catch (const std::exception& e) {
    GOErrorReporter::Report(e.what());
    return false;
  }
}

// ---- The table -----------------------------------------------------------

short pdfFind(const jobstr* job, const QorSys::filref& ref) {
  const PictureList* list = job ? PdfList(job) : nullptr;
  return list ? static_cast<short>(FindPictureRecordByRef(*list, ref)) : short{-1};
}

short addPdfFile(jobstr* job, const QorSys::filref& ref, int page) {
  PictureList* list = PdfList(job);
  if (!list) return -1;
  page = std::max(page, 0);
  if (const int found = PdfFindPage(*list, ref, page); found >= 0) return static_cast<short>(found);
  auto record = std::make_unique<pdftyp>();
  record->fileRef = ref;
  record->pageWanted = page;
  record->pageRequested = page;
  const int number = AddPictureRecord(job, PictureKind::kPdf, std::move(record));
  return number < 0 ? -1 : static_cast<short>(number - kPdfPictureBase);
}

short addPdfFile(jobstr* job, const QorSys::filref& ref) {
  const short found = pdfFind(job, ref);
  if (found >= 0) return found;
  auto record = std::make_unique<pdftyp>();
  record->fileRef = ref;
  const int number = AddPictureRecord(job, PictureKind::kPdf, std::move(record));
  return number < 0 ? -1 : static_cast<short>(number - kPdfPictureBase);
}

short pdfget(jobstr* job, QorSys::fil* file, int page) {
  PictureList* list = PdfList(job);
  if (!list || !file) return -1;
  QorSys::filref ref;
  QorSys::filrefnew(&ref, file);
  page = std::max(page, 0);
  if (const int found = PdfFindPage(*list, ref, page); found >= 0) {
    auto* record = static_cast<pdftyp*>(list->records[static_cast<size_t>(found)].get());
    if (record->invalid) {
      PdfReadRecord(job, *record);
      record->invalid = false;
    }
    return static_cast<short>(found);
  }
  auto record = std::make_unique<pdftyp>();
  record->fileRef = ref;
  record->pageWanted = page;
  record->pageRequested = page;
  pdftyp* added = record.get();
  if (AddPictureRecord(job, PictureKind::kPdf, std::move(record)) < 0) return -1;
  // Errors reported while the page was read are shown and keep the record;
  // a page whose header cannot be read is not placed.
  bool headerRead = false;
  PdfReadRecord(job, *added, &headerRead);
  if (!headerRead) {
    RemoveLastPictureRecord(*list);
    return -1;
  }
  return static_cast<short>(list->records.size() - 1);
}

bool pdfRefetch(jobstr* job, int index) {
  pdftyp* record = PdfAt(job, index);
  return record && PdfReadRecord(job, *record);
}

void pdfInvalidate(jobstr* job) {
  if (PictureList* list = PdfList(job)) {
    for (auto& record : list->records) record->invalid = true;
  }
}

// ---- Queries -------------------------------------------------------------

namespace {

int PdfUnits(double points, double scale) {
  return PdfRound(points * scale / 72.0 * QorDB::getppi());
}

}  // namespace

void pdfsiz(const jobstr* job, int index, double scale, int* height, int* width) {
  const pdftyp* record = PdfAt(job, index);
  const PictureRect box = record ? record->boundingBox : PictureRect{};
  *height = PdfUnits(box[3] - box[1], scale);
  *width = PdfUnits(box[2] - box[0], scale);
}

void pdfsiz(const jobstr* job, int index, int box, double scale, int* height, int* width) {
  const pdftyp* record = PdfAt(job, index);
  const PictureRect* slot = record ? record->GetPageBox(box) : nullptr;
  if (!slot) {
    *height = -1;
    *width = -1;
    return;
  }
  *height = PdfUnits((*slot)[2] - (*slot)[0], scale);
  *width = PdfUnits((*slot)[3] - (*slot)[1], scale);
}

void pdfSetSize(jobstr* job, int index, int height, int width) {
  pdftyp* record = PdfAt(job, index);
  if (!record) return;
  const double ppi = QorDB::getppi();
  record->boundingBox = {0.0, 0.0, width * 72.0 / ppi, height * 72.0 / ppi};
}

int pdfsepuse(const jobstr* job, int index, int separation) {
  const pdftyp* record = PdfAt(job, index);
  return record ? record->GetMappedSeparationUsage(separation) : 0;
}

int pdfsepnex(const jobstr* job, int index, int position) {
  const pdftyp* record = PdfAt(job, index);
  return record ? record->GetMappedSeparation(position) + 1 : 0;
}

void pdfbox(const jobstr* job, int index, double scale, int* top, int* bottom, int* left,
            int* right) {
  const pdftyp* record = PdfAt(job, index);
  const PictureRect box = record ? record->boundingBox : PictureRect{};
  *top = PdfUnits(box[1], scale);
  *bottom = PdfUnits(box[3], scale);
  *left = PdfUnits(box[0], scale);
  *right = PdfUnits(box[2], scale);
}

void pdfbox(const jobstr* job, int index, int box, double scale, int* top, int* bottom, int* left,
            int* right) {
  const pdftyp* record = PdfAt(job, index);
  if (!record) return;
  const PictureRect* slot = record->GetPageBox(box);
  if (!slot) {
    *top = *bottom = *left = *right = -1;
    return;
  }
  const double y1 = record->boundingBox[3];
  *top = PdfUnits(y1 - (*slot)[2], scale);
  *bottom = PdfUnits(y1 - (*slot)[0], scale);
  *left = PdfUnits((*slot)[1], scale);
  *right = PdfUnits((*slot)[3], scale);
}

void pdforigin(const jobstr* job, int index, int* v, int* h) {
  const pdftyp* record = PdfAt(job, index);
  *v = record ? PdfTruncate(record->boundingBox[1]) : 0;
  *h = record ? PdfTruncate(record->boundingBox[0]) : 0;
}

int pdfGetRotationType(const jobstr* job, int index) {
  const pdftyp* record = job ? PdfAt(job, index) : nullptr;
  return record ? record->rotation : 0;
}

bool pdfHasSeparatedPreview(const jobstr* job, int index) {
  const pdftyp* record = PdfAt(job, index);
  return record && record->hasSeparatedPreview;
}

const NestedParameters* pdfGetNestedParameters(const jobstr* job, int index) {
  const pdftyp* record = PdfAt(job, index);
  return record ? record->nestedParameters.get() : nullptr;
}

bool pdfIsNormalized(const jobstr* job, int picture) {
  const pdftyp* record = PdfByPicture(job, picture);
  return record && record->normalized;
}

std::shared_ptr<std::string> pdfGetXMPData(const jobstr* job, int picture) {
  const pdftyp* record = PdfByPicture(job, picture);
  return record ? record->xmpData : nullptr;
}

// ---- Drawing -------------------------------------------------------------

namespace {

void PdfDraw(jobstr* job, pixenv* environment, QorSys::drapix* preview, double v, double h, int x0,
             int y0, double k1, double k2, double k3, double k4, double k5, int ox, int oy) {
  pixdraini(environment, job, 0, preview, x0, y0, k1 * v, k3 * h, k4 * v, k2 * h, k5, k5, ox, oy,
            100);
}

// Device pixels across a preview pixel of v x h job units under the
// placement's matrix, a device pixel being k5 units; 0 when the mapping
// has no area.
double PdfDevicePixelsPerPreviewPixel(double v, double h, double k1, double k2, double k3,
                                      double k4, double k5) {
  const double area = std::abs(v * h * (k1 * k2 - k3 * k4));
  if (!(area > 0.0) || !(k5 > 0.0)) return 0.0;
  const double across = std::sqrt(area) / k5;
  return std::isfinite(across) ? across : 0.0;
}

// The side of the blocks of preview pixels that one device pixel spans (1
// when a preview pixel is as large as a device pixel or larger).
int PdfPoolingBlock(double devicePixels) {
  constexpr int kLargestBlock = 64;
  if (!(devicePixels > 0.0) || devicePixels >= 1.0) return 1;
  return static_cast<int>(std::min(std::ceil(1.0 / devicePixels - 1e-6), double{kLargestBlock}));
}

// One-byte preview `source` pooled in blocks of `block` x `block` pixels:
// a block is covered when any of its pixels is, with the most ink of them
// (the least byte of its covered pixels), so that a line thinner than a
// device pixel is not lost between the samples of a coarse render but
// prints as a ripper prints it, on every pixel it touches. A pixel is
// covered where `coverage` (a plane of the source's size) is not 0, or
// without one where the source byte is not 0; the pooled coverage is kept
// beside the pooled preview. Kept in the record.
QorSys::drapix* PdfPooledPreview(pdftyp& record, QorSys::drapix* source,
                                 const QorSys::drapix* coverage, int block) {
  if (block <= 1 || source->GetBytesPerPixel() != 1) return source;
  const int rows = source->GetHeight();
  const int columns = source->GetWidth();
  if (coverage && (coverage->GetBytesPerPixel() != 1 || coverage->GetHeight() != rows ||
                   coverage->GetWidth() != columns)) {
    return source;
  }
  for (const pdftyp::PooledPreview& pooled : record.pooledPreviews) {
    if (pooled.source == source && pooled.block == block) return pooled.pooled.get();
  }
  const int pooledRows = (rows + block - 1) / block;
  const int pooledColumns = (columns + block - 1) / block;
  const size_t pooledCount = static_cast<size_t>(pooledRows) * static_cast<size_t>(pooledColumns);
  std::shared_ptr<QorSys::drapix> pooled = PdfShared(QorSys::drapix8all(pooledRows, pooledColumns));
  std::shared_ptr<QorSys::drapix> covered;
  if (coverage) covered = PdfShared(QorSys::drapix8all(pooledRows, pooledColumns));
  if (!pooled || (coverage && !covered)) return source;
  const uint8_t* in = source->GetPixels();
  uint8_t* out = pooled->GetPixels();
  std::fill_n(out, pooledCount, 0);
  if (coverage) {
    std::fill_n(out, pooledCount, 255);
    std::fill_n(covered->GetPixels(), pooledCount, 0);
  }
  for (int y = 0; y < rows; ++y) {
    const size_t pooledRow = static_cast<size_t>(y / block) * static_cast<size_t>(pooledColumns);
    uint8_t* row = out + pooledRow;
    const uint8_t* from = in + static_cast<size_t>(y) * static_cast<size_t>(columns);
    if (coverage) {
      uint8_t* rowCovered = covered->GetPixels() + pooledRow;
      const uint8_t* fromCovered =
          coverage->GetPixels() + static_cast<size_t>(y) * static_cast<size_t>(columns);
      for (int x = 0; x < columns; ++x) {
        if (fromCovered[x] == 0) continue;
        rowCovered[x / block] = 255;
        row[x / block] = std::min(row[x / block], from[x]);
      }
      continue;
    }
    for (int x = 0; x < columns; ++x) {
      const uint8_t value = from[x];
      uint8_t& target = row[x / block];
      if (value != 0 && (target == 0 || value < target)) target = value;
    }
  }
  if (coverage) {
    // Blocks the page leaves blank hold 0, as the source's blank pixels do.
    const uint8_t* blocks = covered->GetPixels();
    for (size_t i = 0; i < pooledCount; ++i) {
      if (blocks[i] == 0) out[i] = 0;
    }
  }
  record.pooledPreviews.push_back({source, block, pooled, covered});
  return pooled.get();
}

// The record's rendered ink rendered again at `resolution` (see
// PdfRenderInkAgain), kept for the next render at that resolution; null
// when it cannot be made (and not tried again at that resolution).
QorSys::drapix* PdfFinePreview(pdftyp& record, int resolution) {
  if (record.fineResolution != resolution) {
    record.fineResolution = resolution;
    record.finePreview = PdfShared(PdfRenderInkAgain(record, resolution, record.fineCoverage));
  }
  return record.finePreview.get();
}

}  // namespace

void pdfpixini(jobstr* job, int index, pixenv* environment, int x0, int y0, double k1, double k2,
               double k3, double k4, double k5, int ox, int oy) {
  const pdftyp* record = PdfAt(job, index);
  QorSys::drapix* preview =
      record ? (record->preview ? record->preview : record->reducedPreview) : nullptr;
  if (!preview || preview->GetHeight() <= 0 || preview->GetWidth() <= 0) {
    pixdraini(environment, job, 0, nullptr, 0, 0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0, 0, 100);
    return;
  }
  const double ppi = QorDB::getppi();
  const PictureRect& box = record->boundingBox;
  PdfDraw(job, environment, preview, (box[3] - box[1]) * ppi / 72.0 / preview->GetHeight(),
          (box[2] - box[0]) * ppi / 72.0 / preview->GetWidth(), x0, y0, k1, k2, k3, k4, k5, ox, oy);
}

void pdfpixsep(jobstr* job, int index, pixenv* environment, int separation, int x0, int y0,
               double k1, double k2, double k3, double k4, double k5, int ox, int oy) {
  pdftyp* record = PdfAt(job, index);
  // A separation the page does not use is left to what lies beneath it.
  if (!record || separation < 0 || separation >= kPictureSeparationCount ||
      record->GetMappedSeparationUsage(separation) == 0) {
    return SetUpEmptyEnvironment(environment, job);
  }
  QorSys::drapix*& own = record->separationPreviews[static_cast<size_t>(separation)];
  const QorSys::drapix* composite = record->preview;
  if (!own && composite && !record->hasSeparatedPreview) {
    QorSys::fil file;
    if (QorSys::filope(&file, nullptr, record->fileRef) == 0) {
      own = QorSys::drapix8all(composite->GetHeight(), composite->GetWidth());
      if (own) {
        const uint8_t* in = composite->GetPixels();
        uint8_t* out = own->GetPixels();
        const size_t count = static_cast<size_t>(composite->GetHeight()) * composite->GetWidth();
        for (size_t i = 0; i < count; ++i, in += 4) {
          const int grey = rgbtogray(in[1], in[2], in[3]);
          out[i] = static_cast<uint8_t>(in[0] == 255 ? 0 : (grey == 0 ? 1 : grey));
        }
      }
    }
  }
  if (!own || own->GetHeight() <= 0 || own->GetWidth() <= 0) {
    return SetUpEmptyEnvironment(environment, job);
  }
  // A preview made from the page's rendering covers the MediaBox exactly,
  // as the composite does; those of the file and of the host cover it
  // rounded out to whole points.
  const bool rendered = record->renderedInk == separation || !record->hasSeparatedPreview;
  const PictureRect& box = record->boundingBox;
  const double height = rendered ? box[3] - box[1] : std::ceil(box[3]) - std::floor(box[1]);
  const double width = rendered ? box[2] - box[0] : std::ceil(box[2]) - std::floor(box[0]);
  const double ppi = QorDB::getppi();
  QorSys::drapix* preview = own;
  double v = ppi * height / 72.0 / preview->GetHeight();
  double h = ppi * width / 72.0 / preview->GetWidth();
  if (record->renderedInk == separation) {
    const double devicePixels = PdfDevicePixelsPerPreviewPixel(v, h, k1, k2, k3, k4, k5);
    if (devicePixels > kPdfFinerRenderAbove) {
      // A render finer than the preview gets the page rendered at its own
      // resolution, so that what the page paints lands where it lies to
      // the device pixel.
      const double previewPpi = preview->GetWidth() * 72.0 / width;
      const double longest = std::max(height, width);
      const double finest =
          std::min(double{kPdfFinestResolution}, kPdfMaxRenderSide * 72.0 / longest);
      const double wanted = std::min(std::ceil(previewPpi * devicePixels), std::floor(finest));
      if (wanted > previewPpi * kPdfFinerRenderAbove) {
        if (QorSys::drapix* fine = PdfFinePreview(*record, static_cast<int>(wanted))) {
          preview = fine;
          v = ppi * height / 72.0 / preview->GetHeight();
          h = ppi * width / 72.0 / preview->GetWidth();
        }
      }
    } else if (const int block = PdfPoolingBlock(devicePixels); block > 1) {
      // Pooled for a render coarser than the preview, so that its thin
      // lines (a die line) print whole.
      QorSys::drapix* pooled =
          PdfPooledPreview(*record, preview, record->renderedCoverage.get(), block);
      if (pooled != preview) {
        preview = pooled;
        v *= block;
        h *= block;
      }
    }
  }
  PdfDraw(job, environment, preview, v, h, x0, y0, k1, k2, k3, k4, k5, ox, oy);
}

bool pdfpixsepcoverage(jobstr* job, int index, int separation, const pixenv* ink,
                       pixenv* coverage) {
  const pdftyp* record = PdfAt(job, index);
  if (!record || !ink || !ink->source || !coverage || record->renderedInk != separation ||
      separation < 0 || separation >= kPictureSeparationCount) {
    return false;
  }
  // The plane beside whichever preview pdfpixsep chose: the rendering
  // itself, the finer rendering or a pooling of the rendering.
  const QorSys::drapix* plane = nullptr;
  if (ink->source == record->separationPreviews[static_cast<size_t>(separation)]) {
    plane = record->renderedCoverage.get();
  } else if (ink->source == record->finePreview.get()) {
    plane = record->fineCoverage.get();
  } else {
    for (const pdftyp::PooledPreview& pooled : record->pooledPreviews) {
      if (pooled.pooled.get() == ink->source) plane = pooled.coverage.get();
    }
  }
  return plane && pixdrabeside(ink, const_cast<QorSys::drapix*>(plane), coverage) != 0;
}

// ---- Piece information and optional content ------------------------------

bool pdfImportSeparationFlagsFromPieceInfo(jobstr* job, QorSys::fil* file) {
  if (!job || !file) return false;
  try {
    GODocument document(PdfPathOf(file));
    GAObject inks = GAGet(GAGet(GAGet(document.GetCatalog(), "PieceInfo"), "Skarn"), "Inks");
    if (GAArraySize(inks) <= 4) return false;
    GAObject types = GAGet(GAItem(inks, 4), "skrn:InkTypes");
    if (!types.isDictionary()) return false;
    for (int position = 0; position < kPictureSeparationCount; ++position) {
      const int slot = sepsor(job, position);
      if (slot < 0) continue;
      const char* platformName = sepnampoi(job, slot);
      GAObject value = platformName && GAHas(types, platformName)
                           ? GAGet(types, platformName)
                           : GAGet(types, GetSeparationName(job, slot));
      const std::string type = GAName(value);
      if (type == "Opaque") {
        markSeparationAsOpaque(job, slot, true);
      } else if (type == "Varnish") {
        markSeparationAsVarnish(job, slot, true);
      } else if (type == "Technical") {
        markSeparationAsTechnical(job, slot, true);
      }
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void pdfImportOptionalContent(jobstr* job, QorSys::fil* file, int firstPage, int lastPage) {
  if (!job || !file) return;
  try {
    GODocument document(PdfPathOf(file));
    GAObject properties = document.GetOCProperties();
    if (properties.isNull()) return;
    const GOOCConfigDict config(properties);
    const int pages = static_cast<int>(std::min<uint32_t>(document.GetPageCount(), 1u << 30));
    for (int index = std::max(firstPage, 0); index <= lastPage && index < pages; ++index) {
      std::optional<GOPage> page = document.GetPage(static_cast<uint32_t>(index));
      if (!page) continue;
      GAObject groups = GAGet(page->GetResources(), "Properties");
      if (!groups.isDictionary()) continue;
      for (const std::string& key : groups.getKeys()) {
        GAObject group = groups.getKey(key);
        if (!group.isDictionary() || GAName(GAGet(group, "Type")) != "OCG") continue;
        const std::string name = GATextString(GAGet(group, "Name"));
        QorDB::Layer* layer = TivaneLib::FindLayer(job, name.c_str());
        if (!layer) continue;
        const bool visible = config.GetDefaultVisibility(group);
        layflaset(layer, QorDB::kPropNonPrinting, !visible, false);
        if (visible) {
          layflaset(layer, QorDB::kPropHidden, false, false);
          continue;
        }
        const QorGen::MessagePlaceholders placeholders{
            {"LAYERNAME", QorSys::UTF8ToUni16String(layer->getName())}};
        QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("LAYER IS NONPRINTING"), 2, 1,
                                placeholders);
        const std::string state = GAName(GAGet(GAGet(GAGet(group, "Usage"), "View"), "ViewState"));
        if (state == "ON") {
          layflaset(layer, QorDB::kPropHidden, false, false);
        } else {
          layflaset(layer, QorDB::kPropHidden, true, false);
          QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("LAYER IS HIDDEN"), 2, 1,
                                  placeholders);
        }
      }
    }
  } catch (const std::exception&) {
  }
}

}  // namespace QorPDF

namespace TivaneLib {

bool PDFHasExternalLinks(const jobstr* job, int picture) {
  const QorPDF::pdftyp* record = PdfByPicture(job, picture);
  return record && record->hasExternalLinks;
}

void InvalidatePlacedPDFs(jobstr* job) { QorPDF::pdfInvalidate(job); }

void SetSeparatedPreviewForPDF(jobstr* job, int picture,
                               const std::array<QorSys::drapix*, 64>& previews) {
  QorPDF::pdftyp* record = PdfByPicture(job, picture);
  if (!record || sepfrejob(job) <= 0) {
    for (QorSys::drapix* pix : previews) QorSys::drapixdea(pix);
    return;
  }
  std::array<bool, kPictureSeparationCount> taken{};
  int rows = 0;
  int columns = 0;
  for (int position = 0; position < kPictureSeparationCount; ++position) {
    const int slot = sepsoruse(job, position, true);
    if (slot < 0 || slot >= kPictureSeparationCount) continue;
    QorSys::drapix*& own = record->separationPreviews[static_cast<size_t>(slot)];
    QorSys::drapix* given = previews[static_cast<size_t>(slot)];
    if (own != given) QorSys::drapixdea(own);
    own = given;
    taken[static_cast<size_t>(slot)] = true;
    if (given) {
      rows = given->GetHeight();
      columns = given->GetWidth();
    }
  }
  // Previews of separations not in use are not kept.
  for (size_t slot = 0; slot < previews.size(); ++slot) {
    if (!taken[slot]) QorSys::drapixdea(previews[slot]);
  }
  if (rows <= 0 || columns <= 0) return;
  record->hasSeparatedPreview = true;
  // The previews given replace those made from the page's rendering.
  record->renderedInk = -1;
  record->renderedCoverage.reset();
  record->fineResolution = 0;
  record->finePreview.reset();
  record->fineCoverage.reset();
  record->pooledPreviews.clear();
  record->SetPreview(PdfMixSeparations(job, *record, rows, columns));
  record->RebuildPreview();
}

bool ImportSeparationsFromPDF(jobstr* job, QorSys::fil* file, XMPlib* xmp) {
  if (!job || !file) return false;
  try {
    GODocument document(PdfPathOf(file));
  } catch (const std::exception&) {
    return false;
  }
  QorSys::filref ref;
  QorSys::filrefnew(&ref, file);
  QorSys::QorFileInfoExtractorPDF extractor(ref.convertToFileSpec(), nullptr);
  std::unique_ptr<QorSys::QorFileInfo> info(extractor.ExtractFileInfo(0x11040));
  if (!info) return false;
  std::vector<QorSys::QorFileInfoSeparation> all;
  for (uint32_t page = 0; page < info->GetPageCount(); ++page) {
    for (const QorSys::QorFileInfoSeparation& s : info->GetPageInfo(page).GetSeparations()) {
      // A separation of several pages is taken once.
      if (std::none_of(all.begin(), all.end(), [&](const auto& t) { return t == s; })) {
        all.push_back(s);
      }
    }
  }
  PdfTakeSeparations(job, *info, all, nullptr, xmp);
  return true;
}

}  // namespace TivaneLib
