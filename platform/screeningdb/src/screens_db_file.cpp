// The screening database file: an XML document (data/screens.dtd) read with
// pugixml into a catalogue, and written from one.

#include <screeningdb/screens_db.h>

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// A database file is a catalogue of some thousand entries: a file above this
// size is refused before it is read.
constexpr size_t kMaxFileBytes = 64u << 20;
// The reader compares this with the byte length of a name, not its character count, so a UTF-8
// name with accented letters reaches the bound with fewer characters. The error texts spell the
// limit out as 255, so they have to change together with kSDNameBytes.
constexpr size_t kMaxNameBytes = kSDNameBytes - 1;
// Bounds of the lists: indices into them are stored as 32-bit numbers and
// names are listed in pick lists.
constexpr size_t kMaxListEntries = 100000;

// Walks the parsed tree from Document down through Family, Shape and Pattern, appending to the
// catalogue as it goes. Every step returns false through Fail, and the callers pass that false
// straight up, so the first problem ends the walk. Entries added before the failure stay in the
// catalogue, and the caller has to discard them.
class Reader {
 public:
  // Holds a reference to the caller's string, which must outlive the reader and be empty at the
  // start: Fail keeps a text that is already there.
  explicit Reader(std::string& error) : mError(error) {}

  // Always returns false so that a check can report and leave in one statement. The first reason
  // wins. An empty node gives the reason without the element suffix.
  bool Fail(const pugi::xml_node& node, const std::string& reason) {
    if (mError.empty()) {
      mError = reason;
      if (node) mError += " (element <" + std::string(node.name()) + ">)";
    }
    return false;
  }

  bool Name(const pugi::xml_node& node, std::string& out) {
    const pugi::xml_attribute a = node.attribute("name");
    if (!a) return Fail(node, "an entry has no name");
    out = a.value();
    if (out.empty()) return Fail(node, "an entry has an empty name");
    if (out.size() > kMaxNameBytes) return Fail(node, "a name is longer than 255 bytes");
    return true;
  }

  // Reads one numeric attribute and writes out only on success. A missing optional attribute also
  // counts as success and leaves out as it was, so the caller's initial value serves as the
  // default. Both bounds are inclusive.
  bool Number(const pugi::xml_node& node, const char* attribute, double& out, bool required,
              double low, double high) {
    const pugi::xml_attribute a = node.attribute(attribute);
    if (!a) {
      if (required) return Fail(node, std::string("the attribute ") + attribute + " is missing");
      return true;
    }
    const char* text = a.value();
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // strtod stops at the first character it can't use, so end tells whether the whole text was a
    // number: "" leaves end at text, and "12pt" leaves it at "p"; both are refused. The isfinite
    // test is needed for NaN, which compares false with both bounds and would otherwise pass the
    // range check.
    if (end == text || *end != 0 || !std::isfinite(value) || value < low || value > high) {
      return Fail(node, std::string("the attribute ") + attribute + " is not a number in range");
    }
    out = value;
    return true;
  }

  // A missing attribute is not an error and leaves out untouched, so the default comes from the
  // structure being filled. The accepted words are case-sensitive: "yes" is taken, "Yes" is
  // refused.
  bool Flag(const pugi::xml_node& node, const char* attribute, bool& out) {
    const pugi::xml_attribute a = node.attribute(attribute);
    if (!a) return true;
    const std::string text = a.value();
    if (text == "1" || text == "yes" || text == "true") {
      out = true;
    } else if (text == "0" || text == "no" || text == "false") {
      out = false;
    } else {
      return Fail(node, std::string("the attribute ") + attribute + " is not a flag");
    }
    return true;
  }

  template <class List>
  bool Room(const pugi::xml_node& node, const List& list) {
    if (list.size() >= kMaxListEntries) return Fail(node, "a list has too many entries");
    return true;
  }

  bool Shape(const pugi::xml_node& node, ScreeningDBShape& shape) {
    if (!Name(node, shape.name)) return false;
    double standard = 0.0;
    if (!Number(node, "standardAngles", standard, false, 0.0, 1e6)) return false;
    // The cast drops any fraction, so "2.7" becomes 2. The upper bound of 1e6 given to Number
    // keeps the value within the range of an int.
    shape.standardAngleCount = static_cast<int>(standard);
    if (!Flag(node, "fm", shape.fm) || !Flag(node, "fenlow", shape.fenlow) ||
        !Flag(node, "concentric", shape.concentric) ||
        !Flag(node, "dotCentred", shape.dotCentred) || !Flag(node, "hybrid", shape.hybrid) ||
        !Flag(node, "tolbrin", shape.tolbrinMinus7_5)) {
      return false;
    }
    for (pugi::xml_node child : node.children()) {
      // Comments and text between the elements are passed over; only elements are judged by name.
      if (child.type() != pugi::node_element) continue;
      const std::string kind = child.name();
      if (kind == "Ruling") {
        double lpi = 0.0;
        if (!Room(child, shape.rulings) || !Number(child, "lpi", lpi, true, 1e-3, 1e5))
          return false;
        shape.rulings.push_back(lpi);
      } else if (kind == "Resolution") {
        double dpi = 0.0;
        if (!Room(child, shape.resolutionRulings) || !Number(child, "dpi", dpi, true, 1e-3, 1e7)) {
          return false;
        }
        // This list belongs to one resolution and has its own entry bound, separate from the
        // shape's plain rulings. It is stored only once all its rulings have been read.
        std::vector<double> rulings;
        // Only children named Ruling are visited here, so other elements inside a Resolution are
        // passed over without an error, unlike in the shape itself.
        for (pugi::xml_node r : child.children("Ruling")) {
          double lpi = 0.0;
          if (!Room(r, rulings) || !Number(r, "lpi", lpi, true, 1e-3, 1e5)) return false;
          rulings.push_back(lpi);
        }
        shape.resolutionRulings.emplace_back(dpi, std::move(rulings));
      } else if (kind == "Angle") {
        double degrees = 0.0;
        if (!Room(child, shape.angles) || !Number(child, "degrees", degrees, true, -360.0, 360.0)) {
          return false;
        }
        // Angles are stored as given, without normalising: -30 and 330 remain two different
        // values.
        shape.angles.push_back(degrees);
        std::string name = child.attribute("name").value();
        if (name.size() > kMaxNameBytes) return Fail(child, "a name is longer than 255 bytes");
        // One name is pushed for each angle, so angleNames[i] belongs to angles[i]. An angle
        // without a name attribute yields an empty string here, which keeps the two lists in step.
        shape.angleNames.push_back(name);
      } else {
        return Fail(child, "an unknown element in a shape");
      }
    }
    return true;
  }

  bool Family(const pugi::xml_node& node, ScreeningDBFamily& family) {
    if (!Name(node, family.name) || !Flag(node, "fm", family.fm) ||
        !Flag(node, "cqs", family.cqs)) {
      return false;
    }
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::string kind = child.name();
      if (kind == "Scale") {
        double value = 0.0;
        if (!Room(child, family.scales) || !Number(child, "value", value, true, 1.0, 1e6)) {
          return false;
        }
        family.scales.push_back(static_cast<int>(value));
      } else if (kind == "Shape") {
        if (!Room(child, family.shapes)) return false;
        // The shape is added first and then filled in place. The reference from back() stays valid
        // because reading a shape does not touch the family's shape list.
        family.shapes.emplace_back();
        if (!Shape(child, family.shapes.back())) return false;
      } else {
        return Fail(child, "an unknown element in a family");
      }
    }
    return true;
  }

  // Collects a pattern in local lists and moves them into the catalogue only when every value has
  // been read. A pattern without values is accepted and gets empty lists.
  bool Pattern(const pugi::xml_node& node, ScreeningDBContent& content) {
    std::string name;
    if (!Name(node, name)) return false;
    std::vector<ScreeningDBPlateCellValue> values;
    std::vector<double> numbers;
    std::vector<std::string> texts;
    for (pugi::xml_node v : node.children()) {
      if (v.type() != pugi::node_element) continue;
      if (std::strcmp(v.name(), "Value") != 0) return Fail(v, "an unknown element in a pattern");
      ScreeningDBPlateCellValue value;
      value.text = v.attribute("text").value();
      if (value.text.empty() || value.text.size() > kMaxNameBytes) {
        return Fail(v, "a plate-cell value has no text or one longer than 255 bytes");
      }
      double number = 0.0;
      double spots = 0.0;
      if (!Room(v, values) || !Number(v, "number", number, true, 0.0, 1e6) ||
          !Number(v, "spots", spots, false, 0.0, 1e6) || !Flag(v, "plain", value.plain) ||
          !Flag(v, "uniform", value.uniform) || !Flag(v, "land", value.land) ||
          !Flag(v, "uniformLand", value.uniformLand)) {
        return false;
      }
      value.spots = static_cast<int>(spots);
      numbers.push_back(number);
      // Only plain values enter this list, so its indices need not match the others. With three
      // values of which the second has plain="0", numbers and values hold three entries and texts
      // holds two.
      if (value.plain) texts.push_back(value.text);
      values.push_back(std::move(value));
    }
    // These four lists are parallel: index p means the same pattern in each. Pushing to all of
    // them together, after the last possible failure, keeps their lengths equal.
    content.plateCellPatterns.push_back(name);
    content.plateCellValues.push_back(std::move(numbers));
    content.plateCellValueTexts.push_back(std::move(texts));
    content.plateCellEntries.push_back(std::move(values));
    return true;
  }

  // Top-level elements may come in any order and be interleaved; each kind goes to its own list in
  // document order. The version attribute of the root is not looked at.
  bool Document(const pugi::xml_node& root, ScreeningDBContent& content) {
    if (std::strcmp(root.name(), "ScreeningDatabase") != 0) {
      // There may be no root element at all, so an empty node is passed and the message names no
      // element.
      return Fail(pugi::xml_node(), "the document is not a screening database");
    }
    for (pugi::xml_node child : root.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::string kind = child.name();
      if (kind == "Family") {
        if (!Room(child, content.families)) return false;
        content.families.emplace_back();
        if (!Family(child, content.families.back())) return false;
      } else if (kind == "Hybrid") {
        std::string name;
        if (!Room(child, content.hybrids) || !Name(child, name)) return false;
        content.hybrids.push_back(name);
      } else if (kind == "PlateCellPattern") {
        if (!Room(child, content.plateCellPatterns) || !Pattern(child, content)) return false;
      } else if (kind == "StrevinPoint") {
        double value = 0.0;
        if (!Room(child, content.strevinPoints) ||
            !Number(child, "value", value, true, -1e6, 1e6)) {
          return false;
        }
        content.strevinPoints.push_back(value);
      } else {
        return Fail(child, "an unknown element in the database");
      }
    }
    return true;
  }

 private:
  std::string& mError;
};

// Formats with ten significant digits and no trailing zeros: 150.0 becomes "150" and
// 133.333333333333 becomes "133.3333333". A value with more digits is therefore rounded when it is
// written and read back.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace

// Replaces content completely: it is emptied first, filled on success, and emptied again if the
// walk fails, so a caller never sees half a catalogue. The error string is cleared here, as Reader
// requires.
bool ParseScreeningDatabase(const char* text, size_t size, ScreeningDBContent& content,
                            std::string& error) {
  content = ScreeningDBContent();
  error.clear();
  if (!text || size > kMaxFileBytes) {
    error = "the file is larger than a screening database can be";
    return false;
  }
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(text, size);
  if (!parsed) {
    error = std::string("not well-formed XML at byte ") + std::to_string(parsed.offset) + ": " +
            parsed.description();
    return false;
  }
  Reader reader(error);
  if (!reader.Document(document.document_element(), content)) {
    content = ScreeningDBContent();
    return false;
  }
  return true;
}

// Content is left as it was if the file can't be opened, sized or read, but is emptied once
// parsing has begun and fails. On success error is not touched, so callers should go by the return
// value.
bool ReadScreeningDatabaseFile(const std::string& path, ScreeningDBContent& content,
                               std::string& error) {
  // Binary mode keeps the byte count from tellg equal to the bytes read. With line-end translation
  // the read could come up short and count as a failure.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "The screening database \"" + path + "\" cannot be opened.";
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  // tellg gives -1 on failure, which must be caught before the cast to an unsigned type. The bound
  // is checked before the buffer is allocated.
  if (size < 0 || static_cast<unsigned long long>(size) > kMaxFileBytes) {
    error = "The screening database \"" + path + "\" is too large.";
    return false;
  }
  std::string text(static_cast<size_t>(size), '\0');
  if (size > 0 && !in.read(text.data(), size)) {
    error = "The screening database \"" + path + "\" cannot be read.";
    return false;
  }
  std::string reason;
  if (!ParseScreeningDatabase(text.data(), text.size(), content, reason)) {
    error = "The screening database \"" + path + "\" is not valid: " + reason + ".";
    return false;
  }
  return true;
}

// Builds the tree in a fixed order: families, hybrids, plate-cell patterns, then points. The order
// within each list is kept, but interleaving in a file that was read is not.
std::string WriteScreeningDatabase(const ScreeningDBContent& content) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("ScreeningDatabase");
  root.append_attribute("version") = "8.1";
  for (const ScreeningDBFamily& f : content.families) {
    pugi::xml_node family = root.append_child("Family");
    family.append_attribute("name") = f.name.c_str();
    if (f.fm) family.append_attribute("fm") = "1";
    if (f.cqs) family.append_attribute("cqs") = "1";
    for (int scale : f.scales) {
      family.append_child("Scale").append_attribute("value") = scale;
    }
    for (const ScreeningDBShape& s : f.shapes) {
      pugi::xml_node shape = family.append_child("Shape");
      shape.append_attribute("name") = s.name.c_str();
      if (s.standardAngleCount) shape.append_attribute("standardAngles") = s.standardAngleCount;
      // Flags are written only when set, and the reader leaves an absent flag at the structure's
      // default, so reading back gives the same shape only while those defaults are false.
      const std::pair<const char*, bool> flags[] = {{"fm", s.fm},
                                                    {"fenlow", s.fenlow},
                                                    {"concentric", s.concentric},
                                                    {"dotCentred", s.dotCentred},
                                                    {"hybrid", s.hybrid},
                                                    {"tolbrin", s.tolbrinMinus7_5}};
      for (const auto& [name, on] : flags) {
        if (on) shape.append_attribute(name) = "1";
      }
      for (double lpi : s.rulings) {
        // The temporary string lives until the end of the statement, and pugixml copies the value
        // on assignment, so no pointer into it is kept.
        shape.append_child("Ruling").append_attribute("lpi") = Number(lpi).c_str();
      }
      for (const auto& [dpi, rulings] : s.resolutionRulings) {
        pugi::xml_node resolution = shape.append_child("Resolution");
        resolution.append_attribute("dpi") = Number(dpi).c_str();
        for (double lpi : rulings) {
          resolution.append_child("Ruling").append_attribute("lpi") = Number(lpi).c_str();
        }
      }
      for (size_t i = 0; i < s.angles.size(); ++i) {
        pugi::xml_node angle = shape.append_child("Angle");
        angle.append_attribute("degrees") = Number(s.angles[i]).c_str();
        // An angle with no name, or with no matching entry in angleNames, gets no name attribute;
        // the reader turns that back into an empty string.
        if (i < s.angleNames.size() && !s.angleNames[i].empty()) {
          angle.append_attribute("name") = s.angleNames[i].c_str();
        }
      }
    }
  }
  for (const std::string& h : content.hybrids) {
    root.append_child("Hybrid").append_attribute("name") = h.c_str();
  }
  for (size_t p = 0; p < content.plateCellPatterns.size(); ++p) {
    pugi::xml_node pattern = root.append_child("PlateCellPattern");
    pattern.append_attribute("name") = content.plateCellPatterns[p].c_str();
    // A catalogue put together elsewhere may have fewer entry lists than pattern names. Such a
    // pattern is written with its name alone.
    if (p < content.plateCellEntries.size()) {
      for (const ScreeningDBPlateCellValue& v : content.plateCellEntries[p]) {
        pugi::xml_node value = pattern.append_child("Value");
        value.append_attribute("text") = v.text.c_str();
        value.append_attribute("number") = Number(std::strtod(v.text.c_str(), nullptr)).c_str();
        value.append_attribute("spots") = v.spots;
        // These four flags work the other way round from those of a shape: only a false one is
        // written, which relies on their defaults in ScreeningDBPlateCellValue being true.
        if (!v.plain) value.append_attribute("plain") = "0";
        if (!v.uniform) value.append_attribute("uniform") = "0";
        if (!v.land) value.append_attribute("land") = "0";
        if (!v.uniformLand) value.append_attribute("uniformLand") = "0";
      }
    }
  }
  for (double point : content.strevinPoints) {
    root.append_child("StrevinPoint").append_attribute("value") = Number(point).c_str();
  }
  std::ostringstream out;
  // The declaration and document type are written by hand ahead of the tree. format_no_declaration
  // is then needed, since pugixml would otherwise add a declaration of its own after them.
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE ScreeningDatabase SYSTEM \"screens.dtd\">\n";
  document.save(out, "  ", pugi::format_default | pugi::format_no_declaration);
  return out.str();
}
