/*
 * Turns the XML text of an ink book into plain records. Only the root element and its direct "ink"
 * children are read. A bad document or a nameless book gives no result, while a bad attribute only
 * falls back to its default, so one faulty value does not lose the book.
 */
#include <cmslib/ink_book_reader.h>

#include <xmllib/document.h>
#include <xmllib/element.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace TCMS {
namespace {

// The whole text must be one finite number: "12.5 " with its trailing space, "+3" and "nan" all
// give the fallback.
double ReadDouble(const Xml::Element& element, std::string_view key, double fallback) {
  const std::string* text = element.FindAttribute(key);
  if (!text) return fallback;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(value)) {
    return fallback;
  }
  return value;
}

int ReadInt(const Xml::Element& element, std::string_view key, int fallback) {
  const std::string* text = element.FindAttribute(key);
  if (!text) return fallback;
  int value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return fallback;
  return value;
}

// An empty attribute counts as a missing one.
std::string ReadText(const Xml::Element& element, std::string_view key, const std::string& fallback) {
  const std::string* text = element.FindAttribute(key);
  return text && !text->empty() ? *text : fallback;
}

}  // namespace

std::optional<InkBookRecord> ReadInkBook(std::string_view text) {
  if (text.size() > kMaxInkBookFileSize) return std::nullopt;
  Xml::DocumentReader reader;
  if (!reader.parse(text)) return std::nullopt;
  const std::unique_ptr<Xml::Document> document = reader.extractDocument();
  const Xml::Element* root = document ? document->GetRoot() : nullptr;
  if (!root || root->GetName() != "inkbook") return std::nullopt;
  InkBookRecord book;
  book.name = root->getAttributeValue("name");
  if (book.name.empty()) return std::nullopt;
  book.title = ReadText(*root, "title", book.name);
  book.pantone = ReadInt(*root, "pantone", 0) != 0;
  book.writeProtected = ReadInt(*root, "protected", 0) != 0;
  // Out-of-range types move to the nearest end, so 7 becomes 2.
  book.type = std::clamp(ReadInt(*root, "type", 0), 0, 2);
  book.pages = std::max(1, ReadInt(*root, "pages", 1));
  book.columns = std::max(1, ReadInt(*root, "columns", 1));
  book.rows = std::max(1, ReadInt(*root, "rows", 1));
  for (size_t i = 0; i < root->GetChildCount(); ++i) {
    const Xml::Element& element = *root->GetChild(i);
    if (element.GetName() != "ink") continue;
    InkRecord ink;
    ink.name = element.getAttributeValue("name");
    if (ink.name.empty()) continue;
    // Order matters, because the shown name falls back on the PostScript name settled here. An ink
    // with only name "A" and ps "B" gets the shown name "B" and the short name "A".
    ink.psName = ReadText(element, "ps", ink.name);
    ink.guiName = ReadText(element, "gui", ink.psName);
    ink.shortName = ReadText(element, "short", ink.name);
    // Positions are taken as they stand and not checked against the book's pages, columns and
    // rows.
    ink.page = ReadInt(element, "page", 0);
    ink.column = ReadInt(element, "column", 0);
    ink.row = ReadInt(element, "row", 0);
    // ReadDouble lets no NaN through, which std::clamp would not catch.
    ink.lab[0] = std::clamp(ReadDouble(element, "L", 0.0), 0.0, 100.0);
    ink.lab[1] = std::clamp(ReadDouble(element, "a", 0.0), -128.0, 127.0);
    ink.lab[2] = std::clamp(ReadDouble(element, "b", 0.0), -128.0, 127.0);
    ink.opacity = std::clamp(ReadDouble(element, "opacity", 1.0), 0.0, 1.0);
    book.inks.push_back(std::move(ink));
  }
  return book;
}

}  // namespace TCMS
