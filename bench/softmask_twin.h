// PDF twins of jobs of rectangles for Ghostscript's tiffsep: each object
// a rectangle of inks (a DeviceN colour of every separation of the job,
// named as the job names them), with its opacity, blend mode and soft mask
// written as the PDF's own (luminosity over a black vignette, alpha of a
// translucent rectangle, inverted luminosity). Shared by the soft-mask tests
// and the soft-mask benchmark.
#pragma once

#include "tools/host_jobs.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/units.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace SoftMaskTwin {

// Full strength on the 8.8 percent scale of paint values: 100 * 256 = 25600, so 30 % ink is stored
// as 7680. Opacities use the same scale, with 25600 for 1.0.
inline constexpr uint16_t kFull = 25600;

// A PDF file of numbered objects; object 1 is the catalogue, 2 the pages.
class PdfWriter {
 public:
  // Numbers start at 3 because Write puts the catalogue and the pages object in front: the first
  // body added has index 0 here, index 2 in the file, and so number 3. Bodies may refer to a
  // returned number at once, since objects are only ever appended.
  int Add(const std::string& body) {
    mObjects.push_back(body);
    return static_cast<int>(mObjects.size()) + 2;
  }
  // The length counts the data alone; the line break before endstream is outside it.
  int AddStream(const std::string& dictionary, const std::string& data) {
    return Add("<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
               data + "\nendstream");
  }
  // Call this last and once: it appends the content stream and the page to the same list before
  // laying out the file.
  void Write(const std::filesystem::path& path, double width, double height,
             const std::string& resources, const std::string& content) {
    const int contents = AddStream("", content);
    char box[96];
    std::snprintf(box, sizeof box, "[0 0 %.4f %.4f]", width, height);
    const int page = Add("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) +
                         " /Resources " + resources + " /Contents " + std::to_string(contents) +
                         " 0 R >>");
    std::vector<std::string> all{"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [" + std::to_string(page) +
                                     " 0 R] /Count 1 >>"};
    all.insert(all.end(), mObjects.begin(), mObjects.end());
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < all.size(); ++i) {
      // The cross-reference table needs each object's byte offset, so it is taken just before the
      // object's header is appended.
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + all[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(all.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
      char line[24];
      // Each entry must be exactly 20 bytes, which the ten-digit offset and the space before the
      // line feed give.
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(all.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    // Binary mode keeps line ends untranslated; otherwise the recorded offsets and lengths would
    // no longer match the bytes.
    std::ofstream(path, std::ios::binary) << out;
  }

 private:
  std::vector<std::string> mObjects;
};

// One object of a twin: a rectangle (job units) with its inks (percent by
// separation slot), opacity, blend mode and soft mask.
struct TwinObject {
  enum class Mask { kNone, kLuminosityVignette, kAlphaHalf, kInvertedLuminosity };
  QorSys::tn_rectangle<int> box{};
  // A slot without an entry is written as 0, not left out, because a DeviceN colour sets every
  // component.
  std::map<int, double> inks;
  double opacity = 1.0;
  bool multiply = false;
  Mask mask = Mask::kNone;
  QorSys::tn_rectangle<int> maskBox{};  // the mask's object
  double maskInk = 0;                   // its black, percent (luminosity) or opacity (alpha)
};

struct Twin {
  QorSys::tn_rectangle<int> page{};
  std::vector<int> slots;  // the job's separations, each a DeviceN component
  std::vector<TwinObject> objects;
};

// A bare space would end the PDF name, so "Spot 1" becomes "/Spot#201".
inline std::string PdfName(const std::string& name) {
  std::string out = "/";
  for (const char c : name) {
    if (c == ' ') {
      out += "#20";
    } else {
      out += c;
    }
  }
  return out;
}

// Objects are painted in vector order, each with its own graphics state /G0, /G1 and so on.
// Shadings, mask groups and the colour space are added to the writer first, so that their numbers
// can be put into the resources; the page comes last.
inline void WriteTwin(jobstr* job, const Twin& twin, const std::filesystem::path& path) {
  const double s = 72.0 / QorDB::getppi();
  const auto x = [&](double h) { return (h - twin.page.left) * s; };
  // Job coordinates grow downwards and PDF's upwards, so y is measured from the page's bottom
  // edge. On a page 10 inches high, a box from 1 to 9 inches below the top starts at y = 72 points
  // and is 576 high.
  const auto y = [&](double v) { return (twin.page.bottom - v) * s; };
  const auto rect = [&](const QorSys::tn_rectangle<int>& r) {
    char text[128];
    std::snprintf(text, sizeof text, "%.4f %.4f %.4f %.4f re", x(r.left), y(r.bottom),
                  (r.right - r.left) * s, (r.bottom - r.top) * s);
    return std::string(text);
  };
  PdfWriter pdf;
  std::string names;
  std::string domain;
  // The order of the slots fixes the order of the DeviceN components; the tints of each object
  // below are written in this same order.
  for (const int slot : twin.slots) {
    names += PdfName(GetSeparationName(job, slot)) + " ";
    domain += "0 1 ";
  }
  // Only the separation planes are compared: the alternate is black.
  std::string pops;
  // The tint function receives one operand per separation and must leave just four, so every input
  // is dropped before the constant black is pushed.
  for (std::size_t i = 0; i < twin.slots.size(); ++i) pops += "pop ";
  const int tint = pdf.AddStream("/FunctionType 4 /Domain [" + domain +
                                     "] /Range [0 1 0 1 0 1 0 1]",
                                 "{" + pops + "0 0 0 1}");
  const int space = pdf.Add("[/DeviceN [" + names + "] /DeviceCMYK " + std::to_string(tint) +
                            " 0 R]");
  std::string states;
  std::string content;
  for (std::size_t i = 0; i < twin.objects.size(); ++i) {
    const TwinObject& o = twin.objects[i];
    std::string tints;
    for (const int slot : twin.slots) {
      const auto found = o.inks.find(slot);
      char value[16];
      std::snprintf(value, sizeof value, "%.4f ", found == o.inks.end() ? 0.0 : found->second / 100);
      tints += value;
    }
    std::string state = "/Type /ExtGState /ca " + std::to_string(o.opacity) + " /BM " +
                        (o.multiply ? "/Multiply" : "/Normal");
    if (o.mask != TwinObject::Mask::kNone) {
      std::string form;
      std::string formResources;
      std::string extra;
      switch (o.mask) {
        // Black lowers the luminosity, so the object is opaque at its left and gone at its right.
        // The axis follows the object's box, while the paint is clipped to the mask's box; outside
        // that, the white backdrop colour /BC leaves the object fully visible.
        case TwinObject::Mask::kLuminosityVignette: {
          // Black from 0 % at the object's left to 100 % at its right.
          char coords[96];
          std::snprintf(coords, sizeof coords, "[%.4f 0 %.4f 0]", x(o.box.left), x(o.box.right));
          const int shading = pdf.Add(
              "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords " + std::string(coords) +
              " /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >> "
              "/Extend [true true] >>");
          formResources = "<< /Shading << /Sh0 " + std::to_string(shading) + " 0 R >> >>";
          form = "q " + rect(o.maskBox) + " W n /Sh0 sh Q";
          extra = "/S /Luminosity /BC [0 0 0 0]";
          break;
        }
        // Only the group's alpha counts here, so the fill has no ink. Inside the rectangle the
        // mask equals maskInk, taken as a fraction and not a percentage; outside it nothing is
        // painted, the alpha is 0 and the object is hidden.
        case TwinObject::Mask::kAlphaHalf: {
          char alpha[64];
          std::snprintf(alpha, sizeof alpha, "<< /A << /ca %.4f >> >>", o.maskInk);
          formResources = "<< /ExtGState " + std::string(alpha) + " >>";
          form = "/A gs 0 0 0 0 k " + rect(o.maskBox) + " f";
          extra = "/S /Alpha";
          break;
        }
        // The transfer function /TR turns luminosity v into 1 - v. With maskInk 25 the luminosity
        // is 0.75 and the mask 0.25. Outside the rectangle the black backdrop gives 0, which
        // becomes 1, so the object shows there in full.
        case TwinObject::Mask::kInvertedLuminosity: {
          char ink[32];
          std::snprintf(ink, sizeof ink, "0 0 0 %.4f k ", o.maskInk / 100);
          formResources = "<< >>";
          form = std::string(ink) + rect(o.maskBox) + " f";
          extra = "/S /Luminosity /BC [0 0 0 1] /TR << /FunctionType 2 /Domain [0 1] /C0 [1] "
                  "/C1 [0] /N 1 >>";
          break;
        }
        case TwinObject::Mask::kNone:
          break;
      }
      // The form's box is the whole page, and no transformation is ever written, so mask
      // coordinates are the page's own and the same helpers serve both.
      char bbox[96];
      std::snprintf(bbox, sizeof bbox, "[0 0 %.4f %.4f]", x(twin.page.right), y(twin.page.top));
      const int group = pdf.AddStream(
          "/Type /XObject /Subtype /Form /BBox " + std::string(bbox) +
              " /Group << /S /Transparency /CS /DeviceCMYK /I true >> /Resources " + formResources,
          form);
      state += " /SMask << /Type /Mask " + extra + " /G " + std::to_string(group) + " 0 R >>";
    }
    states += "/G" + std::to_string(i) + " << " + state + " >> ";
    // The q and Q pair keeps one object's mask, opacity and blend mode from reaching the next.
    content += "q /G" + std::to_string(i) + " gs /CS0 cs " + tints + "scn " + rect(o.box) + " f Q\n";
  }
  // Seen through these helpers, the page's right edge is its width and its top edge its height, in
  // points.
  pdf.Write(path, x(twin.page.right), y(twin.page.top),
            "<< /ColorSpace << /CS0 " + std::to_string(space) + " 0 R >> /ExtGState << " + states +
                ">> >>",
            content);
}

// The twin of a sample job: its paths are rectangles painted with one
// separation; `softmask` paths fade out from left to right.
inline Twin SampleTwin(jobstr* job, TivaneHost::SamplePaint kind) {
  Twin twin;
  borrec(job, twin.page);
  for (int position = 0; position < 64; ++position) {
    const int slot = sepsoruse(job, position, true);
    // Positions that yield no slot are skipped without ending the scan, so gaps do not cut the
    // list short.
    if (slot >= 0) twin.slots.push_back(slot);
  }
  TivaneHost::VisitJobObjects(job, [&](const QorDB::Object* object, size_t) {
    if (!object->isPath()) return;
    TwinObject o;
    o.box = object->getBoundingBox();
    const uint16_t paint = object->getPaint();
    const uint16_t* values = paisep16(job, paint);
    for (const int slot : twin.slots) {
      // With no value array, every slot counts as 0xFF00 and gets no entry, so the twin paints it
      // as 0. Otherwise a value of 12800 becomes 12800 * 100 / 25600 = 50 percent.
      const uint16_t v = values ? values[slot] : 0xFF00;
      if (v != 0xFF00) o.inks[slot] = v * 100.0 / kFull;
    }
    o.opacity = paiopaget(job, paint) / double{kFull};
    // Any blend mode other than Multiply becomes Normal in the twin.
    o.multiply = GetBlendMode(job, paint) == Multiply;
    if (kind == TivaneHost::SamplePaint::kSoftMask) {
      o.mask = TwinObject::Mask::kLuminosityVignette;
      // The mask's box equals the object's, so its clip removes nothing from the object.
      o.maskBox = o.box;
    }
    twin.objects.push_back(o);
  });
  return twin;
}

// The scene of a group of soft masks over a backdrop of C 30 %, Spot 1 40 %:
// K 90 % under an alpha mask of a 50 % rectangle over its left half,
// hidden outside it; Spot 1 100 % under an inverted luminosity mask of K 25 %.
inline Twin MaskScene(jobstr* job) {
  Twin twin;
  borrec(job, twin.page);
  for (int position = 0; position < 64; ++position) {
    const int slot = sepsoruse(job, position, true);
    if (slot >= 0) twin.slots.push_back(slot);
  }
  const int inch = QorDB::getppi();
  // Takes top, left, bottom and right in inches from the page's top left corner.
  const auto box = [&](double t, double l, double b, double r) {
    return QorSys::tn_rectangle<int>{twin.page.top + static_cast<int>(t * inch),
                                     twin.page.left + static_cast<int>(l * inch),
                                     twin.page.top + static_cast<int>(b * inch),
                                     twin.page.left + static_cast<int>(r * inch)};
  };
  const int cyan = sepgetcmyk(job, 0);
  const int black = sepgetcmyk(job, 3);
  const int spot = twin.slots.back();
  // Slots outside the job stay at 0xFF00, while the job's own slots get an explicit 0 before the
  // listed inks are set, matching the zeros WriteTwin prints.
  const auto flat = [&](std::map<int, double> inks) {
    std::array<uint16_t, 64> v{};
    v.fill(0xFF00);
    for (const int slot : twin.slots) v[static_cast<size_t>(slot)] = 0;
    for (const auto& [slot, percent] : inks) {
      v[static_cast<size_t>(slot)] = static_cast<uint16_t>(percent * 256);
    }
    return v;
  };
  QorDB::Layer* layer = laynew(job, "Masks", 0, nullptr);
  // The mask passed here must be the counterpart of o.mask, since the job's paint uses the one and
  // the PDF the other. Insertion order is painting order on both sides, so the backdrop goes
  // first.
  const auto add = [&](const TwinObject& o, uint16_t mask) {
    const auto v = flat(o.inks);
    const uint16_t paint = painewflat16(job, 0, v.data(), kFull, Normal, mask, 0, false);
    QorDB::Path* path = QorDB::rec2pat(o.box.top, o.box.left, o.box.bottom, o.box.right);
    path->setPaint(paint);
    QorDB::objins(layer, path);
    twin.objects.push_back(o);
  };
  // The returned mask can then be given to the paint of the object it covers; the group holds a
  // single path.
  const auto maskOf = [&](const QorSys::tn_rectangle<int>& r, uint16_t paint, int flags) {
    QorDB::Sequence* group = QorDB::gronew();
    QorDB::Path* path = QorDB::rec2pat(r.top, r.left, r.bottom, r.right);
    path->setPaint(paint);
    QorDB::objins(group, path);
    return masknew(job, group, flags);
  };
  TwinObject backdrop;
  backdrop.box = box(1, 1, 9, 9);
  backdrop.inks = {{cyan, 30}, {spot, 40}};
  add(backdrop, kNoSoftMask);

  TwinObject alpha;
  alpha.box = box(2, 2, 4, 8);
  alpha.inks = {{black, 90}};
  alpha.mask = TwinObject::Mask::kAlphaHalf;
  // The mask ends at 5 inches and the object runs from 2 to 8, so just its left half shows. There
  // black is 0.5 * 90 = 45 %, and the backdrop's cyan falls from 30 to 15 %.
  alpha.maskBox = box(0, 0, 10, 5);
  alpha.maskInk = 0.5;
  const auto clear = flat({});
  add(alpha, maskOf(alpha.maskBox,
                    painewflat16(job, 0, clear.data(), kFull / 2, Normal, kNoSoftMask, 0, false),
                    1 | 2 | 8));

  TwinObject inverted;
  inverted.box = box(6, 2, 8, 8);
  inverted.inks = {{spot, 100}};
  inverted.mask = TwinObject::Mask::kInvertedLuminosity;
  // This box encloses the whole object, so the mask is an even 0.25 across it. The spot comes to
  // 0.25 * 100 + 0.75 * 40 = 55 %.
  inverted.maskBox = box(5, 1, 9, 9);
  inverted.maskInk = 25;
  // The 25 must stay equal to maskInk above, which the PDF side uses.
  const auto grey = flat({{black, 25}});
  add(inverted, maskOf(inverted.maskBox,
                       painewflat16(job, 0, grey.data(), kFull, Normal, kNoSoftMask, 0, false),
                       1 | 4));
  winupdvie(job);
  return twin;
}

}  // namespace SoftMaskTwin
