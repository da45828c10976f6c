// The parameter tree of a job: nodes, ids, finding, creating and copying.

#include <kernel/parameters/parameter_changes.h>
#include <kernel/parameters/parameters.h>

#include "kernel/parameters/parameter_key_index_p.h"
#include "kernel/parameters/parameter_neighbours_p.h"
#include "kernel/parameters/parameters_p.h"

#include <kernel/job/clipboard_map.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/undo.h>

#include <appcore/localization.h>
#include <syslib/text.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Used as a mask in parpoi: an id matches when bits 24, 25 and 27 are all set, as they are with a
// top byte of 0x0B.
constexpr uint32_t kServerNodeBits = 0x0B000000u;

parstr* RootOf(const jobstr* job) { return job ? job->parameters : nullptr; }

// The deleted mark makes Exists() false and makes FindParameter pass over the node with all its
// children, so a placeholder only holds an index until parkey fills it in.
std::unique_ptr<partyp> NewPlaceholder(int kind) {
  auto node = std::make_unique<partyp>();
  node->deleted = 1;
  node->hidden = static_cast<uint8_t>(kind);
  return node;
}

// Appends placeholders until `node` has a child at `index`.
partyp* ChildCreating(partyp* node, int index, int kind) {
  while (index >= node->GetChildCount()) node->AddChild(NewPlaceholder(kind));
  // The new children take up the gap as well: index 3 on a node with one child adds children 1, 2
  // and 3.
  return node->GetChild(index);
}

// Walks a path id from the root; null as soon as an index is out of range.
partyp* WalkPath(const parstr* root, uint32_t rest) {
  // Each byte of the id, from the top, is a child index, and the walk ends when only zero bytes
  // are left. 0x02010300 goes to child 2, its child 1, then that one's child 3. Zero bytes at the
  // end therefore never name a child 0.
  const partyp* node = root;
  do {
    node = node->GetChild(static_cast<int>(rest >> 24));
    if (!node) return nullptr;
    rest <<= 8;
  } while (rest != 0);
  return const_cast<partyp*>(node);
}

// The node of an id as deleting and undeleting find it: no separation
// rewriting, no special server-node ids.
partyp* findParameterNode(const jobstr* job, int id) {
  const parstr* root = RootOf(job);
  if (!root) return nullptr;
  if (id == 0) return root->GetUserGroup();
  // The comparison is signed, so a negative id is not walked as a path; it reaches GetChild below,
  // which gives null.
  if (id > kUserParameterLast) return WalkPath(root, static_cast<uint32_t>(id));
  const partyp* group = root->GetUserGroup();
  return group ? group->GetChild(id) : nullptr;
}

}  // namespace

// ---- partyp ----

partyp::partyp(std::string nodeKey) : key(std::move(nodeKey)) {}

partyp::~partyp() = default;

int partyp::GetKXParameter() const { return 0; }

std::string partyp::GetTivaneFileKey() const { return key; }

bool partyp::IsKexelParameter() const { return false; }

// A node without a key or without a value does not count as existing, even when it is not marked
// deleted.
bool partyp::Exists() const { return !deleted && !key.empty() && !value.IsNone(); }

// Searches depth first and packs the indexes on the way into an id, the first at bit `shift` and
// each deeper level eight bits lower. With shift 24, a match at child 3 of child 2 gives
// 0x02030000; with shift 0 only direct children are tested and the plain index comes back. 0 means
// not found, which is why index 0 of the user group must stay a placeholder.
int partyp::FindParameter(std::string_view searched, int shift) const {
  const int count = GetChildCount();
  for (int i = 0; i < count; ++i) {
    const partyp* child = children[static_cast<size_t>(i)].get();
    if (child->deleted) continue;
    const uint32_t here = static_cast<uint32_t>(i) << shift;
    // The first match in child order wins, so a key that differs only in case hides an exact match
    // further on.
    if (child->key == searched || QorSys::utf8CompareNoCase(child->key, searched) == 0) {
      return static_cast<int>(here);
    }
    if (shift > 0 && !child->children.empty()) {
      // Below child 0 the search goes on with shift 0, so a match there gives a plain index: from
      // the root, child 5 of the user group is found as id 5, not as a path.
      const int found = child->FindParameter(searched, i == 0 ? 0 : shift - 8);
      if (found != 0) return static_cast<int>(static_cast<uint32_t>(found) + here);
    }
  }
  return 0;
}

// Children are only appended here, because a child's index is part of its id. Nodes are held by
// pointer, so a partyp* stays valid when the vector grows.
void partyp::AddChild(std::unique_ptr<partyp> child) {
  if (child) children.push_back(std::move(child));
}

// Null for any index out of range, negative ones included; the path walks depend on this to notice
// an id that names nothing.
partyp* partyp::GetChild(int index) const {
  if (index < 0 || index >= GetChildCount()) return nullptr;
  return children[static_cast<size_t>(index)].get();
}

// ---- parstr ----

parstr::parstr() : partyp("Root") {
  // The group has to be the first child of the root, since FindParameter treats what lies below
  // index 0 as plain user ids.
  auto group = std::make_unique<partyp>(TivaneCore::GetLocalizedUTF8String("QORLINK/USER"));
  group->childElementName = "UserParameter";
  // Index 0 of the user group is never a parameter: the first one gets id 1.
  group->AddChild(NewPlaceholder(0));
  AddChild(std::move(group));
}

parstr::~parstr() = default;

// An id without an entry comes back unchanged, so callers can pass any id through.
int parstr::GetUserParameterIDForTivaneID(int id) const {
  const auto found = tivaneIdToUserId.find(id);
  return found == tivaneIdToUserId.end() ? id : found->second;
}

int parstr::GetTivaneIDForUserParameterKey(const std::string& userKey) const {
  const auto found = userKeyToTivaneId.find(userKey);
  return found == userKeyToTivaneId.end() ? 0 : found->second;
}

std::string parstr::GetTivaneKeyForUserParameterKey(const std::string& userKey) const {
  const auto found = userKeyToTivaneKey.find(userKey);
  return found == userKeyToTivaneKey.end() ? std::string() : found->second;
}

void parstr::BuildPrintingMethodsUserIDs(jobstr* job) {
  // New nodes are added through the job, while the index and the lookups use this tree; both must
  // be the same tree or the ids would not fit.
  if (!job || job->parameters != this) return;
  // What parkey(job, 0, key, "", 1) does for each method, with one index of
  // the user group's keys instead of a walk over its (thousands of) children
  // per method: this runs for every job created.
  TivaneLib::Parameters::UserKeyIndex keys(GetUserGroup());
  for (int n = 1; n <= kPrintingMethodCount; ++n) {
    const std::string number = std::to_string(n);
    const std::string methodKey = "_TN_PRINTINGMETHOD_" + number;
    // A method already in the group keeps its id, so a second run adds no duplicates. The index
    // need not learn the keys added in the loop, as each method key is looked up only once.
    int userId = keys.Find(methodKey);
    if (userId == 0) userId = NewUserParameter(job, methodKey, "", 1);
    // The system mark keeps the node usable as a predecessor in AddUserParameter even when it is
    // deleted.
    if (partyp* node = GetUserGroup()->GetChild(userId)) node->system = 1;
    // The method number is added from bit 8 up: method 3 lies 0x300 above the base.
    const int32_t pathId = kPrintingMethodsBase + n * 0x100;
    userKeyToTivaneKey[methodKey] = number;
    userKeyToTivaneId[methodKey] = pathId;
    tivaneIdToUserId[pathId] = userId;
  }
}

// ---- QorLinkController ----

namespace TivaneLib {

QorLinkController& QorLinkController::Instance() {
  static QorLinkController* controller = new QorLinkController();  // lives until unload
  return *controller;
}

}  // namespace TivaneLib

// ---- Ids ----

bool isUserParameter(int id) { return id >= 1 && id <= kUserParameterLast; }

int getIndexedSeparationParID(int slot) {
  const uint32_t s = static_cast<uint32_t>(slot) & 0xFFFFFFu;
  // The slot is counted from 1 in the third byte of a path below child 2, child 1: slot 0 gives
  // 0x02010100 and slot 5 gives 0x02010600. Slots 0 to 254 stay within that byte.
  return static_cast<int>((0x20101u + s) << 8);
}

// Only ids with both separation bits set are changed. The slot in bits 16 to 22 is replaced by its
// place in the link order, both counted from 1: if slot part 3 (slot 2) has order 0, the byte
// becomes 1.
int RewriteSeparationRelativeID(const jobstr* job, int id) {
  const uint32_t bits = static_cast<uint32_t>(id);
  if ((bits & kSeparationParameterBit) == 0 || (bits & kSeparationRelativeBit) == 0) return id;
  const int slotPart = static_cast<int>((bits >> 16) & 0x7F);
  uint32_t rewritten = bits & ~0x00FF0000u;
  if (slotPart != 0) {
    const int order = TivaneLib::Parameters::SeparationLinkOrder(job, slotPart - 1);
    // The order plus one has to fit in one byte. Without a usable order the byte stays 0.
    if (order >= 0 && order < 0xFF) rewritten |= static_cast<uint32_t>(order + 1) << 16;
  }
  return static_cast<int>(rewritten);
}

// ---- Finding ----

partyp* parpoi(const jobstr* job, int id) {
  // Gives the node whether or not it is deleted, and even a placeholder; callers that need a live
  // parameter must ask parexists.
  const parstr* root = RootOf(job);
  if (!root) return nullptr;
  id = RewriteSeparationRelativeID(job, id);
  if (id == 0) return root->GetUserGroup();
  if (id == kServerNodeId) return root->GetChild(11);
  const uint32_t bits = static_cast<uint32_t>(id);
  // Ids with the server node bits are not paths: they drop to the lookup below, where the mask
  // leaves the index in the user group.
  if (id >= 0x01000000 && (bits & kServerNodeBits) != kServerNodeBits) return WalkPath(root, bits);
  const partyp* group = root->GetUserGroup();
  return group ? group->GetChild(id & kServerNodeMask) : nullptr;
}

bool parexists(const jobstr* job, int id) {
  const parstr* root = RootOf(job);
  if (!root || id <= 0) return false;
  // Rewriting can change the id, so its range is tested again after it.
  id = RewriteSeparationRelativeID(job, id);
  if (isUserParameter(id)) {
    const partyp* node = root->GetUserGroup()->GetChild(id);
    return node && node->Exists();
  }
  if (id <= 0) return false;
  const partyp* node = root;
  uint32_t rest = static_cast<uint32_t>(id);
  do {
    node = node->GetChild(static_cast<int>(rest >> 24));
    if (!node) return false;
    rest <<= 8;
    // A deleted node anywhere above hides the parameter. The last node is left to Exists(), which
    // also asks for a key and a value.
    if (rest != 0 && node->deleted) return false;
  } while (rest != 0);
  return node->Exists();
}

int parFindID(const jobstr* job, const std::string& key) {
  const parstr* root = RootOf(job);
  return root ? root->GetUserGroup()->FindParameter(key, 0) : 0;
}

// Gives the nearest node above the last one on the path that has a key, or null. For 0x02010300
// that is child 1 of child 2 if it has a key, else child 2 if that has one. The root is never the
// answer. Despite the const job this can change the tree, as missing nodes on the path are created
// as placeholders.
partyp* GetParentParameter(const jobstr* job, int pathId) {
  parstr* root = RootOf(job);
  if (!root) return nullptr;
  partyp* result = nullptr;
  partyp* node = root;
  uint32_t rest = static_cast<uint32_t>(pathId);
  for (int level = 0; level < 4; ++level) {
    node = ChildCreating(node, static_cast<int>(rest >> 24), 0);
    rest <<= 8;
    if (rest == 0) return result;
    if (!node->key.empty()) result = node;
  }
  return result;
}

int GetUserParameterIDForTivaneID(const jobstr* job, int id) {
  const parstr* root = RootOf(job);
  return root ? root->GetUserParameterIDForTivaneID(id) : id;
}

// ---- Creating and changing ----

int AddUserParameter(jobstr* job, std::unique_ptr<partyp> node) {
  // The result is the new id, 0 when the group is full, or -1 without a tree or a node. Live
  // parameters form a chain: the group's nextId names the first, its groupId the last, and each
  // node's nextId the one after it.
  parstr* root = RootOf(job);
  if (!root || !node) return -1;
  partyp* group = root->GetUserGroup();
  const int index = group->GetChildCount();
  // A user id has 24 bits: a parameter beyond them could not be named.
  if (index > kUserParameterLast) return 0;
  node->multiToken = 1;
  node->deleted = 0;
  node->groupId = 0;
  node->nextId = 0;
  // The predecessor in the creation chain: the last live (or system)
  // parameter from the tail down; the group itself when there is none.
  partyp* predecessor = group;
  int candidate = group->groupId;
  // The stored tail can lie past the end, because GiveBackParameterSubtrees may cut children off
  // without resetting groupId.
  if (candidate >= index) candidate = index - 1;
  if (candidate >= 1) {
    // With tail 7, where 7 and 6 are deleted and 5 is live, node 5 becomes the predecessor and its
    // nextId skips the deleted ones.
    auto dropped = [](const partyp* p) { return p->deleted && !p->system; };
    while (candidate > 1 && dropped(group->GetChild(candidate))) --candidate;
    if (!dropped(group->GetChild(candidate))) predecessor = group->GetChild(candidate);
  }
  // `index` is already the id the node will have, as long as nothing else is added to the group
  // before AddChild.
  predecessor->nextId = index;
  group->groupId = index;
  group->AddChild(std::move(node));
  return index;
}

// Does not look for an existing key; parkey with id 0 does that first.
int NewUserParameter(jobstr* job, const std::string& key, const std::string& name, int kind) {
  auto node = std::make_unique<partyp>(key);
  node->hidden = static_cast<uint8_t>(kind);
  node->name = name;
  return AddUserParameter(job, std::move(node));
}

// Id 0 finds or creates by key, a user id only gets a new key, and a path id creates its node if
// needed and sets key, kind and name.
int parkey(jobstr* job, int id, const std::string& key, const std::string& name, int kind) {
  parstr* root = RootOf(job);
  if (!root) return id;
  partyp* group = root->GetUserGroup();
  if (id == 0) {
    if (!key.empty()) {
      // A parameter found by key is returned as it stands: the name and kind passed in are not
      // applied. An empty key skips the search and creates a new parameter each time.
      const int found = group->FindParameter(key, 0);
      if (found != 0) return found;
    }
    return NewUserParameter(job, key, name, kind);
  }
  if (isUserParameter(id)) {
    // An id that names no node changes nothing.
    if (partyp* node = group->GetChild(id)) node->key = key;
    return id;
  }
  if (id < 0x01000000) return id;
  partyp* node = root;
  uint32_t rest = static_cast<uint32_t>(id);
  do {
    // Missing levels above the target are made as placeholders and stay marked deleted; only the
    // last node is made live below. parexists stays false for the target until the levels above
    // are live too.
    node = ChildCreating(node, static_cast<int>(rest >> 24), kind);
    rest <<= 8;
  } while (rest != 0);
  node->deleted = 0;
  node->key = key;
  node->hidden = static_cast<uint8_t>(kind);
  node->name = name;
  return id;
}

// Only sets a mark: the node keeps its place, key and value, so other ids do not shift and
// UndeleteParameter can bring it back. Id 0 is refused because it would find the user group
// itself.
void DeleteParameter(jobstr* job, int id) {
  if (id == 0) return;
  if (partyp* node = findParameterNode(job, id)) node->deleted = 1;
}

void UndeleteParameter(jobstr* job, int id) {
  if (id == 0) return;
  if (partyp* node = findParameterNode(job, id)) node->deleted = 0;
}

// User ids are positions in one job's group and differ between jobs, so they are matched by key;
// other ids are returned unchanged.
int partopar(const jobstr* source, jobstr* target, int id) {
  if (!source || !target || source == target || !isUserParameter(id)) return id;
  const parstr* sourceRoot = RootOf(source);
  const parstr* targetRoot = RootOf(target);
  if (!sourceRoot || !targetRoot) return id;
  const partyp* node = sourceRoot->GetUserGroup()->GetChild(id);
  if (!node) return id;
  const int found = targetRoot->GetUserGroup()->FindParameter(node->key, 0);
  // A parameter of the same key in the target keeps its own value; the source value is copied only
  // into a newly created one.
  if (found != 0) return found;
  const int created = parkey(target, 0, node->key, "", 0);
  if (partyp* copy = targetRoot->GetUserGroup()->GetChild(created)) {
    copy->Tokenize(GetParameterStringValue(source, id));
  }
  return created;
}

int partopar(int id, const cliboatyp* clip) {
  return clip ? partopar(clip->source, clip->destination, id) : id;
}

// ---- Changes recorded with the undo history ---------------------------------------

namespace {

// One node of a parameter subtree as it stands, found by its path of
// child indexes from the root of the tree: its fields, its value stream and
// how many children it has.
struct ParameterNodeState {
  // A path rather than a pointer, because undo and redo run later, when the node may have been
  // removed.
  std::vector<int> path;
  uint8_t hidden = 0;
  uint8_t multiToken = 0;
  uint8_t deleted = 0;
  uint8_t enabled = 1;
  std::string childElementName;
  std::string name;
  std::string key;
  // Keeps a node without a stream apart from one whose stream is empty.
  bool hasTokens = false;
  std::vector<unsigned char> tokens;
  size_t children = 0;

  bool operator==(const ParameterNodeState& other) const {
    return path == other.path && hidden == other.hidden && multiToken == other.multiToken &&
           deleted == other.deleted && enabled == other.enabled &&
           childElementName == other.childElementName && name == other.name && key == other.key &&
           hasTokens == other.hasTokens && tokens == other.tokens && children == other.children;
  }
};

// An empty path gives the root; an index that does not exist gives null.
partyp* ParameterNodeAt(const jobstr* job, const std::vector<int>& path) {
  partyp* node = job ? job->parameters : nullptr;
  for (const int index : path) {
    if (!node) return nullptr;
    node = node->GetChild(index);
  }
  return node;
}

void TakeParameterNode(const partyp* node, const std::vector<int>& path,
                       std::vector<ParameterNodeState>& nodes) {
  ParameterNodeState taken;
  taken.path = path;
  taken.hidden = node->hidden;
  taken.multiToken = node->multiToken;
  taken.deleted = node->deleted;
  taken.enabled = node->enabled;
  taken.childElementName = node->childElementName;
  taken.name = node->name;
  taken.key = node->GetKey();
  taken.hasTokens = node->GetTokens() != nullptr;
  if (taken.hasTokens) {
    taken.tokens.assign(node->GetTokens(), node->GetTokens() + node->GetTokenLength());
  }
  taken.children = static_cast<size_t>(node->GetChildCount());
  nodes.push_back(std::move(taken));
}

// `path` is one working buffer, extended and shortened around each call, and each state stores its
// own copy. Parents are recorded before their children.
void TakeParameterSubtree(const partyp* node, std::vector<int>& path,
                          std::vector<ParameterNodeState>& nodes) {
  TakeParameterNode(node, path, nodes);
  for (int i = 0; i < node->GetChildCount(); ++i) {
    path.push_back(i);
    TakeParameterSubtree(node->GetChild(i), path, nodes);
    path.pop_back();
  }
}

// The subtrees of the parameters `ids`, and the nodes above them, which a
// node made since hangs from.
std::vector<ParameterNodeState> TakeParameterSubtrees(const jobstr* job,
                                                      const std::vector<int32_t>& ids) {
  std::vector<ParameterNodeState> nodes;
  for (const int32_t id : ids) {
    std::vector<int> path;
    // Each pass adds one byte of the id to the path. For 0x02010300 the nodes at 2 and 2,1 are
    // recorded alone, and the one at 2,1,3 with all its children. Id 0 records nothing.
    for (uint32_t rest = static_cast<uint32_t>(id); rest != 0; rest <<= 8) {
      path.push_back(static_cast<int>(rest >> 24));
      const partyp* node = ParameterNodeAt(job, path);
      // The target may not exist yet. The nodes above it are already recorded with their child
      // counts, which is what lets undo remove a child the update adds.
      if (!node) break;
      if ((rest << 8) != 0) {
        TakeParameterNode(node, path, nodes);
      } else {
        TakeParameterSubtree(node, path, nodes);
      }
    }
  }
  return nodes;
}

// Gives the nodes taken their state back; the children made since (always
// after those there were) go again.
void GiveBackParameterSubtrees(jobstr* job, const std::vector<ParameterNodeState>& nodes) {
  for (const ParameterNodeState& saved : nodes) {
    partyp* node = ParameterNodeAt(job, saved.path);
    if (!node) continue;
    // Cutting destroys the nodes, so pointers to them must not be kept across an undo. A node with
    // 4 children now and 2 when recorded loses indexes 2 and 3.
    if (node->children.size() > saved.children) node->children.resize(saved.children);
    node->hidden = saved.hidden;
    node->multiToken = saved.multiToken;
    node->deleted = saved.deleted;
    node->enabled = saved.enabled;
    node->childElementName = saved.childElementName;
    node->name = saved.name;
    node->SetKey(saved.key);
    // Presence is compared before the bytes, so a null stream is never read. Nodes whose stream is
    // unchanged are not evaluated again.
    const bool sameTokens =
        (node->GetTokens() != nullptr) == saved.hasTokens &&
        (!saved.hasTokens ||
         std::vector<unsigned char>(node->GetTokens(),
                                    node->GetTokens() + node->GetTokenLength()) == saved.tokens);
    if (sameTokens) continue;
    // A node that had no value before the update (a display position a
    // reopen left empty) loses the one the update gave it.
    if (!saved.hasTokens) {
      node->ClearValue();
      continue;
    }
    // The stream has to be in place before the node is evaluated.
    node->SetTokens(saved.tokens.data(), saved.tokens.size());
    node->Evaluate();
  }
}

}  // namespace

// Runs the update exactly once and returns its result. The states before and after are compared,
// and a difference is recorded whatever the result was.
int RecordParameterChanges(jobstr* job, std::initializer_list<int32_t> ids,
                           const std::function<int()>& update) {
  const UndoRedoOperations* history = GetUndoRedoOperations(job);
  // Without a step to attach to there is nothing to record into, and during a replay the change is
  // itself part of an undo or redo.
  if (!history || !history->getTopUndoOperation() || ReplaysUndoOperations()) return update();
  const std::vector<int32_t> roots(ids);
  // Shared, because the undo function outlives this call and std::function needs captures that can
  // be copied.
  auto before =
      std::make_shared<const std::vector<ParameterNodeState>>(TakeParameterSubtrees(job, roots));
  const int result = update();
  auto after =
      std::make_shared<const std::vector<ParameterNodeState>>(TakeParameterSubtrees(job, roots));
  if (*before != *after) {
    // The job is captured as a plain pointer, so it must live as long as the recorded step.
    std::function<void()> undo = [job, before] { GiveBackParameterSubtrees(job, *before); };
    std::function<void()> redo = [job, after] { GiveBackParameterSubtrees(job, *after); };
    // The top step takes the change only when RecordInPlaceChange returns false, so it is not
    // recorded by both.
    if (!RecordInPlaceChange(job, undo, redo)) RecordWithTopStep(job, undo, redo);
  }
  return result;
}
