// Bounds on the nesting of saved graphics states (q ... Q) for the readers
// that keep a state per save: the content interpreter keeps its own bound,
// and a renderer is given a copy of the file whose deeper saves are gone.
#include <pdfobjects/pdf_content.h>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <climits>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// What one page may draw before the layer stops looking: streams and
// dictionary entries examined.
constexpr size_t kMaxStreamsExamined = 100000;
constexpr size_t kMaxEntriesExamined = 1000000;

bool IsWhiteOrDelimiter(uint8_t c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\f':
    case '\r':
    case ' ':
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
      return true;
    default:
      return false;
  }
}

// Counts the bytes 'q' that stand alone between white space or delimiters
// (not after a slash, which makes a name): every q operator is one, so
// the count bounds the saves a content makes without tokenising it. The
// bytes may come in pieces.
class SaveCounter {
 public:
  void Add(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const uint8_t c = data[i];
      if (mPendingQ && IsWhiteOrDelimiter(c)) ++mCount;
      mPendingQ = c == 'q' && mBeforeIsSeparator;
      mBeforeIsSeparator = IsWhiteOrDelimiter(c) && c != '/';
    }
  }
  // The count with the content ended here.
  uint64_t Count() const { return mCount + (mPendingQ ? 1 : 0); }

 private:
  uint64_t mCount = 0;
  bool mPendingQ = false;
  bool mBeforeIsSeparator = true;
};

// Whether the stream's decoded data may nest deeper than `maxDepth`: it
// holds more stand-alone q than that. Undecodable data (which a renderer
// cannot draw either) counts as shallow.
bool MayNestDeeper(GAObject stream, int maxDepth) {
  SaveCounter counter;
  GAReadStream(stream, [&](const uint8_t* data, size_t size) {
    counter.Add(data, size);
    return counter.Count() <= static_cast<uint64_t>(maxDepth);
  });
  return counter.Count() > static_cast<uint64_t>(maxDepth);
}

// The streams a renderer draws for a page besides its content: forms,
// tiling patterns, soft-mask groups and Type 3 glyphs reached through the
// resources (the page's and theirs), and the appearance streams of the
// page's annotations. Each stream once, in a fixed order; GException when
// the page reaches more than the layer examines.
class DrawnStreams {
 public:
  explicit DrawnStreams(const GOPage& page) {
    PushResources(page.GetResources());
    GAObject annotations = GAGet(page.GetDict(), "Annots");
    const int count = GAArraySize(annotations);
    for (int i = 0; i < count; ++i) {
      Count();
      GAObject appearances = GAGet(GAItem(annotations, i), "AP");
      for (const char* kind : {"N", "R", "D"}) {
        GAObject appearance = GAGet(appearances, kind);
        if (appearance.isStream()) {
          PushStream(appearance);
        } else if (appearance.isDictionary()) {
          for (const std::string& state : appearance.getKeys()) {
            Count();
            PushStream(appearance.getKey(state));
          }
        }
      }
    }
    while (!mPendingStreams.empty() || !mPendingResources.empty()) {
      if (!mPendingResources.empty()) {
        GAObject resources = mPendingResources.back();
        mPendingResources.pop_back();
        VisitResources(resources);
        continue;
      }
      GAObject stream = mPendingStreams.back();
      mPendingStreams.pop_back();
      mStreams.push_back(stream);
      PushResources(GAGet(stream, "Resources"));
    }
  }

  const std::vector<GAObject>& Streams() const { return mStreams; }

 private:
  void Count() {
    if (++mEntries > kMaxEntriesExamined) throw GException("the page draws too many objects");
  }

  // Forms, patterns, soft-mask groups and glyphs the resources name.
  void VisitResources(GAObject resources) {
    const auto each = [&](const char* category, const auto& visit) {
      GAObject dict = GAGet(resources, category);
      if (!dict.isDictionary()) return;
      for (const std::string& key : dict.getKeys()) {
        Count();
        visit(dict.getKey(key));
      }
    };
    each("XObject", [&](GAObject object) {
      if (object.isStream() && GAName(GAGet(object, "Subtype")) == "Form") PushStream(object);
    });
    each("Pattern", [&](GAObject pattern) { PushStream(pattern); });
    each("ExtGState", [&](GAObject state) { PushStream(GAGet(GAGet(state, "SMask"), "G")); });
    each("Font", [&](GAObject font) {
      if (GAName(GAGet(font, "Subtype")) != "Type3") return;
      GAObject glyphs = GAGet(font, "CharProcs");
      if (glyphs.isDictionary()) {
        for (const std::string& key : glyphs.getKeys()) {
          Count();
          PushStream(glyphs.getKey(key));
        }
      }
      PushResources(GAGet(font, "Resources"));
    });
  }

  bool FirstTime(GAObject object) {
    return !object.isIndirect() || mSeen.insert(object.getObjGen()).second;
  }

  void PushStream(GAObject stream) {
    if (!stream.isStream() || !FirstTime(stream)) return;
    if (mPendingStreams.size() + mStreams.size() >= kMaxStreamsExamined) {
      throw GException("the page draws too many streams");
    }
    mPendingStreams.push_back(stream);
  }

  void PushResources(GAObject resources) {
    if (!resources.isDictionary() || !FirstTime(resources)) return;
    Count();
    mPendingResources.push_back(resources);
  }

  std::vector<GAObject> mStreams;
  std::vector<GAObject> mPendingStreams;
  std::vector<GAObject> mPendingResources;
  std::set<QPDFObjGen> mSeen;
  size_t mEntries = 0;
};

// The page's content streams, in order.
std::vector<GAObject> ContentStreams(const GOPage& page) {
  std::vector<GAObject> streams;
  GAObject contents = GAGet(page.GetDict(), "Contents");
  if (contents.isStream()) {
    streams.push_back(contents);
  } else if (contents.isArray()) {
    const int count = contents.getArrayNItems();
    for (int i = 0; i < count && i < 65536; ++i) {
      GAObject item = contents.getArrayItem(i);
      if (item.isStream()) streams.push_back(item);
    }
  }
  return streams;
}

// The page's content as one text, as a renderer reads it: the streams in
// order, each ended by a line end.
std::string PageContent(const std::vector<GAObject>& streams) {
  std::string data;
  for (const GAObject& stream : streams) {
    std::optional<std::string> part = GAGetStreamData(
        stream, GOLimits::kMaxStreamBytes - std::min(data.size(), GOLimits::kMaxStreamBytes));
    if (!part) continue;
    data += *part;
    data += '\n';
  }
  return data;
}

bool PageContentMayNestDeeper(const std::vector<GAObject>& streams, int maxDepth) {
  SaveCounter counter;
  for (const GAObject& stream : streams) {
    GAReadStream(stream, [&](const uint8_t* data, size_t size) {
      counter.Add(data, size);
      return counter.Count() <= static_cast<uint64_t>(maxDepth);
    });
    const uint8_t end = '\n';
    counter.Add(&end, 1);
    if (counter.Count() > static_cast<uint64_t>(maxDepth)) return true;
  }
  return false;
}

// Whether the content nests deeper than `maxDepth` (it is capped on a copy).
bool NestsDeeper(const std::string& content, int maxDepth) {
  std::string copy = content;
  return GOCapSaveNesting(copy, maxDepth) > 0;
}

}  // namespace

std::string GOSaveDepthNote(uint32_t pageIndex, int maxDepth, int maxDrawnDepth) {
  return "page " + std::to_string(uint64_t{pageIndex} + 1) +
         ": graphics states nested deeper than " + std::to_string(maxDepth) + " levels (" +
         std::to_string(maxDrawnDepth) +
         " in a form, pattern, glyph or appearance); the deeper q and Q are ignored";
}

uint64_t GOCapSaveNesting(std::string& content, int maxDepth) {
  auto input = std::make_shared<BufferInputSource>("content", content);
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();
  int depth = 0;
  uint64_t lost = 0;
  uint64_t dropped = 0;
  const auto blank = [&content, &input](size_t length) {
    // The word just read ends where the input now stands.
    const auto end = static_cast<size_t>(input->tell());
    if (end >= length && end <= content.size()) content.replace(end - length, length, length, ' ');
  };
  try {
    for (;;) {
      QPDFTokenizer::Token token = tokenizer.readToken(input, "content", true, 0);
      const auto type = token.getType();
      if (type == QPDFTokenizer::tt_eof) break;
      if (type != QPDFTokenizer::tt_word) continue;
      const std::string& word = token.getValue();
      if (word == "q") {
        if (depth < maxDepth) {
          ++depth;
        } else {
          ++lost;
          ++dropped;
          blank(1);
        }
      } else if (word == "Q") {
        if (lost > 0) {
          --lost;
          blank(1);
        } else if (depth > 0) {
          --depth;
        }
      } else if (word == "ID") {
        // An inline image's data: skipped whole, whatever bytes it holds.
        char space = 0;
        input->read(&space, 1);
        tokenizer.expectInlineImage(input);
        tokenizer.readToken(input, "content", true, 0);
      }
    }
  } catch (const std::exception&) {
    // What follows cannot be read as content: it is left as it is.
  }
  return dropped;
}

bool GOCapPageSaveNesting(GODocument& document, const std::filesystem::path& path,
                          uint32_t pageIndex, int maxDepth, int maxDrawnDepth,
                          GOCappedFile* capped) {
  if (capped) *capped = GOCappedFile();
  // What the streams hold is the renderer's to complain about.
  GOErrorReporterScope silent(nullptr);
  std::set<QPDFObjGen> deep;
  bool deepContent = false;
  try {
    std::optional<GOPage> page = document.GetPage(pageIndex);
    if (!page) return false;
    const std::vector<GAObject> contents = ContentStreams(*page);
    deepContent = PageContentMayNestDeeper(contents, maxDepth) &&
                  NestsDeeper(PageContent(contents), maxDepth);
    const DrawnStreams drawn(*page);
    for (const GAObject& stream : drawn.Streams()) {
      if (!MayNestDeeper(stream, maxDrawnDepth)) continue;
      std::optional<std::string> data = GAGetStreamData(stream);
      if (data && NestsDeeper(*data, maxDrawnDepth)) deep.insert(stream.getObjGen());
    }
  } catch (const GException&) {
    throw;
  } catch (const std::exception& e) {
    throw GException(e.what());
  }
  if (!deepContent && deep.empty()) return false;
  if (!capped) return true;

  // The copy: the file opened again, the deep streams capped, written to
  // memory with every other stream as it was.
  try {
    GODocument copy(path);
    std::optional<GOPage> page = copy.GetPage(pageIndex);
    if (!page) throw GException("the page cannot be read again");
    GOCappedFile result;
    const DrawnStreams drawn(*page);
    for (GAObject stream : drawn.Streams()) {
      if (deep.count(stream.getObjGen()) == 0) continue;
      std::optional<std::string> data = GAGetStreamData(stream);
      if (!data) continue;
      result.droppedSaves += GOCapSaveNesting(*data, maxDrawnDepth);
      stream.replaceStreamData(*data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
    if (deepContent) {
      std::string data = PageContent(ContentStreams(*page));
      result.droppedSaves += GOCapSaveNesting(data, maxDepth);
      GAObject dict = page->GetDict();
      dict.replaceKey("/Contents", QPDFObjectHandle::newStream(&copy.GetQPDF(), data));
    }
    QPDFWriter writer(copy.GetQPDF());
    writer.setOutputMemory();
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    if (!buffer || buffer->getSize() > static_cast<size_t>(INT_MAX)) {
      throw GException("the capped copy of the file is too large");
    }
    result.bytes.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    *capped = std::move(result);
  } catch (const GException&) {
    throw;
  } catch (const std::exception& e) {
    throw GException(e.what());
  }
  return true;
}
