// The content interpreter: walks a page's content streams (tokenised with
// qpdf's tokenizer), keeps the graphics state and hands what is painted to a
// visitor. Forms, tiling patterns and soft-mask groups are walked with the
// same visitor; recursion and total work are bounded.
#pragma once

#include <pdfobjects/pdf_colour.h>
#include <pdfobjects/pdf_document.h>
#include <pdfobjects/pdf_font.h>
#include <pdfobjects/pdf_image.h>
#include <pdfobjects/pdfobjects_export.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// One marked-content sequence enclosing an object: its tag (without slash)
// and its properties dictionary (null when there is none).
struct PDFOBJECTS_API GOMarkedContent {
  std::string tag;
  GAObject properties;
};

// A 2-D affine matrix a b c d e f.
struct PDFOBJECTS_API GOMatrix {
  double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;
  // this x other: first this, then other.
  GOMatrix Then(const GOMatrix& other) const;
  void Apply(double x, double y, double& ox, double& oy) const;
};

struct PDFOBJECTS_API GOPathInfo {
  bool filled = false;
  bool stroked = false;
  const GOColor* fill = nullptr;
  const GOColor* stroke = nullptr;
  GORect box;      // in page space (user space under the matrix)
  GORect userBox;  // in user space, without the matrix
  GOMatrix matrix;
  const std::vector<GOMarkedContent>* marks = nullptr;
};

struct PDFOBJECTS_API GOTextInfo {
  std::string unicode;  // UTF-8
  const GOFont* font = nullptr;
  bool filled = false;
  bool stroked = false;
  const GOColor* fill = nullptr;
  const GOColor* stroke = nullptr;
};

// An image placed by Do or an inline image.
struct PDFOBJECTS_API GOImagePlacement {
  bool isMask = false;
  const GOColor* fill = nullptr;
  std::shared_ptr<const GOColorSpace> space;  // the image's own space (null for masks)
  GAObject opi;                               // the OPI dictionary, or null
};

class PDFOBJECTS_API GOVisitor {
 public:
  virtual ~GOVisitor();
  // Start and end of a content stream (page, form, pattern or soft mask).
  virtual void VisitContentStart(bool softMask) {}
  virtual void VisitContentEnd(bool softMask) {}
  virtual void VisitPath(const GOPathInfo& path) {}
  virtual void VisitText(const GOTextInfo& text) {}
  // Text shown only to clip (render mode 7).
  virtual void VisitClipText(const GOTextInfo& text) {}
  // An image XObject placed on the page, for the analysis of its samples.
  virtual void VisitImageResource(const GOImageResource& image) {}
  virtual void VisitImage(const GOImagePlacement& image) {}
  virtual void VisitInlineImage(const GOImagePlacement& image) {}
  // A shading painted by sh or by a shading pattern.
  virtual void VisitShading(GAObject shading, GAObject resources) {}
  // A form after its content was walked (for its OPI dictionary).
  virtual void VisitForm(GAObject form) {}
};

// Limits of one walk.
struct PDFOBJECTS_API GOWalkLimits {
  int maxFormDepth = 12;
  uint64_t maxOperators = 20'000'000;
  // Saved graphics states kept at once by the page's content, and added by
  // each form, pattern or soft mask it draws; past them a q and the Q that
  // closes it are ignored and the page's document gets a note.
  int maxSaveDepth = GOLimits::kMaxSaveDepth;
  int maxDrawnSaveDepth = GOLimits::kMaxDrawnSaveDepth;
  uint64_t maxContentBytes = uint64_t{1} << 30;  // content data walked, forms included
};

// Walks the content of `page` with `visitor`. Problems met (bad tokens,
// undecodable streams, limits reached) go to the installed error reporter;
// graphics states nested past the save depth are a note of the document
// (GODocument::GetContentNotes), since the page is read whole all the same.
// False when the page content could not be read at all.
PDFOBJECTS_API bool GOWalkPage(const GOPage& page, GOVisitor& visitor,
                               const GOWalkLimits& limits = GOWalkLimits());

// The note a reader gives a document whose page `pageIndex` (from 0) nests
// graphics states deeper than `maxDepth` in its content or `maxDrawnDepth`
// in a stream drawn inside it.
PDFOBJECTS_API std::string GOSaveDepthNote(uint32_t pageIndex,
                                           int maxDepth = GOLimits::kMaxSaveDepth,
                                           int maxDrawnDepth = GOLimits::kMaxDrawnSaveDepth);

// Drops from `content` the q that would nest saved graphics states deeper
// than `maxDepth`, each with the Q that closes it, by writing spaces over
// them: every other byte stays where it was, the pairs within the depth keep
// restoring what they saved, and what the content does between a dropped q
// and its Q stays in force until the next kept Q, as a reader that ignores
// the deeper saves sees it. A Q without a q is left alone (readers ignore
// it). Returns how many q were dropped.
PDFOBJECTS_API uint64_t GOCapSaveNesting(std::string& content, int maxDepth);

// A copy of the PDF file with the graphics-state nesting of one page capped.
struct PDFOBJECTS_API GOCappedFile {
  std::string bytes;          // the whole file, as written again
  uint64_t droppedSaves = 0;  // q dropped over every content stream capped
};

// Whether the content a renderer draws for page `pageIndex` of `document`
// nests graphics states deeper than `maxDepth` in the page content or
// `maxDrawnDepth` in a stream drawn inside it (its forms, tiling patterns,
// soft-mask groups, Type 3 glyphs and annotation appearances, each stream
// on its own); when it does, `capped` (if given) gets the
// file at `path` (the file `document` was opened from, which is opened again
// and not changed) written again with every such stream capped by
// GOCapSaveNesting at its depth and the page content made one stream. False with
// `capped` left empty when it does not; an exception (GException) when the
// copy cannot be made or the page draws more streams than the layer
// examines, for such a page is not to be rendered as it is.
PDFOBJECTS_API bool GOCapPageSaveNesting(GODocument& document, const std::filesystem::path& path,
                                         uint32_t pageIndex, int maxDepth, int maxDrawnDepth,
                                         GOCappedFile* capped);
