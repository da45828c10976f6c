// Validation of a document against its DTD through libxml2: the DTD and the
// element tree are copied into libxml2's structures and checked there.
#include <xmllib/document.h>
#include <xmllib/utf8.h>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/valid.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace Xml {

namespace {

const xmlChar* X(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

xmlElementContentOccur OccurOf(Occurrence occurrence) {
  switch (occurrence) {
    case Occurrence::kOptional:
      return XML_ELEMENT_CONTENT_OPT;
    case Occurrence::kAny:
      return XML_ELEMENT_CONTENT_MULT;
    case Occurrence::kOnce:
      break;
  }
  return XML_ELEMENT_CONTENT_ONCE;
}

struct ContentDeleter {
  xmlDocPtr doc;
  void operator()(xmlElementContentPtr content) const { xmlFreeDocElementContent(doc, content); }
};
using ContentPtr = std::unique_ptr<xmlElementContent, ContentDeleter>;

// libxml2 keeps groups as binary trees: (A,B,C) is SEQ(A, SEQ(B, C)) with
// the group's occurrence on the outer node.
xmlElementContentPtr BuildContent(xmlDocPtr doc, const ContentSpec& model) {
  if (model.GetKind() == ContentSpec::Kind::kName) {
    const auto& name = static_cast<const NameSpec&>(model);
    xmlElementContentPtr node =
        xmlNewDocElementContent(doc, X(name.GetName()), XML_ELEMENT_CONTENT_ELEMENT);
    node->ocur = OccurOf(name.GetOccurrence());
    return node;
  }
  const auto& group = static_cast<const GroupSpec&>(model);
  const xmlElementContentType type = model.GetKind() == ContentSpec::Kind::kChoice
                                         ? XML_ELEMENT_CONTENT_OR
                                         : XML_ELEMENT_CONTENT_SEQ;
  std::vector<xmlElementContentPtr> particles;
  for (const auto& particle : group.GetParticles()) {
    if (xmlElementContentPtr node = BuildContent(doc, *particle)) particles.push_back(node);
  }
  if (particles.empty()) return nullptr;
  const xmlElementContentOccur groupOccur = OccurOf(group.GetOccurrence());
  if (particles.size() == 1) {
    // A group of one is its particle with both occurrences combined:
    // (X)? is X?, (X?)? is X?, (X*)? and (X?)* are X*.
    xmlElementContentPtr only = particles[0];
    if (groupOccur == XML_ELEMENT_CONTENT_ONCE) return only;
    if (only->ocur == XML_ELEMENT_CONTENT_ONCE) {
      only->ocur = groupOccur;
    } else if (!(only->ocur == XML_ELEMENT_CONTENT_OPT && groupOccur == XML_ELEMENT_CONTENT_OPT)) {
      only->ocur = XML_ELEMENT_CONTENT_MULT;
    }
    return only;
  }
  xmlElementContentPtr top = xmlNewDocElementContent(doc, nullptr, type);
  top->ocur = groupOccur;
  xmlElementContentPtr current = top;
  for (size_t i = 0; i < particles.size(); ++i) {
    xmlElementContentPtr particle = particles[i];
    particle->parent = current;
    if (i + 2 < particles.size()) {
      current->c1 = particle;
      xmlElementContentPtr rest = xmlNewDocElementContent(doc, nullptr, type);
      rest->parent = current;
      current->c2 = rest;
      current = rest;
    } else if (i + 2 == particles.size()) {
      current->c1 = particle;
    } else {
      current->c2 = particle;
    }
  }
  return top;
}

void CollectError(void* context, const char* format, ...) {
  auto* errors = static_cast<std::string*>(context);
  char buffer[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  errors->append(buffer);
}

void IgnoreWarning(void*, const char*, ...) {}

struct DocFree {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
struct ValidFree {
  void operator()(xmlValidCtxtPtr context) const { xmlFreeValidCtxt(context); }
};

xmlDtdPtr BuildDtd(xmlDocPtr doc, xmlValidCtxtPtr context, const Dtd& dtd) {
  // Attached to the document as its external subset, so it is freed with it.
  xmlDtdPtr result = xmlNewDtd(doc, X(dtd.GetName()), nullptr, nullptr);
  for (const Dtd::Declaration& declaration : dtd.GetDeclarations()) {
    if (!declaration.isElement) {
      const Dtd::AttributeDecl& attribute = declaration.attribute;
      xmlAddAttributeDecl(context, result, X(attribute.element), X(attribute.name), nullptr,
                          XML_ATTRIBUTE_CDATA,
                          attribute.kind == AttributeKind::kCDataRequired ? XML_ATTRIBUTE_REQUIRED
                                                                          : XML_ATTRIBUTE_IMPLIED,
                          nullptr, nullptr);
      continue;
    }
    const Dtd::ElementDecl& element = declaration.element;
    if (!element.content) {
      ContentPtr text(xmlNewDocElementContent(doc, nullptr, XML_ELEMENT_CONTENT_PCDATA),
                      ContentDeleter{doc});
      xmlAddElementDecl(context, result, X(element.name), XML_ELEMENT_TYPE_MIXED, text.get());
    } else if (element.content->GetKind() == ContentSpec::Kind::kEmpty) {
      xmlAddElementDecl(context, result, X(element.name), XML_ELEMENT_TYPE_EMPTY, nullptr);
    } else {
      ContentPtr model(BuildContent(doc, *element.content), ContentDeleter{doc});
      if (model) {
        xmlAddElementDecl(context, result, X(element.name), XML_ELEMENT_TYPE_ELEMENT, model.get());
      } else {
        xmlAddElementDecl(context, result, X(element.name), XML_ELEMENT_TYPE_EMPTY, nullptr);
      }
    }
  }
  return result;
}

// Frees the content models of the DTD's element declarations. libxml2
// 2.9's copy of a model (made by xmlAddElementDecl) leaves wrong parent
// links in sequences of three or more, so its own free of a declaration
// loses part of the model; this walks the child links only.
void FreeDeclaredContent(xmlDtdPtr dtd) {
  xmlDictPtr dict = dtd && dtd->doc ? dtd->doc->dict : nullptr;
  for (xmlNodePtr child = dtd ? dtd->children : nullptr; child; child = child->next) {
    if (child->type != XML_ELEMENT_DECL) continue;
    auto* element = reinterpret_cast<xmlElementPtr>(child);
    std::vector<xmlElementContentPtr> pending{element->content};
    element->content = nullptr;
    while (!pending.empty()) {
      xmlElementContentPtr node = pending.back();
      pending.pop_back();
      if (!node) continue;
      pending.push_back(node->c1);
      pending.push_back(node->c2);
      for (const xmlChar* text : {node->name, node->prefix}) {
        if (text && !(dict && xmlDictOwns(dict, text))) xmlFree(const_cast<xmlChar*>(text));
      }
      xmlFree(node);
    }
  }
}

// The deepest element nesting validated: libxml2 walks the tree
// recursively.
constexpr int kMaxValidatedDepth = 2000;

// The element tree as libxml2 nodes that only borrow: the nodes live in two
// arrays, names come from the document's dictionary and texts point into
// the elements. libxml2 only reads them while it validates, and the
// document lets go of them before it is freed.
class BorrowedTree {
 public:
  // False (with the reason in `errors`) when the tree nests too deep.
  bool Build(xmlDocPtr doc, const Element& root, std::string& errors) {
    size_t nodeCount = 0;
    size_t attributeCount = 0;
    std::vector<std::pair<const Element*, int>> pending{{&root, 1}};
    while (!pending.empty()) {
      auto [element, depth] = pending.back();
      pending.pop_back();
      if (depth > kMaxValidatedDepth) {
        errors += "elements nested deeper than " + std::to_string(kMaxValidatedDepth) +
                  " levels are not validated\n";
        return false;
      }
      nodeCount += 1 + (element->GetText().empty() ? 0 : 1) + element->GetAttributes().size();
      attributeCount += element->GetAttributes().size();
      for (size_t i = 0; i < element->GetChildCount(); ++i) {
        pending.emplace_back(element->GetChild(i), depth + 1);
      }
    }
    // Sized once: pointers into them stay valid.
    mNodes.assign(nodeCount, xmlNode{});
    mAttributes.assign(attributeCount, xmlAttr{});
    mDoc = doc;
    std::vector<std::pair<const Element*, xmlNodePtr>> todo{{&root, nullptr}};
    while (!todo.empty()) {
      auto [element, parent] = todo.back();
      todo.pop_back();
      xmlNodePtr node = NewNode(XML_ELEMENT_NODE, parent);
      node->name = Name(element->GetName());
      if (parent == nullptr) mRoot = node;
      xmlAttrPtr lastAttribute = nullptr;
      for (const auto& [name, value] : element->GetAttributes()) {
        xmlAttrPtr attribute = &mAttributes[mNextAttribute++];
        attribute->type = XML_ATTRIBUTE_NODE;
        attribute->name = Name(name);
        attribute->parent = node;
        attribute->doc = doc;
        xmlNodePtr text = NewNode(XML_TEXT_NODE, nullptr);
        text->parent = reinterpret_cast<xmlNodePtr>(attribute);
        text->content = Text(value);
        attribute->children = attribute->last = text;
        if (lastAttribute) {
          lastAttribute->next = attribute;
          attribute->prev = lastAttribute;
        } else {
          node->properties = attribute;
        }
        lastAttribute = attribute;
      }
      if (!element->GetText().empty()) {
        NewNode(XML_TEXT_NODE, node)->content = Text(element->GetText());
      }
      // Children are linked in order when popped, so they are pushed in
      // reverse.
      for (size_t i = element->GetChildCount(); i-- > 0;) {
        todo.emplace_back(element->GetChild(i), node);
      }
    }
    return true;
  }

  xmlNodePtr GetRoot() const { return mRoot; }

 private:
  xmlNodePtr NewNode(xmlElementType type, xmlNodePtr parent) {
    xmlNodePtr node = &mNodes[mNextNode++];
    node->type = type;
    node->doc = mDoc;
    if (type == XML_TEXT_NODE) node->name = xmlStringText;
    if (parent) {
      node->parent = parent;
      if (parent->last) {
        parent->last->next = node;
        node->prev = parent->last;
      } else {
        parent->children = node;
      }
      parent->last = node;
    }
    return node;
  }
  const xmlChar* Name(const std::string& name) {
    return xmlDictLookup(mDoc->dict, X(name), static_cast<int>(name.size()));
  }
  xmlChar* Text(const std::string& text) {
    // Read only while validating. libxml2 takes every text for UTF-8 and
    // complains on standard error of one that is not: such a text (already
    // reported as not valid) is handed over with U+FFFD in its bad bytes.
    uint32_t code = 0;
    for (size_t i = 0; i < text.size();) {
      const size_t length = Utf8SequenceAt(text, i, code);
      if (length == 0) return const_cast<xmlChar*>(X(mCleaned.emplace_back(ValidUtf8(text))));
      i += length;
    }
    return const_cast<xmlChar*>(X(text));
  }

  xmlDocPtr mDoc = nullptr;
  xmlNodePtr mRoot = nullptr;
  std::vector<xmlNode> mNodes;
  std::vector<xmlAttr> mAttributes;
  std::deque<std::string> mCleaned;  // texts made UTF-8 for libxml2
  size_t mNextNode = 0;
  size_t mNextAttribute = 0;
};

}  // namespace

bool Document::validate(std::string* errors) const {
  std::string collected;
  bool valid = false;
  if (!mDtd) {
    collected = "the document has no DTD\n";
  } else if (!mRoot) {
    collected = "the document has no root element\n";
  } else {
    // A text the written document would not carry as it stands makes the
    // tree not valid.
    std::string unwritable;
    if (!TextsAreWritable(*mRoot, &unwritable)) collected += unwritable + "\n";
    xmlInitParser();
    std::unique_ptr<xmlDoc, DocFree> doc(xmlNewDoc(X(std::string("1.0"))));
    // Names go into the document's dictionary once instead of into a copy
    // per node.
    doc->dict = xmlDictCreate();
    std::unique_ptr<xmlValidCtxt, ValidFree> context(xmlNewValidCtxt());
    context->userData = &collected;
    context->error = CollectError;
    context->warning = IgnoreWarning;
    xmlDtdPtr dtd = BuildDtd(doc.get(), context.get(), *mDtd);
    BorrowedTree tree;
    if (tree.Build(doc.get(), *mRoot, collected)) {
      xmlNodePtr root = tree.GetRoot();
      root->parent = reinterpret_cast<xmlNodePtr>(doc.get());
      doc->children = doc->last = root;
      valid = xmlValidateDtd(context.get(), doc.get(), dtd) == 1 && collected.empty();
      // The nodes are the tree's, not the document's.
      doc->children = doc->last = nullptr;
    }
    FreeDeclaredContent(dtd);
    // libxml2 checks the root's name only when it validates a whole parsed
    // document; xmllint refuses another root, so this does too.
    if (mRoot->GetName() != mDtd->GetName()) {
      collected += "root element " + mRoot->GetName() + " is not the document type " +
                   mDtd->GetName() + "\n";
      valid = false;
    }
  }
  if (errors) *errors = std::move(collected);
  return valid;
}

}  // namespace Xml
