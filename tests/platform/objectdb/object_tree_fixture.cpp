/*
 * Builds the sample artwork that the walk and database tests run on, and keeps the names by which
 * they compare results. The constructor works from the top down, appending objects to their parent
 * list and recording each address with a name; the destructor deletes the tree. Lookups in either
 * direction read this address map and not the object itself. CheckLinks stands apart and examines
 * the links of whatever list it is given.
 */
#include <tests/platform/objectdb/object_tree_fixture.h>

#include <gtest/gtest.h>

#include <sstream>

namespace objectdb_test {

using namespace QorDB;

// Draws three sides; patendclo adds the fourth by closing the contour from the last point back to
// the first.
QorDB::Path* MakeRectPath(int top, int left, int bottom, int right) {
  Path* path = patbeg(top, left);
  patlin(path, bottom, left);
  patlin(path, bottom, right);
  patlin(path, top, right);
  return patendclo(path);
}

ObjectTree::ObjectTree() : mTree(spanew()) {
  Name(mTree, "tree");
  // Paths and texts share this counter, so boxes follow the order of creation: p1 starts at 0, p2
  // at 100, t1 at 200. Another object created before p2 would move the box that the copy test
  // expects at 100 to 110.
  int next = 0;
  auto path = [&](List* list, const char* name) {
    // Each path gets its own 10 x 10 box along the diagonal.
    const int at = 100 * next++;
    Path* p = MakeRectPath(at, at, at + 10, at + 10);
    objins(list, p);
    Name(p, name);
    return p;
  };
  auto text = [&](List* list, const char* name) {
    Text* t = texnew();
    const int at = 100 * next++;
    t->setBoundingBox({at, at, at + 10, at + 10});
    objins(list, t);
    Name(t, name);
    return t;
  };
  auto list = [&](List* parent, Sequence* made, const char* name) {
    objins(parent, made);
    Name(made, name);
    return made;
  };

  Layer* layerA = laynew();
  layerA->SetName("A");
  list(mTree, layerA, "layerA");
  path(layerA, "p1");
  Sequence* g1 = list(layerA, gronew(), "g1");
  path(g1, "p2");
  text(g1, "t1");
  Sequence* c1 = list(g1, comnew(), "c1");
  path(c1, "p3");
  path(c1, "p4");
  path(layerA, "p5")->setProperties(kPropDeleted, true);
  Sequence* tip1 = list(layerA, tipnew(), "tip1");
  path(tip1, "p6");
  text(tip1, "t2");

  Layer* layerB = laynew();
  list(mTree, layerB, "layerB")->setProperties(kPropHidden, true);
  path(layerB, "p7");
  Sequence* g2 = list(layerB, gronew(), "g2");
  path(g2, "p8")->setProperties(kPropSelected, true);

  Layer* layerC = laynew();
  list(mTree, layerC, "layerC")->setProperties(kPropLocked, true);
  Sequence* top1 = list(layerC, topnew(), "top1");
  path(top1, "p9");
  text(top1, "t3");
  Sequence* s1 = list(layerC, mulnew(0), "s1");
  path(s1, "p11");
  path(layerC, "p10")->setProperties(kPropSelected, true);
}

ObjectTree::~ObjectTree() { spadel(mTree); }

void ObjectTree::Name(const QorDB::Object* object, std::string name) {
  mNames[object] = std::move(name);
}

// Searches by value, since the map is ordered by address. A deleted object whose name was not
// forgotten is still found, and a miss records a failure without ending the test.
QorDB::Object* ObjectTree::Get(std::string_view name) const {
  for (const auto& [object, objectName] : mNames) {
    if (objectName == name) return const_cast<Object*>(object);
  }
  ADD_FAILURE() << "no object named " << name;
  return nullptr;
}

std::string ObjectTree::NameOf(const QorDB::Object* object) const {
  auto found = mNames.find(object);
  return found != mNames.end() ? found->second : std::string("?");
}

std::string ObjectTree::Names(const std::vector<QorDB::Object*>& objects) const {
  std::string out;
  for (const Object* object : objects) {
    if (!out.empty()) out += ' ';
    out += NameOf(object);
  }
  return out;
}

std::string CheckLinks(const QorDB::List* root) {
  std::ostringstream problems;
  // Lists wait here rather than on the call stack, so deep nesting does not matter.
  std::vector<const List*> pending{root};
  while (!pending.empty()) {
    const List* list = pending.back();
    pending.pop_back();
    int count = 0;
    const Object* previous = nullptr;
    for (const Object* member = list->getHeader(); member != nullptr; member = member->getNext()) {
      ++count;
      if (member->getParent() != list) problems << "member with wrong parent; ";
      if (member->getPrevious() != previous) problems << "previous link broken; ";
      if (member->getRoot() != list) problems << "root differs from parent; ";
      // Ends the walk on a chain that loops back: with a count of 3 it stops at the fifth member.
      if (count > list->getCount() + 1) {
        problems << "member chain longer than the count; ";
        break;
      }
      previous = member;
      if (member->isList()) pending.push_back(member->asList());
    }
    if (list->getTail() != previous) problems << "tail is not the last member; ";
    if (count != list->getCount()) problems << "count " << list->getCount() << " for " << count;
  }
  return problems.str();
}

}  // namespace objectdb_test
