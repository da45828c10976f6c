/*
 * Interprets the content of a page and reports paths, text, images, shadings and forms to a
 * GOVisitor. GOWalkPage joins the page's streams and starts a Walker, which collects operands
 * until an operator word arrives, runs it and clears them. Graphics state, save stack, marks and
 * path bounds are members shared by all nested content, so WalkForm sets them aside and puts them
 * back around forms, tiling patterns and soft mask groups. Byte and operator counts run on across
 * that nesting. Visitors receive pointers into this live state, which changes as soon as the walk
 * goes on.
 */
#include <pdfobjects/pdf_content.h>

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <utility>

GOVisitor::~GOVisitor() = default;

// The result applies this matrix first and `o` second. Moving by 10 and then scaling by 2 gives e
// = 10 * 2 + 0 = 20, while the other order leaves e at 10.
GOMatrix GOMatrix::Then(const GOMatrix& o) const {
  GOMatrix r;
  r.a = a * o.a + b * o.c;
  r.b = a * o.b + b * o.d;
  r.c = c * o.a + d * o.c;
  r.d = c * o.b + d * o.d;
  r.e = e * o.a + f * o.c + o.e;
  r.f = e * o.b + f * o.d + o.f;
  return r;
}

void GOMatrix::Apply(double x, double y, double& ox, double& oy) const {
  ox = a * x + c * y + e;
  oy = b * x + d * y + f;
}

namespace {

// Bounds the recursion both when operands are read and when ToObject converts them.
constexpr int kMaxOperandDepth = 32;
constexpr size_t kMaxOperands = 4096;
// Items past this count are still read, so that the closing bracket is found, but they are not
// stored.
constexpr size_t kMaxArrayItems = 1 << 16;

// One parsed operand. A bool sits in `number` as 1 or 0, and a dictionary keeps keys and values
// alternating in `items`, in file order and with nothing checking that the keys are names.
struct Operand {
  enum Kind : uint8_t { kNumber, kName, kString, kArray, kDict, kBool, kNull, kOther };
  Kind kind = kNull;
  double number = 0.0;
  std::string text;            // name (without slash) or string bytes
  std::vector<Operand> items;  // array items, or dictionary keys and values
};

// What q copies and Q brings back. The current path, the marks and the operands live in Walker
// instead, so Q does not touch them.
struct GraphicsState {
  GOMatrix ctm;
  GOColor fill;
  GOColor stroke;
  std::shared_ptr<const GOFont> font;
  int renderMode = 0;
};

// A box that grows point by point. It starts inside out, at plus and minus infinity, so the first
// point sets all four sides; a single point gives a box of zero size that is not empty.
struct Bounds {
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();
  bool Empty() const { return !(x0 <= x1); }
  void Add(double x, double y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  GORect Rect() const { return Empty() ? GORect{} : GORect{x0, y0, x1, y1}; }
};

// Rebuilds a QPDF object from an operand. Pairs whose key is not a name are left out, containers
// at the depth limit come out empty, and kinds without a counterpart become null.
GAObject ToObject(const Operand& operand, int depth = 0) {
  switch (operand.kind) {
    case Operand::kNumber:
      return QPDFObjectHandle::newReal(operand.number, 6);
    case Operand::kName:
      return QPDFObjectHandle::newName("/" + operand.text);
    case Operand::kString:
      return QPDFObjectHandle::newString(operand.text);
    case Operand::kBool:
      return QPDFObjectHandle::newBool(operand.number != 0.0);
    case Operand::kArray: {
      GAObject array = QPDFObjectHandle::newArray();
      if (depth < kMaxOperandDepth) {
        for (const Operand& item : operand.items) array.appendItem(ToObject(item, depth + 1));
      }
      return array;
    }
    case Operand::kDict: {
      GAObject dict = QPDFObjectHandle::newDictionary();
      if (depth < kMaxOperandDepth) {
        for (size_t i = 0; i + 1 < operand.items.size(); i += 2) {
          if (operand.items[i].kind == Operand::kName) {
            dict.replaceKey("/" + operand.items[i].text, ToObject(operand.items[i + 1], depth + 1));
          }
        }
      }
      return dict;
    }
    default:
      return QPDFObjectHandle::newNull();
  }
}

// The first of several equal keys wins here, while in ToObject the last one does. The pointer
// leads into `dict` and lasts only while its items are unchanged.
const Operand* DictValue(const Operand& dict, const std::string& key) {
  for (size_t i = 0; i + 1 < dict.items.size(); i += 2) {
    if (dict.items[i].kind == Operand::kName && dict.items[i].text == key) {
      return &dict.items[i + 1];
    }
  }
  return nullptr;
}

// QPDF's name tokens include the slash, but operands are stored without it; ToObject adds it
// again.
std::string StripSlash(const std::string& name) {
  return !name.empty() && name[0] == '/' ? name.substr(1) : name;
}

// The state of one page walk. Visitor, limits and page are held by reference and must outlive it,
// and InitialiseState has to be called before Run.
class Walker {
 public:
  Walker(GOVisitor& visitor, const GOWalkLimits& limits, const GOPage& page)
      : mVisitor(visitor), mLimits(limits), mPage(page) {}

  // Walks content `data` with `resources`; the visitor sees start and end.
  void Run(const std::string& data, GAObject resources, bool softMask) {
    mVisitor.VisitContentStart(softMask);
    RunData(data, resources);
    // RunData catches standard exceptions and returns normally after an abort, so damaged content
    // still gets the end that belongs to its start.
    mVisitor.VisitContentEnd(softMask);
  }

  bool Aborted() const { return mAborted; }

 private:
  void Report(const std::string& text) { GOErrorReporter::Report(text); }

  // ---- Tokens and operands ----

  bool ReadOperand(QPDFTokenizer& tokenizer, const std::shared_ptr<InputSource>& input,
                   const QPDFTokenizer::Token& token, Operand& out, int depth) {
    // Converts one token, reading on from the input when it opens an array or dictionary. False
    // means a broken or too deeply nested container, and the caller then drops what it has
    // gathered.
    switch (token.getType()) {
      case QPDFTokenizer::tt_integer:
      case QPDFTokenizer::tt_real: {
        out.kind = Operand::kNumber;
        const double v = std::strtod(token.getValue().c_str(), nullptr);
        // A number with hundreds of digits overflows to infinity; as 0 it cannot spoil matrices
        // and bounds.
        out.number = std::isfinite(v) ? v : 0.0;
        return true;
      }
      case QPDFTokenizer::tt_name:
        out.kind = Operand::kName;
        out.text = StripSlash(token.getValue());
        return true;
      case QPDFTokenizer::tt_string:
        out.kind = Operand::kString;
        out.text = token.getValue();
        return true;
      case QPDFTokenizer::tt_bool:
        out.kind = Operand::kBool;
        out.number = token.getValue() == "true" ? 1.0 : 0.0;
        return true;
      case QPDFTokenizer::tt_null:
        out.kind = Operand::kNull;
        return true;
      case QPDFTokenizer::tt_array_open:
      case QPDFTokenizer::tt_dict_open: {
        const bool isArray = token.getType() == QPDFTokenizer::tt_array_open;
        const auto close = isArray ? QPDFTokenizer::tt_array_close : QPDFTokenizer::tt_dict_close;
        out.kind = isArray ? Operand::kArray : Operand::kDict;
        if (depth >= kMaxOperandDepth) {
          Report("content: operands nested too deeply");
          return false;
        }
        for (;;) {
          QPDFTokenizer::Token next = tokenizer.readToken(input, "content", true, 0);
          if (next.getType() == close) return true;
          // An operator word cannot stand inside a container, so meeting one means that the
          // closing bracket is missing.
          if (next.getType() == QPDFTokenizer::tt_eof || next.getType() == QPDFTokenizer::tt_bad ||
              next.getType() == QPDFTokenizer::tt_word) {
            Report("content: unterminated array or dictionary");
            return false;
          }
          Operand item;
          if (!ReadOperand(tokenizer, input, next, item, depth + 1)) return false;
          if (out.items.size() < kMaxArrayItems) out.items.push_back(std::move(item));
        }
      }
      default:
        // A token of no use here, such as a stray closing bracket, still takes its place as an
        // operand. Checks like HasNumbers then see that something other than a number stands
        // there.
        out.kind = Operand::kOther;
        return true;
    }
  }

  void RunData(const std::string& data, GAObject resources) {
    // Counts each run, not each stream: a form of 1000 bytes drawn five times adds 5000, although
    // it is decoded only once.
    mBytesWalked += data.size();
    if (mBytesWalked > mLimits.maxContentBytes) {
      Report("content: too much content data");
      // The flag is shared by all nested runs, so the loops of the enclosing contents stop as
      // well.
      mAborted = true;
      return;
    }
    auto input = std::make_shared<BufferInputSource>("content", data);
    QPDFTokenizer tokenizer;
    // Makes the tokenizer report the end of the data as a token of its own, on which the loop
    // below ends.
    tokenizer.allowEOF();
    mOperands.clear();
    try {
      while (!mAborted) {
        QPDFTokenizer::Token token = tokenizer.readToken(input, "content", true, 0);
        const auto type = token.getType();
        if (type == QPDFTokenizer::tt_eof) break;
        if (type == QPDFTokenizer::tt_bad) {
          Report("content: bad token " + token.getErrorMessage());
          // The operands before a bad token may belong to a damaged operator, so they go; reading
          // continues behind it.
          mOperands.clear();
          continue;
        }
        if (type == QPDFTokenizer::tt_word) {
          if (++mOperatorCount > mLimits.maxOperators) {
            Report("content: too many operators");
            mAborted = true;
            break;
          }
          const std::string& op = token.getValue();
          // BI is handled here and not in Operator because it must read on from the tokenizer,
          // through data that is not made of tokens.
          if (op == "BI") {
            mOperands.clear();
            ReadInlineImage(tokenizer, input, resources);
          } else {
            Operator(op, resources);
          }
          // Operands belong to one operator only, so they go even when the operator was unknown or
          // ignored them.
          mOperands.clear();
          continue;
        }
        Operand operand;
        if (!ReadOperand(tokenizer, input, token, operand, 0)) {
          mOperands.clear();
          continue;
        }
        if (mOperands.size() < kMaxOperands) mOperands.push_back(std::move(operand));
      }
    } catch (const std::exception& e) {
      // The exception ends only the content being run. If that was a form, its caller continues
      // after the operator that drew it.
      Report(std::string("content: ") + e.what());
    }
    mOperands.clear();
  }

  void ReadInlineImage(QPDFTokenizer& tokenizer, const std::shared_ptr<InputSource>& input,
                       GAObject resources) {
    // Collects keys and values up to ID, passes over the sample data and reports only the mask
    // flag, fill colour and colour space. An early return reports no image, and RunData continues
    // from where the input stands.
    Operand dict;
    dict.kind = Operand::kDict;
    for (;;) {
      QPDFTokenizer::Token token = tokenizer.readToken(input, "content", true, 0);
      if (token.getType() == QPDFTokenizer::tt_eof) return;
      if (token.getType() == QPDFTokenizer::tt_word) {
        if (token.getValue() != "ID") {
          Report("content: inline image without data");
          return;
        }
        break;
      }
      Operand item;
      if (!ReadOperand(tokenizer, input, token, item, 1)) return;
      if (dict.items.size() < kMaxArrayItems) dict.items.push_back(std::move(item));
    }
    char space = 0;
    // The one white-space character after ID is not image data. It has to be consumed before the
    // tokenizer is told to look for the end of the image from the current position.
    input->read(&space, 1);
    tokenizer.expectInlineImage(input);
    QPDFTokenizer::Token data = tokenizer.readToken(input, "content", true, 0);
    if (data.getType() != QPDFTokenizer::tt_inline_image) {
      Report("content: inline image data without end");
      return;
    }
    GOImagePlacement image;
    const Operand* mask = DictValue(dict, "IM");
    if (mask == nullptr) mask = DictValue(dict, "ImageMask");
    image.isMask = mask != nullptr && mask->kind == Operand::kBool && mask->number != 0.0;
    if (image.isMask) {
      // A mask has no colours of its own: it is painted with the current fill colour and gets no
      // space.
      image.fill = &mState.fill;
    } else {
      const Operand* cs = DictValue(dict, "CS");
      if (cs == nullptr) cs = DictValue(dict, "ColorSpace");
      if (cs != nullptr) {
        // Inline images may name spaces of the resources or use the short
        // device names.
        GAObject object = ToObject(*cs);
        if (cs->kind == Operand::kArray && !cs->items.empty() &&
            cs->items[0].kind == Operand::kName && cs->items[0].text == "I") {
          // The short family name is replaced by the full one, so the array kept in the colour
          // space reads the same as one from the resources.
          object.setArrayItem(0, QPDFObjectHandle::newName("/Indexed"));
        }
        image.space = GOColorSpace::Create(object, resources);
      }
    }
    mVisitor.VisitInlineImage(image);
  }

  // ---- Operators ----

  double Num(size_t i) const {
    // A missing operand or one of another kind reads as 0, so operators check HasNumbers before
    // they use the value.
    return i < mOperands.size() && mOperands[i].kind == Operand::kNumber ? mOperands[i].number
                                                                         : 0.0;
  }
  // Looks only at the end of the list, so surplus operands in front do no harm: `9 0 0 1 rg`
  // passes for three numbers and sets 0 0 1.
  bool HasNumbers(size_t n) const {
    if (mOperands.size() < n) return false;
    for (size_t i = mOperands.size() - n; i < mOperands.size(); ++i) {
      if (mOperands[i].kind != Operand::kNumber) return false;
    }
    return true;
  }
  // The last n operands as numbers.
  std::vector<double> LastNumbers(size_t n) const {
    std::vector<double> v;
    if (mOperands.size() < n) return v;
    for (size_t i = mOperands.size() - n; i < mOperands.size(); ++i) v.push_back(Num(i));
    return v;
  }
  std::string NameOperand(size_t i) const {
    return i < mOperands.size() && mOperands[i].kind == Operand::kName ? mOperands[i].text
                                                                       : std::string();
  }

  void AddPoint(double x, double y) {
    // Each point goes into two boxes, one in the coordinates of the content and one on the page.
    // The page point uses the matrix in force now, so a later cm does not move points already
    // added.
    mUserBounds.Add(x, y);
    double px = 0;
    double py = 0;
    mState.ctm.Apply(x, y, px, py);
    mPageBounds.Add(px, py);
  }

  void Paint(bool fill, bool stroke) {
    // Without any point there is nothing to report, but the bounds are reset below in every case,
    // since each painting operator, n included, ends the path.
    if (!mUserBounds.Empty() && (fill || stroke)) {
      GOPathInfo path;
      path.filled = fill;
      path.stroked = stroke;
      path.fill = &mState.fill;
      path.stroke = &mState.stroke;
      path.box = mPageBounds.Rect();
      path.userBox = mUserBounds.Rect();
      path.matrix = mState.ctm;
      path.marks = &mMarks;
      mVisitor.VisitPath(path);
      // Patterns follow the path that uses them. WalkForm restores the state afterwards, so the
      // stroke colour is still the caller's when its turn comes.
      if (fill) PaintPattern(mState.fill);
      if (stroke) PaintPattern(mState.stroke);
    }
    mUserBounds = Bounds();
    mPageBounds = Bounds();
  }

  std::shared_ptr<const GOColorSpace> SpaceNamed(const Operand& operand, GAObject resources) {
    if (operand.kind != Operand::kName) return nullptr;
    GAObject dict = GAGet(resources, "ColorSpace");
    // The same name can mean different spaces in the resources of different forms, so the key
    // includes the object number of the ColorSpace dictionary. A direct dictionary has no such
    // identity, and its spaces are created anew each time.
    const auto key =
        std::make_pair(dict.isIndirect() ? dict.getObjGen() : QPDFObjGen(), operand.text);
    auto it = mSpaces.find(key);
    if (it != mSpaces.end() && dict.isIndirect()) return it->second;
    auto space = GOColorSpace::Create(QPDFObjectHandle::newName("/" + operand.text), resources);
    if (dict.isIndirect()) mSpaces[key] = space;
    return space;
  }

  void SetSpace(GOColor& color, const std::shared_ptr<const GOColorSpace>& space) {
    // An unknown or damaged space leaves the colour as it was. Otherwise the old value goes too,
    // because its component count belongs to the old space.
    if (!space) return;
    color.space = space;
    color.value = space->GetInitialValue();
    color.pattern = QPDFObjectHandle::newNull();
  }

  void SetValue(GOColor& color, GAObject resources) {
    // Numbers in front of a pattern name colour an uncoloured pattern: `0.5 /P1 scn` gives the
    // value {0.5} and the pattern P1. The count is not compared with the space.
    color.value.clear();
    for (const Operand& o : mOperands) {
      if (o.kind == Operand::kNumber) color.value.push_back(o.number);
    }
    if (!mOperands.empty() && mOperands.back().kind == Operand::kName) {
      color.pattern = GAGet(GAGet(resources, "Pattern"), mOperands.back().text);
    }
  }

  void SetDevice(GOColor& color, GOColorSpaceKind kind, size_t n) {
    // The device operators set space and value together, so with too few numbers both stay
    // unchanged.
    if (!HasNumbers(n)) return;
    color.space = GOColorSpace::Device(kind);
    color.value = LastNumbers(n);
    color.pattern = QPDFObjectHandle::newNull();
  }

  void PaintPattern(const GOColor& color) {
    if (!color.space || color.space->GetKind() != GOColorSpaceKind::kPattern) return;
    GAObject pattern = color.pattern;
    if (!pattern.isDictionary() && !pattern.isStream()) return;
    // An indirect pattern is reported once per walk, at its first use, however many paths or texts
    // are painted with it.
    if (pattern.isIndirect() && !mDonePatterns.insert(pattern.getObjGen()).second) return;
    const int type = GAInteger(GAGet(pattern, "PatternType"), 0);
    if (type == 2) {
      GAObject shading = GAGet(pattern, "Shading");
      if (!shading.isNull()) mVisitor.VisitShading(shading, GAObject::newNull());
    } else if (type == 1 && pattern.isStream()) {
      // A tiling pattern's cell is content like a form's, so WalkForm runs it, without a VisitForm
      // call of its own.
      WalkForm(pattern, GAObject::newNull(), false, false);
    }
  }

  void ShowText(const std::string& bytes) {
    if (!mState.font) return;
    GOTextInfo text;
    text.font = mState.font.get();
    mState.font->AppendUnicode(bytes, text.unicode);
    const int mode = mState.renderMode;
    // Modes 0 to 2 fill, stroke or do both, 4 to 6 do the same and also clip, and 3 is invisible.
    // Text of mode 3 is still reported, with both flags false; mode 7 only clips and has its own
    // call.
    text.filled = mode == 0 || mode == 2 || mode == 4 || mode == 6;
    text.stroked = mode == 1 || mode == 2 || mode == 5 || mode == 6;
    text.fill = &mState.fill;
    text.stroke = &mState.stroke;
    if (mode == 7) {
      mVisitor.VisitClipText(text);
    } else {
      mVisitor.VisitText(text);
      if (text.filled) PaintPattern(mState.fill);
      if (text.stroked) PaintPattern(mState.stroke);
    }
  }

  void SetFont(const std::string& name, GAObject resources) {
    GAObject fonts = GAGet(resources, "Font");
    GAObject dict = GAGet(fonts, name);
    if (!dict.isDictionary()) {
      // Later strings must not be decoded with the font before, so without a usable dictionary
      // there is no font and ShowText reports nothing.
      mState.font.reset();
      return;
    }
    // An indirect font is known by its own object, so two names for it share one GOFont. A direct
    // font is known by its Font dictionary and name; if that dictionary is direct too, nothing
    // identifies it and it is not cached.
    const auto key =
        dict.isIndirect()
            ? std::make_pair(dict.getObjGen(), std::string())
            : std::make_pair(fonts.isIndirect() ? fonts.getObjGen() : QPDFObjGen(), name);
    auto it = mFonts.find(key);
    if (it != mFonts.end() && (dict.isIndirect() || fonts.isIndirect())) {
      mState.font = it->second;
      return;
    }
    auto font = std::make_shared<const GOFont>(dict);
    if (dict.isIndirect() || fonts.isIndirect()) mFonts[key] = font;
    mState.font = font;
  }

  void ApplyExtGState(const std::string& name, GAObject resources) {
    GAObject gs = GAGet(GAGet(resources, "ExtGState"), name);
    GAObject mask = GAGet(gs, "SMask");
    // SMask may also be the name None, which has no group to walk and ends here.
    if (!mask.isDictionary()) return;
    // The content of an indirect mask is walked only the first time a graphics state selects it.
    if (mask.isIndirect() && !mDoneSoftMasks.insert(mask.getObjGen()).second) return;
    GAObject group = GAGet(mask, "G");
    if (group.isStream()) WalkForm(group, resources, true, false);
  }

  void DoXObject(const std::string& name, GAObject resources) {
    GAObject object = GAGet(GAGet(resources, "XObject"), name);
    if (!object.isStream()) return;
    const std::string subtype = GAName(GAGet(object, "Subtype"));
    if (subtype == "Image") {
      std::optional<GOImageResource> image = GOReadImageResource(object, resources);
      if (!image) return;
      // The resource call comes first and is left out for masks; the placement call follows for
      // both and carries the fill colour that a mask needs.
      if (!image->isMask) mVisitor.VisitImageResource(*image);
      GOImagePlacement placement;
      placement.isMask = image->isMask;
      placement.fill = &mState.fill;
      placement.space = image->space;
      placement.opi = GAGet(object, "OPI");
      mVisitor.VisitImage(placement);
    } else if (subtype == "Form") {
      WalkForm(object, resources, false, true);
    }
  }

  void WalkForm(GAObject form, GAObject parentResources, bool softMask, bool visitForm) {
    const QPDFObjGen id = form.getObjGen();
    // The set holds only forms being walked at this moment, so drawing a form twice in a row is
    // fine, while a form reached again from its own content is stopped.
    if (form.isIndirect() && mActiveForms.count(id) != 0) {
      Report("content: a form draws itself");
      return;
    }
    // Catches long chains of different forms, which the check above does not see.
    if (mFormDepth >= mLimits.maxFormDepth) {
      Report("content: forms nested too deeply");
      return;
    }
    // A form drawn again is not decoded again.
    std::shared_ptr<const std::string> data;
    auto cached = form.isIndirect() ? mFormData.find(id) : mFormData.end();
    if (cached != mFormData.end()) {
      data = cached->second;
    } else {
      std::optional<std::string> decoded = GAGetStreamData(form);
      if (!decoded) return;
      data = std::make_shared<const std::string>(std::move(*decoded));
      // At most 1024 forms are kept; any further one is decoded on each use. The shared pointer
      // keeps the text alive while its content runs.
      if (form.isIndirect() && mFormData.size() < 1024) mFormData[id] = data;
    }
    GAObject resources = GAGet(form, "Resources");
    // A form without resources of its own uses those of the content that draws it.
    if (!resources.isDictionary()) resources = parentResources;
    // The form runs in a graphics state of its own; operands and the path of
    // the caller are kept aside.
    const GraphicsState saved = mState;
    const size_t savedStack = mStack.size();
    // The form's Q restores only what the form saved, and its saves past
    // the depth are its own to answer.
    const size_t savedFloor = mStackFloor;
    const int savedLostSaves = mLostSaves;
    // If the caller has three saves open, the floor is 3. An extra Q in the form then finds
    // nothing above it, and the caller's three saves remain.
    mStackFloor = savedStack;
    mLostSaves = 0;
    const size_t savedMarks = mMarks.size();
    // RunData clears the operand list at its start and end, so the caller's operands must be moved
    // out of its reach first.
    std::vector<Operand> savedOperands = std::move(mOperands);
    const Bounds savedUser = mUserBounds;
    const Bounds savedPage = mPageBounds;
    GAObject matrix = GAGet(form, "Matrix");
    if (GAArraySize(matrix) == 6) {
      GOMatrix m{GANumber(GAItem(matrix, 0), 1), GANumber(GAItem(matrix, 1)),
                 GANumber(GAItem(matrix, 2)),    GANumber(GAItem(matrix, 3), 1),
                 GANumber(GAItem(matrix, 4)),    GANumber(GAItem(matrix, 5))};
      // Points of the form pass through its Matrix first and then through the caller's matrix. An
      // array without exactly six items counts as no Matrix.
      mState.ctm = m.Then(mState.ctm);
    }
    mUserBounds = Bounds();
    mPageBounds = Bounds();
    if (form.isIndirect()) mActiveForms.insert(id);
    ++mFormDepth;
    Run(*data, resources, softMask);
    --mFormDepth;
    if (form.isIndirect()) mActiveForms.erase(id);
    mState = saved;
    // Drops the saves that the form left open.
    mStack.resize(std::min(mStack.size(), savedStack));
    mStackFloor = savedFloor;
    mLostSaves = savedLostSaves;
    mMarks.resize(std::min(mMarks.size(), savedMarks));
    mOperands = std::move(savedOperands);
    mUserBounds = savedUser;
    mPageBounds = savedPage;
    // Comes after the form's content and with the caller's state back in place. A form whose data
    // could not be decoded has returned before this point.
    if (visitForm) mVisitor.VisitForm(form);
  }

  // Operators are at most three characters: packed into one number they
  // compare as integers.
  static constexpr uint32_t Pack(std::string_view op) {
    // Each character fills one byte: `cm` gives 99 * 256 + 109 = 25453, while `c` alone gives 99.
    uint32_t code = 0;
    for (char c : op) code = (code << 8) | static_cast<uint8_t>(c);
    return code;
  }

  void Operator(const std::string& op, GAObject resources) {
    const size_t n = mOperands.size();
    // No operator handled below has more than three characters; longer words have no effect, and
    // neither do unknown short ones.
    if (op.size() > 3) return;
    const uint32_t code = Pack(op);
    if (code == Pack("q")) {
      // The page's content keeps its depth, each stream it draws its own.
      const int kept = mFormDepth == 0 ? mLimits.maxSaveDepth : mLimits.maxDrawnSaveDepth;
      // Subtracting the floor counts only the saves of the content now running, so a form starts
      // with its full allowance even when its caller has used up its own.
      if (mStack.size() - mStackFloor < static_cast<size_t>(std::max(kept, 0))) {
        mStack.push_back(mState);
      } else {
        // Each lost save is answered by its own Q, so that the pairs
        // within the depth stay matched.
        ++mLostSaves;
        // One note per walk is enough, however many saves are lost.
        if (!mSaveDepthNoted) {
          mSaveDepthNoted = true;
          mPage.GetDocument().AddContentNote(GOSaveDepthNote(
              mPage.GetPageIndex(), mLimits.maxSaveDepth, mLimits.maxDrawnSaveDepth));
        }
      }
    } else if (code == Pack("Q")) {
      // Lost saves are the innermost ones and so are answered first. With a depth of 2, `q q q Q Q
      // Q` loses the third q; the first Q only lowers the count, and the other two restore the two
      // kept states.
      if (mLostSaves > 0) {
        --mLostSaves;
      } else if (mStack.size() > mStackFloor) {
        mState = std::move(mStack.back());
        mStack.pop_back();
      }
    } else if (code == Pack("cm")) {
      if (HasNumbers(6)) {
        const auto v = LastNumbers(6);
        // The new matrix applies before the current one, so cm works in the coordinates already in
        // force.
        mState.ctm = GOMatrix{v[0], v[1], v[2], v[3], v[4], v[5]}.Then(mState.ctm);
      }
    } else if (code == Pack("m") || code == Pack("l")) {
      if (HasNumbers(2)) AddPoint(Num(n - 2), Num(n - 1));
    } else if (code == Pack("c")) {
      if (HasNumbers(6)) {
        // Control points are added along with the end point. A curve stays within the hull of its
        // points, so the box encloses it, though it may be larger than the curve.
        for (size_t i = n - 6; i < n; i += 2) AddPoint(Num(i), Num(i + 1));
      }
    } else if (code == Pack("v") || code == Pack("y")) {
      if (HasNumbers(4)) {
        // v and y give one control point less because it coincides with the current point or the
        // end point, which are in the bounds anyway.
        for (size_t i = n - 4; i < n; i += 2) AddPoint(Num(i), Num(i + 1));
      }
    } else if (code == Pack("re")) {
      if (HasNumbers(4)) {
        const double x = Num(n - 4);
        const double y = Num(n - 3);
        const double w = Num(n - 2);
        const double h = Num(n - 1);
        // All four corners are needed, since under a rotated matrix any of them can be the
        // outermost on the page. Negative widths and heights work as well.
        AddPoint(x, y);
        AddPoint(x + w, y);
        AddPoint(x + w, y + h);
        AddPoint(x, y + h);
      }
    } else if (code == Pack("h") || code == Pack("W") || code == Pack("W*")) {
    } else if (code == Pack("f") || code == Pack("F") || code == Pack("f*")) {
      Paint(true, false);
    } else if (code == Pack("S") || code == Pack("s")) {
      // Closing a path leads back to a point already in the bounds, so s acts just like S.
      Paint(false, true);
    } else if (code == Pack("B") || code == Pack("B*") || code == Pack("b") || code == Pack("b*")) {
      Paint(true, true);
    } else if (code == Pack("n")) {
      Paint(false, false);
    } else if (code == Pack("cs") || code == Pack("CS")) {
      if (n >= 1)
        SetSpace(code == Pack("cs") ? mState.fill : mState.stroke,
                 SpaceNamed(mOperands[n - 1], resources));
    } else if (code == Pack("sc") || code == Pack("scn")) {
      SetValue(mState.fill, resources);
    } else if (code == Pack("SC") || code == Pack("SCN")) {
      SetValue(mState.stroke, resources);
    } else if (code == Pack("g")) {
      SetDevice(mState.fill, GOColorSpaceKind::kDeviceGray, 1);
    } else if (code == Pack("G")) {
      SetDevice(mState.stroke, GOColorSpaceKind::kDeviceGray, 1);
    } else if (code == Pack("rg")) {
      SetDevice(mState.fill, GOColorSpaceKind::kDeviceRGB, 3);
    } else if (code == Pack("RG")) {
      SetDevice(mState.stroke, GOColorSpaceKind::kDeviceRGB, 3);
    } else if (code == Pack("k")) {
      SetDevice(mState.fill, GOColorSpaceKind::kDeviceCMYK, 4);
    } else if (code == Pack("K")) {
      SetDevice(mState.stroke, GOColorSpaceKind::kDeviceCMYK, 4);
    } else if (code == Pack("gs")) {
      if (n >= 1) ApplyExtGState(NameOperand(n - 1), resources);
    } else if (code == Pack("sh")) {
      if (n >= 1) {
        GAObject shading = GAGet(GAGet(resources, "Shading"), NameOperand(n - 1));
        // An indirect shading is reported only the first time sh paints it.
        if (!shading.isNull() &&
            (!shading.isIndirect() || mDoneShadings.insert(shading.getObjGen()).second)) {
          mVisitor.VisitShading(shading, resources);
        }
      }
    } else if (code == Pack("Do")) {
      if (n >= 1) DoXObject(NameOperand(n - 1), resources);
    } else if (code == Pack("Tf")) {
      // The size after the name must be present but is not used.
      if (n >= 2) SetFont(NameOperand(n - 2), resources);
    } else if (code == Pack("Tr")) {
      // Modes are 0 to 7; any other operand (a damaged or huge number)
      // leaves the mode as it was.
      if (HasNumbers(1) && Num(n - 1) >= 0.0 && Num(n - 1) <= 7.0) {
        mState.renderMode = static_cast<int>(Num(n - 1));
      }
    } else if (code == Pack("Tj") || code == Pack("'")) {
      if (n >= 1 && mOperands[n - 1].kind == Operand::kString) ShowText(mOperands[n - 1].text);
    } else if (code == Pack("\"")) {
      // The string is the last of three operands; the two spacing values before it are not used.
      if (n >= 1 && mOperands[n - 1].kind == Operand::kString) ShowText(mOperands[n - 1].text);
    } else if (code == Pack("TJ")) {
      if (n >= 1 && mOperands[n - 1].kind == Operand::kArray) {
        std::string bytes;
        for (const Operand& item : mOperands[n - 1].items) {
          // The numbers between the strings only shift glyphs and are skipped, so `[(Wo) -80
          // (rld)]` is shown as one text.
          if (item.kind == Operand::kString) bytes += item.text;
        }
        ShowText(bytes);
      }
    } else if (code == Pack("BMC")) {
      if (mMarks.size() < 256)
        mMarks.push_back({n >= 1 ? NameOperand(n - 1) : std::string(), GAObject::newNull()});
    } else if (code == Pack("BDC")) {
      if (n >= 2 && mMarks.size() < 256) {
        GOMarkedContent mark;
        mark.tag = NameOperand(n - 2);
        const Operand& props = mOperands[n - 1];
        // The properties are either a name to look up in the resources or a dictionary written in
        // the content itself.
        if (props.kind == Operand::kName) {
          mark.properties = GAGet(GAGet(resources, "Properties"), props.text);
        } else if (props.kind == Operand::kDict) {
          mark.properties = ToObject(props);
        } else {
          mark.properties = GAObject::newNull();
        }
        mMarks.push_back(std::move(mark));
      }
    } else if (code == Pack("EMC")) {
      // An EMC without an open mark is ignored.
      if (!mMarks.empty()) mMarks.pop_back();
    }
  }

  GOVisitor& mVisitor;
  const GOWalkLimits& mLimits;
  const GOPage& mPage;
  bool mSaveDepthNoted = false;
  GraphicsState mState;
  std::vector<GraphicsState> mStack;
  // Saves of the running content that were over the depth and still await their Q.
  int mLostSaves = 0;
  size_t mStackFloor = 0;  // the saves below belong to the content that drew a form
  // The open marked content, innermost last; VisitPath gets a pointer to this list.
  std::vector<GOMarkedContent> mMarks;
  std::vector<Operand> mOperands;
  // Bounds of the path under construction, in content and in page coordinates; Paint empties both.
  Bounds mUserBounds;
  Bounds mPageBounds;
  std::map<std::pair<QPDFObjGen, std::string>, std::shared_ptr<const GOFont>> mFonts;
  std::map<std::pair<QPDFObjGen, std::string>, std::shared_ptr<const GOColorSpace>> mSpaces;
  std::set<QPDFObjGen> mActiveForms;
  std::map<QPDFObjGen, std::shared_ptr<const std::string>> mFormData;
  uint64_t mBytesWalked = 0;
  // Unlike mActiveForms, these three sets only grow during a walk, which is what limits each
  // indirect mask, pattern and shading to one visit.
  std::set<QPDFObjGen> mDoneSoftMasks;
  std::set<QPDFObjGen> mDonePatterns;
  std::set<QPDFObjGen> mDoneShadings;
  int mFormDepth = 0;
  uint64_t mOperatorCount = 0;
  bool mAborted = false;

 public:
  void InitialiseState() {
    // Content may paint before it sets any colour, and PDF then calls for black in DeviceGray, for
    // fill and stroke alike.
    mState.fill.space = GOColorSpace::Device(GOColorSpaceKind::kDeviceGray);
    mState.fill.value = {0.0};
    mState.stroke = mState.fill;
  }
};

}  // namespace

// Joins the page's streams and walks them as one. False means that the contents were of the wrong
// type or none of their streams could be read. A page without contents is walked as empty, and a
// walk cut short by a limit also returns true.
bool GOWalkPage(const GOPage& page, GOVisitor& visitor, const GOWalkLimits& limits) {
  std::string data;
  try {
    GAObject contents = GAGet(page.GetDict(), "Contents");
    std::vector<GAObject> streams;
    if (contents.isStream()) {
      streams.push_back(contents);
    } else if (contents.isArray()) {
      const int count = contents.getArrayNItems();
      for (int i = 0; i < count && i < 65536; ++i) streams.push_back(contents.getArrayItem(i));
    } else if (!contents.isNull()) {
      GOErrorReporter::Report("page content is neither a stream nor an array");
      return false;
    }
    size_t readable = 0;
    for (GAObject& stream : streams) {
      // Damaged parts are passed over, so the readable rest of the page is still walked.
      if (!stream.isStream()) continue;
      // Each stream gets what is left of the total. The min keeps the unsigned subtraction from
      // wrapping when the added line ends push the size past the maximum.
      std::optional<std::string> part = GAGetStreamData(
          stream, GOLimits::kMaxStreamBytes - std::min(data.size(), GOLimits::kMaxStreamBytes));
      if (!part) continue;
      ++readable;
      data += *part;
      // Streams may be split between any two tokens. Without the line end, `1 0` followed by `0
      // rg` would join into `1 00 rg` and lose a number.
      data += '\n';
    }
    if (!streams.empty() && readable == 0) return false;
  } catch (const std::exception& e) {
    GOErrorReporter::Report(std::string("page content: ") + e.what());
    return false;
  }
  Walker walker(visitor, limits, page);
  walker.InitialiseState();
  walker.Run(data, page.GetResources(), false);
  return true;
}
