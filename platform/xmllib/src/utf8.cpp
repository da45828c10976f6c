/*
 * Decodes UTF-8 strictly and builds two services on that decoder: replacing malformed bytes in a
 * text, and checking that the attribute values and texts of an element tree can be written as XML.
 * Both advance by the length Utf8SequenceAt returns and treat 0 as a malformed byte.
 */
#include <xmllib/utf8.h>

#include <xmllib/element.h>

#include <utility>
#include <vector>

namespace Xml {

// Returns the number of bytes in the sequence, or 0 when it is malformed or `at` is past the end;
// `code` is written only on success. E2 82 AC starts with value 2, grows to 0x82 and ends as
// 0x20AC with length 3.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, uint32_t& code) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  if (at >= size) return 0;
  const unsigned char first = bytes[at];
  if (first < 0x80) {
    code = first;
    return 1;
  }
  std::size_t length = 0;
  uint32_t value = 0;
  // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    value = first & 0x1Fu;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    value = first & 0x0Fu;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    value = first & 0x07u;
  }
  if (length == 0 || length > size - at) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((bytes[at + k] & 0xC0u) != 0x80u) return 0;
    value = (value << 6) | (bytes[at + k] & 0x3Fu);
  }
  const uint32_t least = length == 2 ? 0x80u : (length == 3 ? 0x800u : 0x10000u);
  // Refuses what the lead byte alone lets through: E0 80 80 decodes to 0, below the least value
  // 0x800 for three bytes, and ED A0 80 gives the surrogate 0xD800.
  if (value < least || value > 0x10FFFFu || (value >= 0xD800u && value <= 0xDFFFu)) return 0;
  code = value;
  return length;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    const std::size_t length = Utf8SequenceAt(text, i, code);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Moving on by a single byte lets decoding resume at the next valid character. For E2 82
      // followed by A, both bad bytes are replaced separately and the A is kept.
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

namespace {

// The offset of the first byte of `text` that a document cannot carry, or
// npos; `reason` tells why.
std::size_t FirstUnwritable(std::string_view text, const char*& reason) {
  for (std::size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    const std::size_t length = Utf8SequenceAt(text, i, code);
    if (length == 0) {
      reason = "is not UTF-8";
      return i;
    }
    const bool allowed = code >= 0x20 ? code != 0xFFFEu && code != 0xFFFFu
                                      : code == '\t' || code == '\n' || code == '\r';
    if (!allowed) {
      reason = "holds a character XML cannot carry";
      return i;
    }
    i += length;
  }
  return std::string_view::npos;
}

}  // namespace

// Stops at the first fault in document order, looking at an element's attribute values before its
// text. Names are not checked. `where` may be null, stays untouched on success, and counts bytes
// from 1.
bool TextsAreWritable(const Element& root, std::string* where) {
  std::vector<const Element*> pending{&root};
  while (!pending.empty()) {
    const Element* element = pending.back();
    pending.pop_back();
    const char* reason = "";
    for (const auto& [name, value] : element->GetAttributes()) {
      const std::size_t at = FirstUnwritable(value, reason);
      if (at == std::string_view::npos) continue;
      if (where) {
        *where = "attribute " + name + " of element " + element->GetName() + ": byte " +
                 std::to_string(at + 1) + " " + reason;
      }
      return false;
    }
    const std::size_t at = FirstUnwritable(element->GetText(), reason);
    if (at != std::string_view::npos) {
      if (where) {
        *where = "text of element " + element->GetName() + ": byte " + std::to_string(at + 1) +
                 " " + reason;
      }
      return false;
    }
    // Children in document order: pushed in reverse.
    for (std::size_t i = element->GetChildCount(); i-- > 0;)
      pending.push_back(element->GetChild(i));
  }
  return true;
}

}  // namespace Xml
