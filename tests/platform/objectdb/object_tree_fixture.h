// A small artwork tree shared by the walk tests, with a name for every
// object so that walks can be compared as text.
//
//   tree
//   +- layerA
//   |  +- p1
//   |  +- g1 (group)
//   |  |  +- p2
//   |  |  +- t1 (text)
//   |  |  +- c1 (compound): p3 p4
//   |  +- p5 (deleted)
//   |  +- tip1 (tip sequence): p6 t2
//   +- layerB (hidden)
//   |  +- p7
//   |  +- g2 (group): p8 (selected)
//   +- layerC (locked)
//      +- top1 (top sequence): p9 t3
//      +- s1 (plain sequence): p11
//      +- p10 (selected)
#pragma once

#include <objectdb/objectdb.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace objectdb_test {

class ObjectTree {
 public:
  ObjectTree();
  ~ObjectTree();
  ObjectTree(const ObjectTree&) = delete;
  ObjectTree& operator=(const ObjectTree&) = delete;

  QorDB::SpatialTree* tree() const { return mTree; }
  // The object of that name; fails the test when there is none.
  QorDB::Object* Get(std::string_view name) const;
  QorDB::List* GetList(std::string_view name) const { return Get(name)->asList(); }
  std::string NameOf(const QorDB::Object* object) const;
  // Names separated by single spaces.
  std::string Names(const std::vector<QorDB::Object*>& objects) const;
  // Forgets a name (for objects a test deletes).
  void Forget(const QorDB::Object* object) { mNames.erase(object); }
  // Names a new object.
  void Name(const QorDB::Object* object, std::string name);

 private:
  QorDB::SpatialTree* mTree;
  std::map<const QorDB::Object*, std::string> mNames;
};

// A rectangle path (top, left, bottom, right), closed, detached.
QorDB::Path* MakeRectPath(int top, int left, int bottom, int right);

// Checks the links of a list and of every list below it: parent, previous
// and next agree, the header and tail are the ends, the count matches.
// Returns an empty string when all is well, else what is wrong.
std::string CheckLinks(const QorDB::List* list);

}  // namespace objectdb_test
