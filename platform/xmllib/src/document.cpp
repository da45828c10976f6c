/*
 * Converts between XML text and the element tree, with pugixml's node tree as the step in between.
 * Reading parses text into pugixml nodes and copies the root's subtree into elements; writing
 * builds pugixml nodes from the elements and lets pugixml format them into an output stream.
 * TreeWriter leaves out the element tree and fills pugixml nodes directly, sharing the name check,
 * text filter and declaration code with Document. Parse failures and rejected names go to
 * Message::Emit before the exception is thrown.
 */
#include <xmllib/document.h>
#include <xmllib/tree_writer.h>

#include <xmllib/message.h>
#include <xmllib/utf8.h>

#include <pugixml.hpp>

#include <cstdint>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

namespace Xml {

namespace {

// "line L, column C" of a byte offset (both counted from 1; columns count
// bytes).
std::string DescribePosition(std::string_view text, size_t offset) {
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Both the parser's own faults and the checks made after parsing end here, so the handler sees the
// same message the exception carries.
[[noreturn]] void FailParse(std::string_view text, size_t offset, const std::string& reason) {
  std::string message = "XML parse error at " + DescribePosition(text, offset) + ": " + reason;
  Message::Emit(message.c_str());
  throw ParseError(message, offset);
}

// The name of a document type declaration: its value up to the first blank
// or internal subset ("html PUBLIC ..." gives "html").
std::string DocTypeNameOf(const char* value) {
  std::string name;
  for (const char* c = value;
       *c != '\0' && *c != ' ' && *c != '\t' && *c != '\r' && *c != '\n' && *c != '['; ++c) {
    name.push_back(*c);
  }
  return name;
}

// XML names, checked on the ASCII range; bytes of multi-byte UTF-8 characters
// are accepted as name characters.
bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}
bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
bool IsValidName(const std::string& name) {
  if (name.empty() || !IsNameStart(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  for (char c : name) {
    if (!IsNameChar(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

// pugixml writes names as they stand, without escaping, so this check is what keeps a name holding
// a blank or '<' from changing the markup around it. `what` serves the message alone.
void CheckName(const std::string& name, const char* what) {
  if (!IsValidName(name)) {
    std::string message =
        std::string("cannot write XML: invalid ") + what + " name \"" + name + "\"";
    Message::Emit(message.c_str());
    throw WriteError(message);
  }
}

// Text as XML 1.0 may carry it: characters the standard forbids (controls
// other than tab, line feed and carriage return, U+FFFE, U+FFFF, surrogates)
// are dropped, and bytes that are not UTF-8 become U+FFFD.
std::string XmlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    const size_t length = Utf8SequenceAt(text, i, code);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by a single byte: a three-byte character cut after two bytes gives two U+FFFD,
      // and a good character right after a bad byte is still read.
      ++i;
      continue;
    }
    const bool allowed = code >= 0x20 ? code != 0xFFFEu && code != 0xFFFFu
                                      : code == '\t' || code == '\n' || code == '\r';
    if (allowed) out.append(text, i, length);
    i += length;
  }
  return out;
}

// The result holds copies and does not depend on the pugixml tree. `text` is needed just to place
// a fault by line and column.
std::unique_ptr<Element> ConvertFromPugi(const pugi::xml_node& rootNode, std::string_view text) {
  auto makeElement = [](const pugi::xml_node& node) {
    auto element = std::make_unique<Element>(node.name());
    for (const pugi::xml_attribute& attribute : node.attributes()) {
      element->SetAttribute(attribute.name(), attribute.value());
    }
    return element;
  };
  std::unique_ptr<Element> root = makeElement(rootNode);
  // (node, its element, nesting depth) whose content is still to be copied.
  std::vector<std::tuple<pugi::xml_node, Element*, int>> pending{{rootNode, root.get(), 1}};
  while (!pending.empty()) {
    auto [node, element, depth] = pending.back();
    pending.pop_back();
    std::string content;
    for (const pugi::xml_node& child : node.children()) {
      switch (child.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata:
          // Pieces are joined with no mark of where child elements stood: "a<b/>c" gives the text
          // "ac".
          content += child.value();
          break;
        case pugi::node_element:
          // The root counts as level 1, so a child found at level 1000 would be level 1001 and is
          // refused, while level 1000 itself is accepted.
          if (depth >= Document::kMaxNestingDepth) {
            FailParse(text, static_cast<size_t>(child.offset_debug()),
                      "elements nested deeper than " + std::to_string(Document::kMaxNestingDepth) +
                          " levels");
          }
          // The child is attached right away, in document order, so the order in which entries are
          // popped later does not matter. The stored pointer stays valid as the parent gains more
          // children, because they are held by unique_ptr.
          pending.emplace_back(child, element->AddChild(makeElement(child)), depth + 1);
          break;
        default:
          break;  // comments and processing instructions are not kept
      }
    }
    element->SetText(std::move(content));
  }
  return root;
}

void ConvertToPugi(const Element& root, pugi::xml_node parent) {
  std::vector<std::pair<const Element*, pugi::xml_node>> pending{{&root, parent}};
  while (!pending.empty()) {
    auto [element, parentNode] = pending.back();
    pending.pop_back();
    CheckName(element->GetName(), "element");
    // A node joins its parent when its entry is popped, so stack order decides output order. With
    // children A and B, and A1 below A, the pops run A, A1, B.
    pugi::xml_node node = parentNode.append_child(element->GetName().c_str());
    for (const auto& [name, value] : element->GetAttributes()) {
      CheckName(name, "attribute");
      node.append_attribute(name.c_str()).set_value(XmlCharacters(value).c_str());
    }
    if (!element->GetText().empty()) {
      // The text goes in ahead of the child elements, whatever place its pieces had in a document
      // that was read.
      node.append_child(pugi::node_pcdata).set_value(XmlCharacters(element->GetText()).c_str());
    }
    // Children are appended in order when their entries are popped, so they
    // are pushed in reverse.
    for (size_t i = element->GetChildCount(); i-- > 0;) {
      pending.emplace_back(element->GetChild(i), node);
    }
  }
}

}  // namespace

ParseError::ParseError(const std::string& message, size_t offset)
    : std::runtime_error(message), mOffset(offset) {}
ParseError::~ParseError() = default;

WriteError::WriteError(const std::string& message) : std::runtime_error(message) {}
WriteError::~WriteError() = default;

Document::Document() = default;

Document::Document(std::unique_ptr<Element> root, std::string docTypeName)
    : mRoot(std::move(root)), mDocTypeName(std::move(docTypeName)) {}

Document::Document(std::unique_ptr<Element> root, std::unique_ptr<Dtd> dtd)
    : mRoot(std::move(root)), mDtd(std::move(dtd)) {
  if (mDtd) mDocTypeName = mDtd->GetName();
}

Document::~Document() = default;

void Document::SetRoot(std::unique_ptr<Element> root) { mRoot = std::move(root); }

std::unique_ptr<Element> Document::ReleaseRoot() { return std::move(mRoot); }

namespace {

// The document as pugixml nodes: declaration, DOCTYPE (with the DTD as its
// internal subset) and the element tree.
void BuildPugi(pugi::xml_document& document, const Element* root, const std::string& docTypeName,
               const Dtd* dtd) {
  // Nodes are written in the order they are appended, and XML wants the declaration first and the
  // DOCTYPE before the root element.
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("UTF-8");
  if (!docTypeName.empty()) {
    CheckName(docTypeName, "document type");
    std::string docType = docTypeName;
    // A DTD named Doc with one text element A gives "Doc [\n<!ELEMENT A (#PCDATA)>\n]". With an
    // empty type name the whole DOCTYPE is left out, its DTD included.
    if (dtd) docType += " [\n" + dtd->ToText() + "]";
    document.append_child(pugi::node_doctype).set_value(docType.c_str());
  }
  if (root) {
    ConvertToPugi(*root, document);
  }
}

// Hands pugixml's output straight to an output stream.
class StreamWriter : public pugi::xml_writer {
 public:
  explicit StreamWriter(OutStream& stream) : mStream(stream) {}
  void write(const void* data, size_t size) override {
    mStream.write(std::string_view(static_cast<const char*>(data), size));
  }

 private:
  OutStream& mStream;
};

}  // namespace

std::string Document::SaveToString() const {
  StringOutStream stream;
  toStream(stream);
  return stream.GetText();
}

void Document::toStream(OutStream& stream) const {
  pugi::xml_document document;
  // The whole node tree is built before the first byte is written, so a WriteError leaves the
  // stream untouched.
  BuildPugi(document, mRoot.get(), mDocTypeName, mDtd.get());
  StreamWriter writer(stream);
  document.save(writer, "\t", pugi::format_default, pugi::encoding_utf8);
}

std::unique_ptr<Document> Document::LoadFromString(std::string_view text) {
  pugi::xml_document document;
  // parse_default leaves out DOCTYPE nodes, so parse_doctype is added to keep the type name. It
  // also drops text made up of blanks alone, so the indentation between elements does not come
  // back as character data.
  pugi::xml_parse_result result = document.load_buffer(
      text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_auto);
  if (!result) {
    FailParse(text, static_cast<size_t>(result.offset), result.description());
  }
  auto loaded = std::make_unique<Document>();
  pugi::xml_node rootNode;
  for (const pugi::xml_node& node : document.children()) {
    if (node.type() == pugi::node_doctype) {
      // Just the name survives a read; an internal subset is not turned into a Dtd, so GetDtd()
      // stays null.
      loaded->mDocTypeName = DocTypeNameOf(node.value());
    } else if (node.type() == pugi::node_element) {
      // pugixml accepts several elements at the top level, so the rule of a single root is
      // enforced here.
      if (rootNode) {
        FailParse(text, static_cast<size_t>(node.offset_debug()), "more than one root element");
      }
      rootNode = node;
    }
  }
  if (!rootNode) {
    FailParse(text, 0, "no root element");
  }
  loaded->mRoot = ConvertFromPugi(rootNode, text);
  return loaded;
}

DocumentReader::DocumentReader() = default;
DocumentReader::~DocumentReader() = default;

bool DocumentReader::parse(std::string_view text) {
  // Cleared first, so that a failed parse does not leave an earlier document to be extracted.
  mDocument.reset();
  mErrorMessage.clear();
  try {
    mDocument = Document::LoadFromString(text);
    return true;
  } catch (const ParseError& error) {
    mErrorMessage = error.what();
    return false;
  }
}

bool DocumentReader::parse(InStream& stream) {
  std::string text;
  char buffer[16384];
  while (size_t count = stream.read(buffer, sizeof buffer)) {
    text.append(buffer, count);
  }
  return parse(std::string_view(text));
}

std::unique_ptr<Document> DocumentReader::extractDocument() { return std::move(mDocument); }

// ---- TreeWriter ----

struct TreeWriter::Impl {
  pugi::xml_document document;
  pugi::xml_node root;
};

namespace {

pugi::xml_node PugiNode(void* node) {
  // The public header keeps nodes as void* to stay free of pugixml types; the pointer must be one
  // that internal_object() gave.
  return pugi::xml_node(static_cast<pugi::xml_node_struct*>(node));
}

std::string CheckedName(std::string_view name, const char* what) {
  std::string checked(name);
  CheckName(checked, what);
  return checked;
}

}  // namespace

TreeWriter::TreeWriter(std::string_view rootName) : mImpl(std::make_unique<Impl>()) {
  // With a null root and no type name this adds the declaration alone; the root element is then
  // appended after it.
  BuildPugi(mImpl->document, nullptr, {}, nullptr);
  mImpl->root = mImpl->document.append_child(CheckedName(rootName, "element").c_str());
}

TreeWriter::~TreeWriter() = default;

TreeWriter::Node TreeWriter::Root() const { return Node(mImpl->root.internal_object()); }

TreeWriter::Node TreeWriter::AddChild(Node parent, std::string_view name) {
  pugi::xml_node child = PugiNode(parent.mNode).append_child(CheckedName(name, "element").c_str());
  return Node(child.internal_object());
}

void TreeWriter::SetName(Node node, std::string_view name) {
  PugiNode(node.mNode).set_name(CheckedName(name, "element").c_str());
}

void TreeWriter::SetAttribute(Node node, std::string_view name, std::string_view value) {
  pugi::xml_node element = PugiNode(node.mNode);
  const std::string checked = CheckedName(name, "attribute");
  // Looked up first because append_attribute() would add a second attribute of the same name,
  // which is not well-formed XML.
  pugi::xml_attribute attribute = element.attribute(checked.c_str());
  if (!attribute) attribute = element.append_attribute(checked.c_str());
  attribute.set_value(XmlCharacters(value).c_str());
}

void TreeWriter::SetText(Node node, std::string_view text) {
  pugi::xml_node element = PugiNode(node.mNode);
  pugi::xml_node data = element.first_child();
  // The text node is kept as the first child, so a second call replaces the text instead of adding
  // to it, and text set after AddChild() still comes before the child elements.
  if (!data || data.type() != pugi::node_pcdata) {
    data = element.prepend_child(pugi::node_pcdata);
  }
  // An empty text is no character data, as Document writes it.
  if (text.empty()) {
    // This removes either the node just made or the earlier text, so an empty text clears what was
    // set before.
    element.remove_child(data);
    return;
  }
  data.set_value(XmlCharacters(text).c_str());
}

std::string TreeWriter::SaveToString() const {
  StringOutStream stream;
  toStream(stream);
  return stream.GetText();
}

void TreeWriter::toStream(OutStream& stream) const {
  StreamWriter writer(stream);
  mImpl->document.save(writer, "\t", pugi::format_default, pugi::encoding_utf8);
}

}  // namespace Xml
