// The parameter tree of a job written as XML elements.

#include "kernel/parameters/parameter_objects.h"

#include <kernel/job/jobstr.h>
#include <kernel/parameters/parameters.h>

#include <objectdb/list.h>
#include <objectdb/visitor.h>
#include <xmllib/element.h>
#include <xmllib/tree_writer.h>

#include <memory>
#include <set>
#include <string>

namespace {

// Bytes from 0x80 up pass unchecked, so the UTF-8 sequences of non-ASCII characters stay whole
// instead of being replaced byte by byte.
bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A name made from a key: trimmed, blanks as "_", and every character an XML
// name forbids (a bad first one included) as "_".
std::string NameFromKey(const std::string& key) {
  const char* blanks = " \t\r\n";
  const size_t first = key.find_first_not_of(blanks);
  // An empty key or one of blanks alone still needs an element name.
  if (first == std::string::npos) return "_";
  const size_t last = key.find_last_not_of(blanks);
  std::string name = key.substr(first, last - first + 1);
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // A bad character is replaced, not preceded by an underscore: "2nd side" becomes "_nd_side".
    if (!(i == 0 ? IsNameStart(c) : IsNameChar(c))) name[i] = '_';
  }
  return name;
}

// A name as given when it is one XML allows, else made so.
std::string ElementName(const std::string& name) {
  bool valid = !name.empty();
  for (size_t i = 0; valid && i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    valid = i == 0 ? IsNameStart(c) : IsNameChar(c);
  }
  return valid ? name : NameFromKey(name);
}

// A node without a key is left out as well, since names are made from keys.
bool Live(const partyp& node) { return !node.deleted && !node.hidden && !node.key.empty(); }

std::string ValueText(const partyp& node) { return node.Detokenize(true); }

// Where the exporter writes: our element tree, or pugixml's tree through the
// XML layer's writer.
class ElementOut {
 public:
  using Node = Xml::Element*;
  // The parent takes ownership of the new element. The Node handed back is a plain pointer, valid
  // as long as the tree keeps the element.
  Node AddChild(Node parent, const std::string& name) {
    return parent->AddChild(std::make_unique<Xml::Element>(name));
  }
  void SetName(Node node, const std::string& name) { node->SetName(name); }
  void SetText(Node node, std::string text) { node->SetText(std::move(text)); }
  void SetAttribute(Node node, const std::string& name, std::string value) {
    node->SetAttribute(name, std::move(value));
  }
};

// Offers the same four calls as ElementOut with another Node type, so that Exporter compiles
// against either. The writer is held by reference and must outlive this object.
class WriterOut {
 public:
  using Node = Xml::TreeWriter::Node;
  explicit WriterOut(Xml::TreeWriter& writer) : mWriter(writer) {}
  Node AddChild(Node parent, const std::string& name) { return mWriter.AddChild(parent, name); }
  void SetName(Node node, const std::string& name) { mWriter.SetName(node, name); }
  void SetText(Node node, const std::string& text) { mWriter.SetText(node, text); }
  void SetAttribute(Node node, const std::string& name, const std::string& value) {
    mWriter.SetAttribute(node, name, value);
  }

 private:
  Xml::TreeWriter& mWriter;
};

// Walks the parameter tree recursively and writes through Out. Root, used set and output are held
// by reference, so they must live as long as the exporter.
template <class Out>
class Exporter {
 public:
  using Node = typename Out::Node;
  Exporter(const parstr& root, const std::set<int>& used, Out& out)
      : mRoot(root), mUsed(used), mOut(out) {}

  // Writes `node` below `element`, or into it when isRoot is set. A nonzero chainStart turns the
  // children into attributes, followed by nextId from that id on; otherwise they become child
  // elements in index order. serverMode chooses between the Kexel parameters and the others.
  void Export(const partyp& node, Node element, bool isRoot, int chainStart, bool serverMode) {
    std::string name;
    if (!node.name.empty()) {
      name = ElementName(node.name);
    } else if (!node.childElementName.empty()) {
      // A group without a name of its own is called by the plural of its children: "Color" gives
      // "Colors".
      name = NameFromKey(node.childElementName + "s");
    } else {
      name = NameFromKey(node.key);
    }
    Node target = element;
    if (!isRoot) target = mOut.AddChild(element, name);
    if (node.GetChildCount() == 0) {
      // A node without children carries its value as text. One with children does not, except that
      // Screen keeps its value in an attribute.
      mOut.SetText(target, ValueText(node));
    } else if (node.name == "Screen") {
      mOut.SetAttribute(target, "Name", ValueText(node));
    }
    if (!node.childElementName.empty()) {
      ExportGroup(node, target, name, serverMode);
    } else if (chainStart != 0) {
      // The guard ends a circular chain after as many steps as there are children.
      for (int id = chainStart, guard = 0; id > 0 && guard < node.GetChildCount(); ++guard) {
        const partyp* child = node.GetChild(id);
        if (!child) break;
        if (Live(*child) && child->IsKexelParameter() == serverMode) {
          mOut.SetAttribute(target, NameFromKey(child->key), ValueText(*child));
        }
        id = child->nextId;
      }
    } else {
      for (int i = 0; i < node.GetChildCount(); ++i) {
        const partyp* child = node.GetChild(i);
        if (!child || !Live(*child)) continue;
        // An index shifted by 24 bits is the id of a node directly below the root. In place of the
        // server node itself, the user group is exported a second time, now for its Kexel
        // parameters.
        if (&node == &mRoot && (i << 24) == kServerNodeId) {
          const partyp* group = mRoot.GetUserGroup();
          if (group) Export(*group, target, false, group->nextId, true);
        } else {
          // The child at index 0 gets its own nextId as the start of the chain. If it has no
          // children this changes nothing, because the loop above is bounded by a count of 0.
          Export(*child, target, false, i == 0 ? child->nextId : 0, false);
        }
      }
    }
  }

 private:
  // `name` is the name the element was created with. Renaming the element for server mode does not
  // change it, so the test for "UserParameters" below holds in both modes.
  void ExportGroup(const partyp& group, Node element, const std::string& name, bool serverMode) {
    std::string childName = ElementName(group.childElementName);
    if (serverMode) {
      mOut.SetName(element, "Kexel");
      childName = "KXParameter";
    }
    const bool withUse = name == "UserParameters";
    for (int i = 0; i < group.GetChildCount(); ++i) {
      const partyp* child = group.GetChild(i);
      // The user group passes through here once per mode, and this test puts a parameter into one
      // of the two results, not both.
      if (!child || !Live(*child) || child->IsKexelParameter() != serverMode) continue;
      Node item = mOut.AddChild(element, childName);
      if (withUse) {
        mOut.SetAttribute(item, "Name", child->key);
        mOut.SetAttribute(item, "Used", mUsed.count(i) ? "true" : "false");
      }
      mOut.SetText(item, ValueText(*child));
    }
  }

  const parstr& mRoot;
  const std::set<int>& mUsed;
  Out& mOut;
};

// The user parameters (by index) the job's artwork uses; false when the
// walk failed.
bool UsedParameters(const jobstr* job, std::set<int>& used) {
  auto* editable = const_cast<jobstr*>(job);
  try {
    ParameterObjectFinder finder(editable, 0x820000, 0, 0x20000, 0, 0xA4400029);
    QorDB::AcceptVisitor(finder, jobGetSpahan(job));
    used = finder.GetParameters();
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace

void SaveParameters2XML(const jobstr* job, Xml::Element& root) {
  if (!job || !job->parameters) return;
  std::set<int> used;
  // The walk comes before the first write: if it fails, `root` stays as it was instead of
  // receiving wrong "Used" marks.
  if (!UsedParameters(job, used)) return;
  ElementOut out;
  Exporter<ElementOut>(*job->parameters, used, out).Export(*job->parameters, &root, true, 0, false);
}

// The same export into the writer's tree, starting at its root node.
void SaveParameters2XML(const jobstr* job, Xml::TreeWriter& writer) {
  if (!job || !job->parameters) return;
  std::set<int> used;
  if (!UsedParameters(job, used)) return;
  WriterOut out(writer);
  Exporter<WriterOut>(*job->parameters, used, out)
      .Export(*job->parameters, writer.Root(), true, 0, false);
}
