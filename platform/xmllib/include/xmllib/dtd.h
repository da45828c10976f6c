// Document type definitions built in code: element declarations with their
// content models and attribute declarations, kept in the order they are made.
// A document that carries one writes it as its internal subset and can be
// validated against it (`Document::validate`).
#pragma once

#include <xmllib/xmllib_export.h>

#include <memory>
#include <string>
#include <vector>

namespace Xml {

// How often a content particle may occur: exactly once, optional ("?") or any
// number of times, none included ("*").
enum class Occurrence { kOnce, kOptional, kAny };

// Attribute kinds: character data that may be left out, and character data
// that every element of the kind must carry.
enum class AttributeKind { kCDataImplied, kCDataRequired };

// A content model or a particle of one.
class XMLLIB_API ContentSpec {
 public:
  enum class Kind { kEmpty, kName, kSequence, kChoice };

  virtual ~ContentSpec();
  Kind GetKind() const { return mKind; }
  Occurrence GetOccurrence() const { return mOccurrence; }
  // The particle in DTD notation ("Name?", "(A,B)*", "EMPTY").
  virtual std::string ToText() const = 0;

 protected:
  ContentSpec(Kind kind, Occurrence occurrence) : mKind(kind), mOccurrence(occurrence) {}

 private:
  Kind mKind;
  Occurrence mOccurrence;
};

// No content at all.
class XMLLIB_API EmptySpec : public ContentSpec {
 public:
  EmptySpec();
  std::string ToText() const override;
};

// One child element of the given name.
class XMLLIB_API NameSpec : public ContentSpec {
 public:
  explicit NameSpec(std::string name, Occurrence occurrence = Occurrence::kOnce);
  const std::string& GetName() const { return mName; }
  std::string ToText() const override;

 private:
  std::string mName;
};

// Particles in a row (SeqSpec) or one of them (ChoiceSpec).
class XMLLIB_API GroupSpec : public ContentSpec {
 public:
  // Appends a particle; returns this group so that additions chain.
  GroupSpec& add(std::unique_ptr<ContentSpec> particle);
  GroupSpec& add(std::string name, Occurrence occurrence = Occurrence::kOnce);
  const std::vector<std::unique_ptr<ContentSpec>>& GetParticles() const { return mParticles; }
  std::string ToText() const override;

 protected:
  GroupSpec(Kind kind, Occurrence occurrence) : ContentSpec(kind, occurrence) {}

 private:
  std::vector<std::unique_ptr<ContentSpec>> mParticles;
};

class XMLLIB_API SeqSpec : public GroupSpec {
 public:
  explicit SeqSpec(Occurrence occurrence = Occurrence::kOnce);
};

class XMLLIB_API ChoiceSpec : public GroupSpec {
 public:
  explicit ChoiceSpec(Occurrence occurrence = Occurrence::kOnce);
};

class XMLLIB_API Dtd {
 public:
  struct ElementDecl {
    std::string name;
    std::unique_ptr<ContentSpec> content;  // null: character data only
  };
  struct AttributeDecl {
    std::string element;
    std::string name;
    AttributeKind kind;
  };
  // One declaration: exactly one of the two is in use.
  struct Declaration {
    bool isElement = true;
    ElementDecl element;
    AttributeDecl attribute;
  };

  // `name` is the name of the root element the definition describes.
  explicit Dtd(std::string name);
  Dtd(const Dtd&) = delete;
  Dtd& operator=(const Dtd&) = delete;
  ~Dtd();

  const std::string& GetName() const { return mName; }

  // An element of character data only.
  void addElementDecl(std::string name);
  // An element with the given content model (null: character data only).
  void addElementDecl(std::string name, std::unique_ptr<ContentSpec> content);
  // An element whose content is one child element, `occurrence` times.
  void addElementDecl(std::string name, std::string child, Occurrence occurrence);
  void addAttributeDecl(std::string element, std::string name, AttributeKind kind);

  const std::vector<Declaration>& GetDeclarations() const { return mDeclarations; }

  // The declarations in DTD notation, one a line, in the order they were
  // made (the text inside the brackets of an internal subset).
  std::string ToText() const;

 private:
  std::string mName;
  std::vector<Declaration> mDeclarations;
};

}  // namespace Xml
