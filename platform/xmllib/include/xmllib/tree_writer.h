// A document written without an element tree of ours: the writer builds
// pugixml's own tree node by node and saves it as Document::SaveToString
// writes (declaration, tabs), for large documents made once and written
// at once.
#pragma once

#include <xmllib/stream.h>
#include <xmllib/xmllib_export.h>

#include <memory>
#include <string>
#include <string_view>

namespace Xml {

class XMLLIB_API TreeWriter {
 public:
  // A node of the writer's tree; valid while the writer lives.
  class Node {
   public:
    Node() = default;
    explicit operator bool() const { return mNode != nullptr; }

   private:
    friend class TreeWriter;
    explicit Node(void* node) : mNode(node) {}
    void* mNode = nullptr;
  };

  // A document whose root element is named `rootName`. Here and in
  // AddChild, SetName and SetAttribute a name that is not a valid XML name
  // throws WriteError (document.h).
  explicit TreeWriter(std::string_view rootName);
  ~TreeWriter();
  TreeWriter(const TreeWriter&) = delete;
  TreeWriter& operator=(const TreeWriter&) = delete;

  Node Root() const;
  // Appends an element named `name` to `parent`.
  Node AddChild(Node parent, std::string_view name);
  void SetName(Node node, std::string_view name);
  // Sets (replaces) an attribute; characters XML forbids are dropped and
  // bytes that are not UTF-8 become U+FFFD, as Document writes them.
  void SetAttribute(Node node, std::string_view name, std::string_view value);
  // The element's character data, checked as attribute values are.
  void SetText(Node node, std::string_view text);

  // The document as Document::SaveToString gives it.
  std::string SaveToString() const;
  void toStream(OutStream& stream) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> mImpl;
};

}  // namespace Xml
