// Undo and redo reach the members of every kind of list: compounds and
// text-on-path sequences as well as groups. An edit that deletes a list
// with its members, or replaces one member inside it, is undone and redone
// member by member.

#include <kernel/job/undo.h>

#include "tests/kernel/job/undo_test_util.h"

#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace UndoTest;

namespace {

class UndoMembersTest : public UndoFixture {
 protected:
  // A list of the kind with two paths.
  QorDB::Sequence* AddList(QorDB::Sequence* (*make)()) {
    QorDB::Sequence* list = make();
    QorDB::objins(list, QorDB::rec2pat(0, 0, 400, 400));
    QorDB::objins(list, QorDB::rec2pat(100, 100, 300, 300));
    QorDB::objins(mLayer, list);
    return list;
  }
  void Step(const char* name) {
    AddUndoRedoOperation(mJob, new LineArtUndoRedoOperation(mJob, Wide(name), 0));
  }
  // Which of the objects are hidden, as a string of 0 and 1.
  static std::string HiddenOf(const std::vector<QorDB::Object*>& objects) {
    std::string hidden;
    for (const QorDB::Object* o : objects) hidden += Hidden(o) ? '1' : '0';
    return hidden;
  }
};

struct ListKind {
  const char* name;
  QorDB::Sequence* (*make)();
};

const ListKind kKinds[] = {
    {"compound", &QorDB::comnew},
    {"top sequence", &QorDB::topnew},
    {"tip sequence", &QorDB::tipnew},
    {"group", &QorDB::gronew},
};

// As the flattener deletes: the list and each member marked deleted.
TEST_F(UndoMembersTest, AListDeletedWithItsMembersComesBackWhole) {
  for (const ListKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    UndoReset(mJob);
    QorDB::Sequence* list = AddList(kind.make);
    Step("A");
    const std::vector<QorDB::Object*> objects{list, list->getHeader(), list->getTail()};
    for (QorDB::Object* o : objects) QorDB::remove(o, true);

    UndoOperation(mJob);
    EXPECT_EQ(HiddenOf(objects), "000") << "undo shows the list and its members";
    ASSERT_TRUE(Stack().redo());
    EXPECT_EQ(HiddenOf(objects), "111") << "redo hides them all again";
    ASSERT_TRUE(Stack().undo());
    EXPECT_EQ(HiddenOf(objects), "000");
    // The next step keeps them.
    Step("B");
    EXPECT_EQ(HiddenOf(objects), "000");
    EXPECT_TRUE(InTree(list->getTail()));
    QorDB::objrem(list);
  }
}

// One member replaced inside a list that stays: undo takes the new member
// out and shows the old one, redo the other way round.
TEST_F(UndoMembersTest, AMemberReplacedInsideItsListComesBack) {
  for (const ListKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    UndoReset(mJob);
    QorDB::Sequence* list = AddList(kind.make);
    Step("A");
    QorDB::Object* old = list->getTail();
    QorDB::Object* made = QorDB::rec2pat(150, 150, 250, 250);
    QorDB::insert(old, made);
    QorDB::remove(old, true);
    const std::vector<QorDB::Object*> objects{list, list->getHeader(), old, made};

    UndoOperation(mJob);
    EXPECT_EQ(HiddenOf(objects), "0001") << "undo";
    ASSERT_TRUE(Stack().redo());
    EXPECT_EQ(HiddenOf(objects), "0010") << "redo";
    ASSERT_TRUE(Stack().undo());
    EXPECT_EQ(HiddenOf(objects), "0001") << "undo again";
    QorDB::objrem(list);
  }
}

}  // namespace
