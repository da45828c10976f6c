/*
 * Builds, searches, copies and takes apart a tree of named nodes that carry text and attributes. A
 * node owns its children through mChildren and points back to its owner through mParent; AddChild
 * sets both links and extractChild undoes them. Pointers returned by the lookups are borrowed and
 * last only while the node they point to lives. The numeric overloads turn the value into text and
 * hand it to the string overloads. Copying, freeing and searching a whole subtree use explicit
 * stacks, so depth costs heap instead of call stack.
 */
#include <xmllib/element.h>

#include <xmllib/numbers.h>

#include <algorithm>

namespace Xml {

void Element::SetAttribute(std::string name, double value) {
  SetAttribute(std::move(name), FloatToText(value));
}

void Element::SetAttribute(std::string name, int value) {
  SetAttribute(std::move(name), IntToText(value));
}

Element* Element::addElement(std::string name, double value) {
  return addElement(std::move(name), FloatToText(value));
}

Element* Element::addElement(std::string name, int value) {
  return addElement(std::move(name), IntToText(value));
}

Element::Element(std::string name) : mName(std::move(name)) {}

Element::Element(std::string name, std::string text)
    : mName(std::move(name)), mText(std::move(text)) {}

Element::~Element() {
  // Frees the subtree without recursion, so that deep trees cannot exhaust
  // the stack.
  std::vector<std::unique_ptr<Element>> pending = std::move(mChildren);
  while (!pending.empty()) {
    std::unique_ptr<Element> element = std::move(pending.back());
    pending.pop_back();
    for (auto& child : element->mChildren) {
      pending.push_back(std::move(child));
    }
    // The moved-from slots are null. Cleared here, they are not seen by the destructor that runs
    // for this element at the end of the iteration, which would otherwise pop a null pointer and
    // dereference it.
    element->mChildren.clear();
  }
}

bool Element::HasAttribute(std::string_view name) const { return FindAttribute(name) != nullptr; }

// The result points into mAttributes, so adding or removing an attribute can leave it dangling.
// Names match exactly, including case.
const std::string* Element::FindAttribute(std::string_view name) const {
  for (const Attribute& attribute : mAttributes) {
    if (attribute.first == name) {
      return &attribute.second;
    }
  }
  return nullptr;
}

std::string Element::getAttributeValue(std::string_view name) const {
  const std::string* value = FindAttribute(name);
  // A missing attribute and one with an empty value both give an empty string; HasAttribute tells
  // them apart.
  return value != nullptr ? *value : std::string();
}

void Element::SetAttribute(std::string name, std::string value) {
  for (Attribute& attribute : mAttributes) {
    if (attribute.first == name) {
      // Overwriting in place keeps names unique and leaves the attribute at its old position in
      // the list.
      attribute.second = std::move(value);
      return;
    }
  }
  mAttributes.emplace_back(std::move(name), std::move(value));
}

bool Element::RemoveAttribute(std::string_view name) {
  auto it = std::find_if(mAttributes.begin(), mAttributes.end(),
                         [name](const Attribute& attribute) { return attribute.first == name; });
  if (it == mAttributes.end()) {
    return false;
  }
  mAttributes.erase(it);
  return true;
}

Element* Element::AddChild(std::unique_ptr<Element> child) {
  if (!child) {
    return nullptr;
  }
  // The back link must be set before the move, because child is null afterwards. extractChild
  // relies on this link to find its way up.
  child->mParent = this;
  mChildren.push_back(std::move(child));
  return mChildren.back().get();
}

Element* Element::addElement(std::string name, std::string value) {
  return AddChild(std::make_unique<Element>(std::move(name), std::move(value)));
}

Element* Element::GetChild(size_t index) const {
  return index < mChildren.size() ? mChildren[index].get() : nullptr;
}

Element* Element::getElement(std::string_view name, int index) const {
  if (index < 0) {
    return nullptr;
  }
  for (const auto& child : mChildren) {
    // The index counts only children with this name, since the decrement runs only after a name
    // match. With children a, b, a and index 1, the first a lowers it to 0, b is passed over and
    // the second a is returned.
    if (child->mName == name && index-- == 0) {
      return child.get();
    }
  }
  return nullptr;
}

Element* Element::findElement(std::string_view name) const {
  // Depth-first in document order, with an explicit stack of children still
  // to visit (pushed in reverse so the first child comes out first).
  std::vector<Element*> pending;
  for (auto it = mChildren.rbegin(); it != mChildren.rend(); ++it) {
    pending.push_back(it->get());
  }
  while (!pending.empty()) {
    Element* element = pending.back();
    pending.pop_back();
    if (element->mName == name) {
      return element;
    }
    for (auto it = element->mChildren.rbegin(); it != element->mChildren.rend(); ++it) {
      pending.push_back(it->get());
    }
  }
  return nullptr;
}

std::unique_ptr<Element> Element::extractChild(Element* descendant) {
  if (descendant == nullptr || descendant == this) {
    return nullptr;
  }
  // Climbs the parent links to prove that the node lies somewhere below this one, at whatever
  // depth. Reaching the top without meeting this element means it belongs elsewhere, and nothing
  // is changed.
  Element* ancestor = descendant->mParent;
  while (ancestor != nullptr && ancestor != this) {
    ancestor = ancestor->mParent;
  }
  if (ancestor == nullptr) {
    return nullptr;
  }
  Element* parent = descendant->mParent;
  auto it = std::find_if(
      parent->mChildren.begin(), parent->mChildren.end(),
      [descendant](const std::unique_ptr<Element>& child) { return child.get() == descendant; });
  if (it == parent->mChildren.end()) {
    return nullptr;  // cannot happen while parent links are kept by AddChild
  }
  // Ownership is taken out before the erase, which then removes an empty pointer and not the
  // element. Later siblings move down one index.
  std::unique_ptr<Element> result = std::move(*it);
  parent->mChildren.erase(it);
  result->mParent = nullptr;
  return result;
}

std::unique_ptr<Element> Element::clone() const {
  auto copyShallow = [](const Element& source) {
    auto copy = std::make_unique<Element>(source.mName, source.mText);
    copy->mAttributes = source.mAttributes;
    return copy;
  };
  std::unique_ptr<Element> root = copyShallow(*this);
  // Pairs of (source, its copy) whose children are still to be copied.
  std::vector<std::pair<const Element*, Element*>> pending{{this, root.get()}};
  while (!pending.empty()) {
    auto [source, copy] = pending.back();
    pending.pop_back();
    for (const auto& child : source->mChildren) {
      // The returned pointer stays valid while the copy gains more children, as only the owning
      // pointers move when the list grows. Pairs are popped last first, but one parent's children
      // are appended together, so sibling order is kept.
      Element* childCopy = copy->AddChild(copyShallow(*child));
      pending.emplace_back(child.get(), childCopy);
    }
  }
  return root;
}

}  // namespace Xml
