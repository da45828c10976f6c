// The replacement registry of spatial trees.

#include <objectdb/list.h>

#include <platform/objectdb/src/object_access_p.h>
#include <platform/objectdb/src/replacements_p.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace QorDB {

namespace detail {

// The sum of all counts in the mention registry; Mention and Unmention change both together.
std::size_t gReplacementMentions = 0;

namespace {

// Lets the deletion of an object find the entries that point to it. An object named in three
// entries has a count of 3, and a tree is listed once however many entries it has.
struct MentionRegistry {
  // Entries that name each object, over all trees.
  std::unordered_map<const Object*, std::size_t> counts;
  // The trees whose registry is not empty.
  std::vector<SpatialTree*> trees;
};

// Never destroyed: objects may still be deleted while the process exits.
MentionRegistry& Mentions() {
  static auto* registry = new MentionRegistry();
  return *registry;
}

void Mention(const Object* object) {
  if (object == nullptr) return;
  ++Mentions().counts[object];
  ++gReplacementMentions;
}

// A count that reaches zero is erased, so that being in the map means being named somewhere.
void Unmention(const Object* object) {
  if (object == nullptr) return;
  auto& counts = Mentions().counts;
  auto found = counts.find(object);
  if (found == counts.end()) return;
  if (--found->second == 0) counts.erase(found);
  --gReplacementMentions;
}

}  // namespace

// Removes a dying object from the registries of other trees. Entries that name it as the
// replacement stay with a null replacement; entries that name it as the original are dropped.
void ForgetDeletedObject(const Object* object) {
  MentionRegistry& registry = Mentions();
  if (registry.counts.find(object) == registry.counts.end()) return;
  // Copy: scrubbing may empty a registry, which unregisters its tree.
  const std::vector<SpatialTree*> trees = registry.trees;
  for (SpatialTree* tree : trees) {
    if (tree == object) continue;  // the tree's own entries go with it
    std::vector<Replacement>& entries = ObjectAccess::Replacements(*tree);
    for (Replacement& entry : entries) {
      if (entry.replacement == object) {
        // Nulled before the entries are dropped, so an entry naming the object on both sides is
        // counted down once here and once below, from 2 to 0.
        entry.replacement = nullptr;
        Unmention(object);
      }
    }
    std::erase_if(entries, [object](const Replacement& entry) {
      if (entry.original != object) return false;
      Unmention(object);
      Unmention(entry.replacement);
      return true;
    });
    if (entries.empty()) std::erase(registry.trees, tree);
  }
}

}  // namespace detail

void SpatialTree::addReplacement(Object* original, Object* replacement, int kind, int value) {
  auto& registry = detail::Mentions();
  // Tested before the push, so a tree is listed only with its first entry.
  if (mReplacements.empty()) registry.trees.push_back(this);
  mReplacements.push_back({original, replacement, kind, value});
  detail::Mention(original);
  detail::Mention(replacement);
}

// Searches from the back, so the newest entry wins. The pointer leads into the vector and is void
// once entries are added or removed.
const Replacement* SpatialTree::findReplacementOf(const Object* original) const {
  for (auto entry = mReplacements.rbegin(); entry != mReplacements.rend(); ++entry) {
    if (entry->original == original) return &*entry;
  }
  return nullptr;
}

const Replacement* SpatialTree::findReplacedBy(const Object* replacement) const {
  // Entries whose replacement was deleted hold null, and a null argument would match them.
  if (replacement == nullptr) return nullptr;
  for (auto entry = mReplacements.rbegin(); entry != mReplacements.rend(); ++entry) {
    if (entry->replacement == replacement) return &*entry;
  }
  return nullptr;
}

void SpatialTree::clearReplacements() {
  if (mReplacements.empty()) return;
  for (const Replacement& entry : mReplacements) {
    detail::Unmention(entry.original);
    detail::Unmention(entry.replacement);
  }
  mReplacements.clear();
  std::erase(detail::Mentions().trees, this);
}

}  // namespace QorDB
