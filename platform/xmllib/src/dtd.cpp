/*
 * Turns declarations collected in code into DTD text. Each add call on a Dtd appends one
 * declaration, the shorter element overloads forwarding to the one that takes a content model, and
 * ToText() walks the list in that order. Content models render recursively: a group asks each
 * particle for its text, then adds its own occurrence mark.
 */
#include <xmllib/dtd.h>

#include <utility>

namespace Xml {

namespace {

const char* OccurrenceMark(Occurrence occurrence) {
  switch (occurrence) {
    case Occurrence::kOptional:
      return "?";
    case Occurrence::kAny:
      return "*";
    case Occurrence::kOnce:
      break;
  }
  return "";
}

// A whole content model is always written as a group: "(A)*", "(A,B)".
std::string ModelText(const ContentSpec& content) {
  // The mark of a lone name goes outside the parentheses: Item with kAny gives "(Item)*", while
  // NameSpec::ToText() gives "Item*" for use inside a group. The cast relies on kName being the
  // kind of NameSpec alone.
  if (content.GetKind() == ContentSpec::Kind::kName) {
    const auto& name = static_cast<const NameSpec&>(content);
    return "(" + name.GetName() + ")" + OccurrenceMark(name.GetOccurrence());
  }
  return content.ToText();
}

}  // namespace

ContentSpec::~ContentSpec() = default;

EmptySpec::EmptySpec() : ContentSpec(Kind::kEmpty, Occurrence::kOnce) {}
std::string EmptySpec::ToText() const { return "EMPTY"; }

NameSpec::NameSpec(std::string name, Occurrence occurrence)
    : ContentSpec(Kind::kName, occurrence), mName(std::move(name)) {}
std::string NameSpec::ToText() const { return mName + OccurrenceMark(GetOccurrence()); }

GroupSpec& GroupSpec::add(std::unique_ptr<ContentSpec> particle) {
  // A null particle is skipped, so ToText() can dereference each entry without a check.
  if (particle) mParticles.push_back(std::move(particle));
  return *this;
}

GroupSpec& GroupSpec::add(std::string name, Occurrence occurrence) {
  return add(std::make_unique<NameSpec>(std::move(name), occurrence));
}

std::string GroupSpec::ToText() const {
  // A sequence of A and an optional B, itself marked kAny, gives "(A,B?)*"; as a choice it gives
  // "(A|B?)*".
  const char* separator = GetKind() == Kind::kChoice ? "|" : ",";
  std::string text = "(";
  for (size_t i = 0; i < mParticles.size(); ++i) {
    if (i > 0) text += separator;
    text += mParticles[i]->ToText();
  }
  return text + ")" + OccurrenceMark(GetOccurrence());
}

SeqSpec::SeqSpec(Occurrence occurrence) : GroupSpec(Kind::kSequence, occurrence) {}
ChoiceSpec::ChoiceSpec(Occurrence occurrence) : GroupSpec(Kind::kChoice, occurrence) {}

Dtd::Dtd(std::string name) : mName(std::move(name)) {}
Dtd::~Dtd() = default;

void Dtd::addElementDecl(std::string name) { addElementDecl(std::move(name), nullptr); }

void Dtd::addElementDecl(std::string name, std::unique_ptr<ContentSpec> content) {
  Declaration declaration;
  declaration.element = ElementDecl{std::move(name), std::move(content)};
  mDeclarations.push_back(std::move(declaration));
}

void Dtd::addElementDecl(std::string name, std::string child, Occurrence occurrence) {
  addElementDecl(std::move(name), std::make_unique<NameSpec>(std::move(child), occurrence));
}

void Dtd::addAttributeDecl(std::string element, std::string name, AttributeKind kind) {
  Declaration declaration;
  // The flag starts out true, so it must be cleared here or ToText() would read the unused element
  // half.
  declaration.isElement = false;
  declaration.attribute = AttributeDecl{std::move(element), std::move(name), kind};
  mDeclarations.push_back(std::move(declaration));
}

std::string Dtd::ToText() const {
  std::string text;
  for (const Declaration& declaration : mDeclarations) {
    if (declaration.isElement) {
      const ElementDecl& element = declaration.element;
      text += "<!ELEMENT " + element.name + " ";
      text += element.content ? ModelText(*element.content) : std::string("(#PCDATA)");
    } else {
      const AttributeDecl& attribute = declaration.attribute;
      // Each attribute gets an ATTLIST of its own, which XML allows for one element: a required id
      // on A gives "<!ATTLIST A id CDATA #REQUIRED>".
      text += "<!ATTLIST " + attribute.element + " " + attribute.name + " CDATA ";
      text += attribute.kind == AttributeKind::kCDataRequired ? "#REQUIRED" : "#IMPLIED";
    }
    text += ">\n";
  }
  return text;
}

}  // namespace Xml
