// Elements of the XML layer: a tree of named elements with attributes and
// character data. A parent owns its children.
#pragma once

#include <xmllib/xmllib_export.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Xml {

class XMLLIB_API Element {
 public:
  using Attribute = std::pair<std::string, std::string>;

  // Names and texts are UTF-8. Names are not checked here; a name that is not
  // a valid XML name makes saving the document fail.
  explicit Element(std::string name);
  Element(std::string name, std::string text);
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  ~Element();

  const std::string& GetName() const { return mName; }
  void SetName(std::string name) { mName = std::move(name); }

  // Attributes, in the order they were first set.
  const std::vector<Attribute>& GetAttributes() const { return mAttributes; }
  bool HasAttribute(std::string_view name) const;
  // The value of attribute `name`, null when the element has none.
  const std::string* FindAttribute(std::string_view name) const;
  // The value of attribute `name`, empty when the element has none.
  std::string getAttributeValue(std::string_view name) const;
  // Sets or replaces an attribute.
  void SetAttribute(std::string name, std::string value);
  // Numeric values in the layer's text form (`FloatToText`, `IntToText`).
  void SetAttribute(std::string name, double value);
  void SetAttribute(std::string name, int value);
  void SetAttribute(std::string name, const char* value) {
    SetAttribute(std::move(name), std::string(value));
  }
  bool RemoveAttribute(std::string_view name);

  // The character data of the element (the text of all its text pieces).
  const std::string& GetText() const { return mText; }
  void SetText(std::string text) { mText = std::move(text); }

  // Appends `child` (ownership passes to this element) and returns it; null
  // for a null child.
  Element* AddChild(std::unique_ptr<Element> child);
  // Appends a new child named `name` with the character data `value`.
  Element* addElement(std::string name, std::string value = {});
  Element* addElement(std::string name, const char* value) {
    return addElement(std::move(name), std::string(value));
  }
  // The same with a number in the layer's text form.
  Element* addElement(std::string name, double value);
  Element* addElement(std::string name, int value);

  size_t GetChildCount() const { return mChildren.size(); }
  // The child at `index`, null when out of range.
  Element* GetChild(size_t index) const;
  // The `index`-th direct child named `name`, null when there is none.
  Element* getElement(std::string_view name, int index = 0) const;
  // The first element named `name` below this one, in document order (depth
  // first, parents before children); this element itself is not considered.
  // Null when there is none.
  Element* findElement(std::string_view name) const;
  // Detaches `descendant` (a child, or any element below this one) from its
  // parent and gives it to the caller. Null when `descendant` is not below
  // this element; nothing changes then.
  std::unique_ptr<Element> extractChild(Element* descendant);

  // The parent element, null for a root or a detached element.
  Element* GetParent() const { return mParent; }

  // A deep copy, detached.
  std::unique_ptr<Element> clone() const;

 private:
  std::string mName;
  std::vector<Attribute> mAttributes;
  std::string mText;
  std::vector<std::unique_ptr<Element>> mChildren;
  Element* mParent = nullptr;
};

}  // namespace Xml
