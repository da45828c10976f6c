/*
 * Keeps stacks of list pointers, with one stack current at a time for pushing, popping and
 * peeking. No stack is current until lissta selects one; before that lispus does nothing and
 * lispop and liscur answer null. The stacks do not own their lists: each list counts its own
 * entries, which lets its destructor skip the search when it is on no stack.
 */
#include <objectdb/list_stack.h>

#include <objectdb/list.h>
#include <platform/objectdb/src/list_stack_p.h>
#include <platform/objectdb/src/object_access_p.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace QorDB {

struct ListStack {
  std::vector<List*> mLists;
};

namespace {

struct StackRegistry {
  ListStack* mCurrent = nullptr;
  ListStack* mDefault = nullptr;
  std::vector<ListStack*> mAll;  // every stack that exists
};

// Never destroyed: lists may still be deleted while the process exits.
StackRegistry& Stacks() {
  static auto* registry = new StackRegistry();
  return *registry;
}

ListStack* MakeStack() {
  auto* stack = new ListStack();
  Stacks().mAll.push_back(stack);
  return stack;
}

}  // namespace

namespace detail {

ListStack* DefaultListStack() {
  StackRegistry& registry = Stacks();
  if (registry.mDefault == nullptr) registry.mDefault = MakeStack();
  return registry.mDefault;
}

void RemoveListFromStacks(List* list) {
  for (ListStack* stack : Stacks().mAll) {
    // Erases repeated entries as well, which is why the count can simply be set to zero
    // afterwards.
    std::erase(stack->mLists, list);
  }
  ObjectAccess::StackReferences(*list) = 0;
}

}  // namespace detail

ListStack* lisstanew() { return MakeStack(); }

void lisstadel(ListStack* stack) {
  StackRegistry& registry = Stacks();
  // The default stack is never deleted, as it is the fallback when the current one goes.
  if (stack == nullptr || stack == registry.mDefault) return;
  auto found = std::find(registry.mAll.begin(), registry.mAll.end(), stack);
  if (found == registry.mAll.end()) return;  // not ours, or deleted already
  registry.mAll.erase(found);
  // Once per entry, so a list pushed twice onto this stack loses two references.
  for (List* list : stack->mLists) --ObjectAccess::StackReferences(*list);
  if (registry.mCurrent == stack) registry.mCurrent = detail::DefaultListStack();
  delete stack;
}

ListStack* lissta(ListStack* stack) {
  StackRegistry& registry = Stacks();
  ListStack* previous = registry.mCurrent;
  // Null only asks for the current stack and changes nothing.
  if (stack == nullptr) return previous;
  if (std::find(registry.mAll.begin(), registry.mAll.end(), stack) == registry.mAll.end()) {
    throw std::invalid_argument("objectdb: lissta with a list stack that does not exist");
  }
  registry.mCurrent = stack;
  return previous;
}

void lispus(List* list) {
  ListStack* stack = Stacks().mCurrent;
  if (stack == nullptr || list == nullptr) return;
  stack->mLists.push_back(list);
  // Counts entries, not stacks: the same list pushed twice counts 2 and needs two pops.
  ++ObjectAccess::StackReferences(*list);
}

List* lispop() {
  ListStack* stack = Stacks().mCurrent;
  if (stack == nullptr || stack->mLists.empty()) return nullptr;
  List* list = stack->mLists.back();
  stack->mLists.pop_back();
  --ObjectAccess::StackReferences(*list);
  return list;
}

List* liscur() {
  ListStack* stack = Stacks().mCurrent;
  if (stack == nullptr || stack->mLists.empty()) return nullptr;
  return stack->mLists.back();
}

}  // namespace QorDB
