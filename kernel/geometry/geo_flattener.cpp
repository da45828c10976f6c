/*
 * Flattens artwork by cutting it into regions and giving each group of like regions one blended
 * paint. FlattenHandler::Flatten runs the pre-pass, sets up a render environment and passes the
 * extracted tree to GeoFlattener, whose constructor builds the region graph and whose Flatten
 * sorts, merges and paints the regions into an output list. The Flatten command wraps this for a
 * job and changes the artwork only after the result is complete. Cancelling travels through these
 * steps as Progress::Cancelled, and gLastStatistics holds the outcome of the latest run.
 */
#include <kernel/geometry/geo_flattener.h>

#include <kernel/edit/text_outlines.h>
#include <kernel/geometry/color_engine.h>
#include <kernel/geometry/flattener_paint_handler.h>
#include <kernel/geometry/flattening_prepass.h>
#include <kernel/geometry/flattening_visitors.h>
#include <kernel/geometry/geo_mapper_bridge.h>
#include <kernel/geometry/paint_blender.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_stack.h>
#include <kernel/paint/paint_table.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/separation/color_sync.h>

#include <appcore/localization.h>
#include <appcore/status.h>
#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <objectdb/visitor.h>
#include <syslib/localization.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace TivaneGeo {

namespace {

constexpr uint32_t kFlattenOwnBit = QorDB::kPropOverprint;
constexpr uint32_t kFlattenTextKinds = QorDB::kPropTextSequence | QorDB::kPropText;

FlattenStatistics gLastStatistics;

using ObjectEntry = std::pair<const ObjectAttribute*, bool>;

// The region pointers come from the graph's iterator and are not owned here, so the graph has to
// outlive the nodes.
struct RegionsByObject {
  QorDB::Object* object = nullptr;
  std::vector<const GeoMapper::TGraph::TRegion*> regions;
};

// Starts as one region with its paint stack, the objects painting it and its box. Merging adds the
// geometry of other regions with the same stack.
struct ObjectNode {
  ObjectNode(jobstr* job) : stack(job, nullptr) {}
  std::vector<std::shared_ptr<RegionsByObject>> pieces;
  std::map<QorDB::Object*, std::shared_ptr<RegionsByObject>> byObject;
  QorSys::tn_rectangle<int> box{};
  QorPaintStack stack;
  // The bool of an entry is true when the object was met inside a soft mask and so does not paint
  // the region directly.
  std::vector<ObjectEntry> objects;  // bottom to top
  bool overprintBit = false;
  bool text = false;
  // Tells a node that was merged into another from one that merely has no pieces because its
  // objects are kept whole.
  bool emptied = false;

  // Regions filed under the same object share one piece. `pieces` keeps the order of arrival,
  // while `byObject` is there for the lookup.
  void AddPiece(QorDB::Object* object, const std::vector<const GeoMapper::TGraph::TRegion*>& rs) {
    auto found = byObject.find(object);
    if (found != byObject.end()) {
      found->second->regions.insert(found->second->regions.end(), rs.begin(), rs.end());
      return;
    }
    auto piece = std::make_shared<RegionsByObject>();
    piece->object = object;
    piece->regions = rs;
    pieces.push_back(piece);
    byObject[object] = piece;
  }
};

// A paint-stack creator that also records the objects of the region.
class ObjectInfoVisitor : public PaintStackCreator {
 public:
  ObjectInfoVisitor(ObjectNode& node, std::shared_ptr<CM::Engine> engine)
      : PaintStackCreator(node.stack, std::move(engine)), mNode(node) {}

  bool VisitGroupAttribute(const GroupAttribute* group, const SoftMaskAttribute* mask) override {
    // A group passes on its overprint and text marks but is not entered in the node's object list.
    Note(group->GetGroup());
    return PaintStackCreator::VisitGroupAttribute(group, mask);
  }
  bool VisitObjectAttribute(const ObjectAttribute* object, const SoftMaskAttribute* mask) override {
    Note(object->GetObject());
    mNode.objects.emplace_back(object, mDepth > 0);
    return PaintStackCreator::VisitObjectAttribute(object, mask);
  }
  bool VisitSoftMaskAttribute(const SoftMaskAttribute* mask) override {
    // The depth goes up before the mask's contents are visited and down after them, so objects in
    // between are entered as mask objects.
    ++mDepth;
    return PaintStackCreator::VisitSoftMaskAttribute(mask);
  }
  void EndVisitSoftMaskAttribute(const SoftMaskAttribute* mask) override {
    PaintStackCreator::EndVisitSoftMaskAttribute(mask);
    --mDepth;
  }

 private:
  void Note(const QorDB::Object* object) {
    if (!object) return;
    if (object->hasProperties(kFlattenOwnBit, true)) mNode.overprintBit = true;
    // Text that was already turned into outlines is no longer a text object, so the outline record
    // is asked as well.
    if (object->hasProperties(kFlattenTextKinds, true) || TextOutlineCreator::Has(object))
      mNode.text = true;
  }
  ObjectNode& mNode;
  int mDepth = 0;
};

// Whether a region's paint stack needs flattening.
class GeoPaintStackVisitor : public QorPaintStackVisitor {
 public:
  GeoPaintStackVisitor(const NeedsFlatten& test, bool ignoreOverprintOnPlacedArt)
      : mTest(test), mIgnoreOverprintOnPlacedArt(ignoreOverprintOnPlacedArt) {}

  void VisitPaint(const QorPaint& paint) override {
    const paityp* r = paipoi(mTest.GetJob(), paint.GetPaintID());
    if (!r) return;
    if (mTest.PaintNeedsFlattening(*r, paint.GetPaintID())) {
      // A paint that is transparent in no way can only have been reported for its overprint or its
      // colour conversion. With the option set, it does not count once a placed file has been
      // visited before it.
      const bool plainOverprint = r->fla == kPaintFlat && r->blendmode == Normal &&
                                  r->opa == kOpaque && r->maskref == kNoSoftMask && r->extfla == 0;
      if (!(mIgnoreOverprintOnPlacedArt && mPlacedSeen && plainOverprint)) mNeeds = true;
    } else if (mIgnoreOverprintOnPlacedArt && r->fla == kPaintPlaced) {
      // Only a placed file that needs nothing itself gets here; one that needs flattening has
      // already set mNeeds.
      mPlacedSeen = true;
    }
  }
  bool BeginBlendGroup(const QorPaint& groupPaint) override {
    const paityp* r = paipoi(mTest.GetJob(), groupPaint.GetPaintID());
    if (r && mTest.PaintNeedsFlattening(*r, groupPaint.GetPaintID())) mNeeds = true;
    // Once the answer is known there is no point in entering the group.
    return !mNeeds;
  }
  void EndBlendGroup() override {}
  void BeginOpacityMask(bool& enterContent, bool& enterMask) override {
    // An opacity mask settles the matter by itself, so neither its content nor its mask is
    // visited.
    mNeeds = true;
    enterContent = false;
    enterMask = false;
  }
  void EndOpacityMask() override {}
  bool BeginContentGroup(const QorPaint&) override { return false; }
  void EndContentGroup() override {}
  bool BeginMaskGroup(const QorPaint&) override { return false; }
  void EndMaskGroup() override {}

  bool NeedsFlattening() const { return mNeeds; }

 private:
  NeedsFlatten mTest;
  bool mIgnoreOverprintOnPlacedArt;
  bool mNeeds = false;
  bool mPlacedSeen = false;
};

// The object of the topmost placed file of a region that needs flattening,
// when that file is painted straight onto the page (in no group or opacity
// mask) and needs no flattening itself; null otherwise. The blender makes
// such a region from the paints above the file alone, so the file has to
// stay beneath the region even where no region of its own is kept.
const ObjectAttribute* PlacedFileBeneath(const ObjectNode& node, const NeedsFlatten& test) {
  jobstr* job = node.stack.GetJob();
  const std::vector<uint16_t>& entries = node.stack.GetPaints();
  // Counts groups and masks while reading the flat list of stack entries, so that the depth of a
  // placed file is known.
  int depth = 0;
  int placed = -1;
  int placedDepth = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const uint16_t e = entries[i];
    if (e == kBlendGroupBegin || e == kBlendMaskBegin) {
      ++depth;
      // The entry after an opening flag is the paint of the group, not a paint in it, and must not
      // be taken for a placed file.
      ++i;  // the group paint
      continue;
    }
    if (e == kBlendGroupEnd || e == kBlendMaskEnd) {
      --depth;
      continue;
    }
    if (PaintIsFlag(e)) continue;
    if (paifla(job, e) == kPaintPlaced) {
      // Later entries overwrite earlier ones, so the topmost file wins. If that one lies inside a
      // group the result is null, even when another file further down is painted straight onto the
      // page.
      placed = e;
      placedDepth = depth;
    }
  }
  if (placed < 0 || placedDepth != 0) return nullptr;
  const paityp* record = paipoi(job, static_cast<uint16_t>(placed));
  if (!record || test.PaintNeedsFlattening(*record, static_cast<uint16_t>(placed))) return nullptr;
  for (auto it = node.objects.rbegin(); it != node.objects.rend(); ++it) {
    // Searches from the top and leaves out mask objects, since the same paint may also be used
    // inside a mask.
    if (!it->second && it->first->GetObject() && it->first->GetPaintIndex() == placed) {
      return it->first;
    }
  }
  return nullptr;
}

// Compares the attributes by identity, along with whether each was met in a mask.
bool SameObjects(const ObjectNode& a, const ObjectNode& b) { return a.objects == b.objects; }

bool CanMerge(const ObjectNode& a, const ObjectNode& b) {
  // The caller compares only nodes with equal paint stacks. Nodes without pieces are either kept
  // whole or already merged, and take no part.
  if (a.pieces.empty() || b.pieces.empty()) return false;
  if (SameObjects(a, b)) return true;
  // Overprinting and text regions merge only when they come from the very same objects, so that
  // these marks do not spread to the geometry of others.
  if (a.objects.size() != b.objects.size() || a.overprintBit || a.text || b.overprintBit ||
      b.text) {
    return false;
  }
  // Each box widened by twice its size on every side.
  auto grow = [](const QorSys::tn_rectangle<int>& r, int64_t out[4]) {
    // For top 100 and bottom 200 this gives -100 and 400, which is 200 more on both sides. The
    // values are 64-bit because three times a coordinate can leave the int range.
    out[0] = 3 * int64_t{r.top} - 2 * int64_t{r.bottom};
    out[1] = 3 * int64_t{r.left} - 2 * int64_t{r.right};
    out[2] = 3 * int64_t{r.bottom} - 2 * int64_t{r.top};
    out[3] = 3 * int64_t{r.right} - 2 * int64_t{r.left};
  };
  int64_t ga[4];
  int64_t gb[4];
  grow(a.box, ga);
  grow(b.box, gb);
  if (ga[0] > gb[2] || gb[0] > ga[2] || ga[1] > gb[3] || gb[1] > ga[3]) return false;
  // Different objects may stand at the same place in the two lists as long as they have the same
  // paint.
  for (std::size_t i = 0; i < a.objects.size(); ++i) {
    const ObjectAttribute* x = a.objects[i].first;
    const ObjectAttribute* y = b.objects[i].first;
    if (x != y && x->GetPaintIndex() != y->GetPaintIndex()) return false;
  }
  return true;
}

void MergeInto(ObjectNode& a, ObjectNode& b) {
  for (const auto& piece : b.pieces) a.AddPiece(piece->object, piece->regions);
  a.box.top = std::min(a.box.top, b.box.top);
  a.box.left = std::min(a.box.left, b.box.left);
  a.box.bottom = std::max(a.box.bottom, b.box.bottom);
  a.box.right = std::max(a.box.right, b.box.right);
  // The emptied node stays in the vector, so the positions that the merge loop works with remain
  // valid.
  b.pieces.clear();
  b.byObject.clear();
  b.emptied = true;
}

// Node order: from the top of both object lists, the first differing
// z-order decides (smaller first); otherwise the shorter list comes first.
bool NodeBefore(const std::shared_ptr<ObjectNode>& a, const std::shared_ptr<ObjectNode>& b) {
  // For z-orders (1, 5) and (3, 4), the tops 5 and 4 are compared and the second node comes first.
  // For (1, 5) and (3, 5) the tops are equal, so 1 against 3 decides and the first node does.
  auto ia = a->objects.rbegin();
  auto ib = b->objects.rbegin();
  for (; ia != a->objects.rend() && ib != b->objects.rend(); ++ia, ++ib) {
    const unsigned za = ia->first->GetZOrder();
    const unsigned zb = ib->first->GetZOrder();
    if (za != zb) return za < zb;
  }
  return a->objects.size() < b->objects.size();
}

}  // namespace

struct GeoFlattener::State {
  // Members are set up in the order of their declaration: `test` copies the engine pointer before
  // `engine` moves from it. Declaring `engine` first would leave `test` without an engine.
  State(jobstr* job, const BlendFlattenerSettings& settings, std::shared_ptr<CM::Engine> e)
      : test(NeedsFlattenFromSettings(job, settings, e)),
        holder(job),
        engine(std::move(e)),
        ignoreOverprintOnPlacedArt(settings.ignoreOverprintOnPlacedArt) {}
  NeedsFlatten test;
  StackHolder holder;
  std::shared_ptr<CM::Engine> engine;
  std::unique_ptr<GeoMapper::TGraph> graph;
  std::vector<std::shared_ptr<ObjectNode>> nodes;
  bool ignoreOverprintOnPlacedArt;
  bool placedRipped = false;
  FlattenStatistics statistics;
};

GeoFlattener::GeoFlattener(jobstr* job, const BlendFlattenerSettings& settings,
                           QorDB::List* objects, std::shared_ptr<CM::Engine> engine)
    : mState(std::make_unique<State>(job, settings, std::move(engine))) {
  TivaneToGeoMapper mapper(mState->holder, static_cast<uint32_t>(settings.objectFlagsToCheck),
                           static_cast<uint32_t>(settings.objectFlagsWanted),
                           static_cast<uint32_t>(settings.layerFlagsToCheck),
                           static_cast<uint32_t>(settings.layerFlagsWanted));
  mapper.SetDifferenciateByObject(true);
  mapper.SetIgnoreUnknownPictures(true);
  QorDB::AcceptVisitor(mapper, objects);
  // The build reports to the host's progress display and ends with
  // Progress::Cancelled when the user cancels.
  Progress progress(QorSys::Uni16String{});
  // The graph is built here in the constructor, so a cancel can already be thrown before Flatten
  // is called.
  mState->graph = std::make_unique<GeoMapper::TGraph>(mState->holder.GetStack(),
                                                      GeoMapper::TOptions(&progress));
}

GeoFlattener::~GeoFlattener() = default;

const FlattenStatistics& GeoFlattener::GetStatistics() const { return mState->statistics; }

// Works in passes over the nodes: collect them, sort them, decide which objects stay whole, merge
// like regions, then write the output from bottom to top. To be called once per object, as the
// nodes remain in the state.
void GeoFlattener::Flatten(QorDB::List* output, FlattenerPaintHandler& handler) {
  State& s = *mState;
  jobstr* job = s.holder.GetJob();
  const QorSys::Uni16String noText;
  {
    TivaneCore::Status status(0.05, noText);
    GeoMapper::TGraph::TRegionIterator regions(*s.graph, false, nullptr);
    while (const GeoMapper::TGraph::TRegion* region = regions.Next()) {
      if (QorSys::Progress::isCanceled()) throw Progress::Cancelled();
      auto node = std::make_shared<ObjectNode>(job);
      node->box = GetBBoxForRegion(*region);
      ObjectInfoVisitor visitor(*node, s.engine);
      visitor.Accept(GeoMapper::TFill::TGraphicsComponentIterator(region->GetFillHandle()));
      // The region is filed under its topmost object. A region without objects gets no piece and
      // so produces no output.
      if (!node->objects.empty()) {
        QorDB::Object* top = node->objects.back().first->GetObject();
        node->AddPiece(top, {region});
      }
      s.nodes.push_back(node);
    }
    s.statistics.regions = static_cast<int>(s.nodes.size());
  }
  {
    TivaneCore::Status status(0.025, noText);
    // The order by top object lets the output pass build the list from bottom to top, and it
    // brings regions with equal stacks together for merging.
    std::sort(s.nodes.begin(), s.nodes.end(), NodeBefore);
  }
  // Objects of regions that need nothing are kept whole, by z-order.
  std::map<unsigned, const ObjectAttribute*> keep;
  {
    TivaneCore::Status status(0.025, noText);
    for (auto& node : s.nodes) {
      if (node->stack.IsEmpty()) continue;
      GeoPaintStackVisitor visitor(s.test, s.ignoreOverprintOnPlacedArt);
      node->stack.Accept(visitor);
      if (visitor.NeedsFlattening()) {
        if (const ObjectAttribute* placed = PlacedFileBeneath(*node, s.test)) {
          // The map is keyed by z-order, so an object found in several regions is entered once and
          // the output pass reads the objects from bottom to top.
          keep[placed->GetZOrder()] = placed;
        }
        continue;
      }
      for (const ObjectEntry& entry : node->objects) keep[entry.first->GetZOrder()] = entry.first;
      // Dropping the geometry keeps this region from being painted in addition to its whole
      // objects. The node stays in the list, where its z-order still helps to place the kept
      // objects.
      node->pieces.clear();
      node->byObject.clear();
    }
  }
  {
    TivaneCore::Status status(0.85, noText);
    std::size_t start = 0;
    while (start < s.nodes.size()) {
      // Takes the run of neighbours with equal stacks. For stacks S, S, T the first run covers
      // nodes 0 and 1, and the next starts at 2.
      std::size_t end = start + 1;
      while (end < s.nodes.size() && s.nodes[end]->stack == s.nodes[start]->stack) ++end;
      // Repeats because a merge enlarges a box, which may bring a refused node into reach. If A
      // refuses B and B then takes C, the next pass tries A against the larger B. Each repeat
      // follows at least one merge, so the nodes run out and the loop ends.
      for (;;) {
        bool merged = false;
        bool refused = false;
        ObjectNode* base = s.nodes[start].get();
        for (std::size_t i = start + 1; i < end; ++i) {
          ObjectNode& candidate = *s.nodes[i];
          if (candidate.emptied) continue;
          if (CanMerge(*base, candidate)) {
            MergeInto(*base, candidate);
            merged = true;
          } else {
            // The refused node becomes the base for the nodes after it, so one pass can build up
            // several separate groups.
            base = &candidate;
            refused = true;
          }
        }
        if (!(merged && refused)) break;
      }
      start = end;
    }
  }
  {
    TivaneCore::Status status(0.9, noText);
    // Guards against writing the same object twice when it is listed under more than one z-order.
    std::set<QorDB::Object*> done;
    auto nextKept = keep.begin();
    auto outputKept = [&](const ObjectAttribute* attribute) {
      QorDB::Object* object = attribute->GetObject();
      if (!object || done.count(object) != 0) return;
      done.insert(object);
      object->setProperties(QorDB::kPropSelected, true);
      QorDB::List* root = QorDB::objroo(object);
      QorDB::Object* copy = nullptr;
      if (object->isText() && root && root->hasProperties(QorDB::kPropTextSequence, true)) {
        copy = QorDB::objdupEverything(root);
      } else {
        copy = QorDB::objdupEverything(object);
      }
      if (copy) {
        QorDB::addontop(output, copy);
        ++s.statistics.kept;
      }
    };
    TNBlender& blender = TNBlender::Instance();
    for (const auto& node : s.nodes) {
      if (QorSys::Progress::isCanceled()) throw Progress::Cancelled();
      if (node->emptied || node->stack.IsEmpty()) continue;
      const unsigned topZ = node->objects.empty() ? 0 : node->objects.back().first->GetZOrder();
      // Kept objects up to the region's top object go out first, so that the region lies above
      // them. With kept z-orders 2, 4 and 7 and a top of 5, objects 2 and 4 are written now and 7
      // waits. As the nodes are sorted, the iterator only has to move forward.
      while (nextKept != keep.end() && nextKept->first <= topZ) {
        outputKept(nextKept->second);
        ++nextKept;
      }
      // A region whose objects stay whole has done its part by letting them out above.
      if (node->pieces.empty()) continue;
      const auto& box = node->box;
      if (!(box.top < box.bottom && box.left < box.right)) continue;
      // One paint is made for the whole merged node, using the box around all its regions. The
      // handler is passed along for the parts that have to become pictures.
      const uint16_t paint =
          blender.CombinePaintTree(job, node->stack.GetPaints(), box, &handler, s.engine);
      // Remembered across the regions, so that the user gets one message at the end and not one
      // for each region.
      if (blender.PlacedArtSentToRip()) s.placedRipped = true;
      std::vector<const GeoMapper::TGraph::TRegion*> regions;
      for (const auto& piece : node->pieces) {
        regions.insert(regions.end(), piece->regions.begin(), piece->regions.end());
      }
      QorDB::Object* target = nullptr;
      AddRegionsToObject(regions.data(), static_cast<unsigned>(regions.size()), &target);
      // Nothing could be built from the regions, so there is no object to paint.
      if (!target) continue;
      target->setPaint(paint, true);
      if (node->overprintBit) target->setProperties(kFlattenOwnBit, true);
      // A result made from text but not itself a text is entered with TextOutlineCreator, which
      // Note asks when it looks for text.
      if (node->text && !target->hasProperties(kFlattenTextKinds, true))
        TextOutlineCreator::Add(job, target);
      target->setProperties(QorDB::kPropSelected, true);
      QorDB::addontop(output, target);
      ++s.statistics.outputs;
      // A mapped paint means that the region was turned into a picture; any other kind counts as
      // blended.
      if (paifla(job, paint) == kPaintMapped) {
        ++s.statistics.rasterised;
      } else {
        ++s.statistics.blended;
      }
    }
    // Writes the kept objects that lie above the last region.
    for (; nextKept != keep.end(); ++nextKept) outputKept(nextKept->second);
  }
  if (s.placedRipped) {
    QorGen::ShowInfoMessage(QorSys::Localization::GetString(
                                "FLATTENER WAS UNABLE TO PROCESS PLACED ART", "TivaneGeo", nullptr),
                            2, 1);
  }
}

// ---- The flatten handler ----

FlattenHandler::FlattenHandler(jobstr* job) : mJob(job) {}

FlattenHandler::~FlattenHandler() = default;

// To be called before JobNeedsFlattening and Flatten, which both use the settings and the engine
// made here.
void FlattenHandler::SetSettings(const BlendFlattenerSettings& settings) {
  mSettings = settings;
  // Reset first, so that an early return leaves no engine from earlier settings. Without an engine
  // the colour conversion rule in NeedsFlatten does not apply.
  mEngine.reset();
  if (!settings.useColorManager || !mJob) return;
  colsyngui& sync = colsyngui::instance();
  CM::Converter::Settings converterSettings;
  if (!sync.colsynactive() || !sync.convGetSettings(converterSettings, mJob)) return;
  mEngine =
      std::make_shared<CM::Engine>(std::make_unique<CM::ConverterImpl>(converterSettings, false),
                                   std::make_unique<CM::ConverterState>(mJob, false));
}

bool FlattenHandler::JobNeedsFlattening() const {
  if (!mJob) return false;
  // Applies the same rules as the pre-pass, but on the job's own tree and without copying
  // anything, so an early no costs little.
  NeedsFlattenVisitor visitor(NeedsFlattenFromSettings(mJob, mSettings, mEngine),
                              mSettings.layerFlagsToCheck, mSettings.layerFlagsWanted,
                              mSettings.objectFlagsToCheck, mSettings.objectFlagsWanted);
  QorDB::AcceptVisitor(visitor, jobGetSpahan(mJob));
  return visitor.NeedsFlattening();
}

namespace {

// The render window of the flattener: the tree's box widened by half its
// extent on each side, on whole multiples of 10000 job units. False when
// the tree has no extent.
bool FlattenWindow(const QorDB::Object* tree, QorSys::tn_rectangle<int>& window) {
  if (!tree || !tree->hasBoundingBox()) return false;
  const auto box = tree->getBoundingBox();
  // Taken in 64 bits, because the difference between two int coordinates can overflow an int.
  const int64_t halfV = (int64_t{box.bottom} - box.top) / 2;
  const int64_t halfH = (int64_t{box.right} - box.left) / 2;
  if (box.bottom <= box.top || box.right <= box.left) return false;
  auto down = [](int64_t v) { return v / 10000 * 10000; };
  auto up = [](int64_t v) { return (v + 9999) / 10000 * 10000; };
  // For a box from 52000 to 92000 half the extent is 20000. That gives 32000 and 112000, which
  // become 30000 and 120000 on the grid.
  const int64_t top = down(box.top - halfV);
  const int64_t left = down(box.left - halfH);
  const int64_t bottom = up(box.bottom + halfV);
  const int64_t right = up(box.right + halfH);
  // The caller treats a window beyond the int range like an empty tree and builds no regions.
  if (top < INT32_MIN || left < INT32_MIN || bottom > INT32_MAX || right > INT32_MAX) return false;
  window = {static_cast<int>(top), static_cast<int>(left), static_cast<int>(bottom),
            static_cast<int>(right)};
  return true;
}

// The caller's grid `settings` asks for, widened by whole windows on each
// side until it covers `cover` (the flattener's own window), so that its
// pixels keep their size and their place. False without a grid, or when
// the widened window leaves the int range.
bool GridWindow(const BlendFlattenerSettings& settings, const QorSys::tn_rectangle<int>& cover,
                QorSys::tn_rectangle<int>& window, int& width, int& height) {
  const QorSys::tn_rectangle<int>& grid = settings.gridWindow;
  const int64_t extentV = int64_t{grid.bottom} - grid.top;
  const int64_t extentH = int64_t{grid.right} - grid.left;
  if (settings.gridWidth <= 0 || settings.gridHeight <= 0 || extentV <= 0 || extentH <= 0) {
    return false;
  }
  // How many whole windows reach from `near` past `far`.
  const auto windows = [](int64_t near, int64_t far, int64_t extent) {
    // Rounds up to whole windows, and gives 0 when the grid already reaches far enough on that
    // side.
    return far <= near ? int64_t{0} : (far - near + extent - 1) / extent;
  };
  // Take a grid from 0 to 1000 with 100 rows and a cover from -300 to 2500. That needs one window
  // above and two below, so the result runs from -1000 to 3000 with 400 rows, and a row still
  // spans 10 units.
  const int64_t up = windows(cover.top, grid.top, extentV);
  const int64_t down = windows(grid.bottom, cover.bottom, extentV);
  const int64_t before = windows(cover.left, grid.left, extentH);
  const int64_t after = windows(grid.right, cover.right, extentH);
  const int64_t top = grid.top - up * extentV;
  const int64_t bottom = grid.bottom + down * extentV;
  const int64_t left = grid.left - before * extentH;
  const int64_t right = grid.right + after * extentH;
  const int64_t rows = (1 + up + down) * settings.gridHeight;
  const int64_t columns = (1 + before + after) * settings.gridWidth;
  // Tested before anything is assigned, so on failure the caller's window, width and height keep
  // their values.
  if (top < INT32_MIN || left < INT32_MIN || bottom > INT32_MAX || right > INT32_MAX ||
      rows > INT32_MAX || columns > INT32_MAX) {
    return false;
  }
  window = {static_cast<int>(top), static_cast<int>(left), static_cast<int>(bottom),
            static_cast<int>(right)};
  width = static_cast<int>(columns);
  height = static_cast<int>(rows);
  return true;
}

}  // namespace

// Puts the result into `output`; the return value is null on every path. A cancel or a failed
// region leaves as Progress::Cancelled, and `output` may then hold part of the result.
QorDB::SpatialTree* FlattenHandler::Flatten(QorDB::List* output) {
  gLastStatistics = FlattenStatistics{};
  if (!mJob) return nullptr;
  FileSelector& files = FileSelector::Instance();
  // A folder the host chose for the pictures of rasterised regions stays
  // chosen for the new activity.
  const std::string folder = files.getFolderName();
  files.startNewActivity(mJob);
  if (!folder.empty()) files.setFolderName(folder);
  files.setBaseFileName(filnam(mJob) ? filnam(mJob) : "");
  files.setImageTypeIsJpeg(mSettings.imageTypeIsJpeg);
  files.setUseTempFiles(mSettings.useTempFiles);

  TivaneLib::TNBlendFlattenerPrePass prePass(*mJob, mSettings, mEngine);
  prePass.SetVectorizerSmoothing(false);
  const QorSys::Uni16String noText;
  {
    TivaneCore::Status status(0.2, noText);
    prePass.Run();
  }
  QorDB::SpatialTree* extracted = prePass.ExtractSpahanForFlattening();
  // The pre-pass has given the tree away, so it is deleted here on every way out, exceptions
  // included. GeoFlattener lives in an inner block and is gone by then, which matters because its
  // attributes refer to objects of this tree.
  struct TreeGuard {
    QorDB::SpatialTree* tree;
    ~TreeGuard() {
      if (tree) QorDB::spadel(tree);
    }
  } guard{extracted};
  TivaneCore::Status status(0.8, noText);
  QorSys::tn_rectangle<int> window{};
  // If nothing needs flattening, the pre-pass has kept every record, and Finalize alone delivers
  // the result.
  if (prePass.JobNeedsFlattening() && FlattenWindow(extracted, window)) {
    const double ppi = QorDB::getppi();
    // The extent divided by the units per inch, times the resolution. If getppi gives 72000, a
    // width of 144000 at a resolution of 300 makes 600 pixels.
    int width = QorSys::iround(static_cast<double>(int64_t{window.right} - window.left) *
                               mSettings.resolution / ppi);
    int height = QorSys::iround(static_cast<double>(int64_t{window.bottom} - window.top) *
                                mSettings.resolution / ppi);
    // On the caller's grid, when it gives one, the pictures of the regions
    // lie pixel on pixel with what it draws.
    const QorSys::tn_rectangle<int> own = window;
    // The result can be ignored: without a usable grid the window and pixel size worked out above
    // stay in force.
    GridWindow(mSettings, own, window, width, height);
    if (width > 0 && height > 0) {
      SC::SP<SC::Environment> environment = SC::EnvironmentFactory(mJob, window, width, height);
      std::unique_ptr<ScanLineColorManager> colorManager;
      if (mEngine) {
        colorManager = std::make_unique<ScanLineColorManager>(mEngine);
        // The environment holds a plain pointer to a local object, so the transformer is taken off
        // again both after a cancel and after a normal end.
        environment->SetScanLineTransformer(colorManager.get());
      }
      FlattenerPaintHandler handler(
          mSettings.imageTypeIsJpeg, mSettings.resolution, mSettings.maximumResolution, environment,
          SC::CacheObjectFactory(*mJob), mSettings.noise, mSettings.noNoiseIntervalStart,
          mSettings.noNoiseIntervalEnd, mSettings.flattenOpacityChannels,
          mSettings.simulateKnockoutEffect, mSettings.convertNewImageFormatsToTIFF);
      GeoFlattener flattener(mJob, mSettings, extracted, mEngine);
      // The blender is shared and its counter runs on, so the masks lost in this run are the
      // difference between two readings.
      const int lostBefore = TNBlender::Instance().MasksLost();
      try {
        flattener.Flatten(output, handler);
      } catch (const Progress::Cancelled&) {
        if (colorManager) environment->SetScanLineTransformer(nullptr);
        // The counts were cleared at the start and are not filled in after a cancel; only the stop
        // and its reason are reported.
        gLastStatistics.stopped = true;
        gLastStatistics.failure = handler.GetRegionFailure();
        throw;
      }
      gLastStatistics = flattener.GetStatistics();
      gLastStatistics.masksLost = TNBlender::Instance().MasksLost() - lostBefore;
      if (colorManager) environment->SetScanLineTransformer(nullptr);
      // A region that failed last leaves no later one to notice the
      // cancel: the flattening is not complete.
      if (!handler.GetRegionFailure().empty() || QorSys::Progress::isCanceled()) {
        gLastStatistics.stopped = true;
        gLastStatistics.failure = handler.GetRegionFailure();
        // A failed region takes the same way out as a cancel. Finalize is then skipped, and the
        // pre-pass removes the kept objects in its destructor.
        throw Progress::Cancelled();
      }
    }
  }
  // The kept objects go on last and so lie above the flattened ones. This is right because the
  // pre-pass keeps an object only when nothing above it that it touches goes to the flattener.
  prePass.Finalize(output);
  return nullptr;
}

FlattenStatistics LastFlattenStatistics() { return gLastStatistics; }

// ---- The command ----

BlendFlattenerSettings GetFlattenerSettingsFromUI(int32_t objectFlagsToCheck,
                                                  int32_t objectFlagsWanted,
                                                  int32_t layerFlagsToCheck,
                                                  int32_t layerFlagsWanted) {
  // Members not assigned below keep the defaults of BlendFlattenerSettings.
  BlendFlattenerSettings s;
  const FlattenerSettings& model = FlattenerSettings::Instance();
  s.noise = model.GetNoise();
  s.noNoiseIntervalStart = model.GetNoNoiseIntervalStart();
  s.noNoiseIntervalEnd = model.GetNoNoiseIntervalEnd();
  s.resolution = model.GetResolution();
  s.maximumResolution = model.GetMaximumResolution();
  s.vectorizeICTs = model.GetVectorizePictures() != 0;
  s.useColorManager = colsyngui::instance().colsynactive();
  s.flattenOverprint = interactiveFlatteningSettings.flattenOverprint != 0;
  // The dialog has one switch for overprint, so black overprints follow it.
  s.flattenBlackOverprint = s.flattenOverprint;
  s.flattenOpacityChannels = true;
  s.convertNewImageFormatsToTIFF = false;
  s.ignoreOverprintOnPlacedArt = false;
  s.objectFlagsToCheck = objectFlagsToCheck;
  s.objectFlagsWanted = objectFlagsWanted;
  s.layerFlagsToCheck = layerFlagsToCheck;
  s.layerFlagsWanted = layerFlagsWanted;
  return s;
}

void Flatten(jobstr* job, const BlendFlattenerSettings& settings) {
  gLastStatistics = FlattenStatistics{};
  if (!job) return;
  TivaneCore::Status status(
      1.0, QorSys::Localization::GetString("FLATTENING/FLATTENING", "TivaneGeo", nullptr));
  FlattenHandler handler(job);
  handler.SetSettings(settings);
  // Nothing to flatten, so the job stays untouched and the statistics stay at zero.
  if (!handler.JobNeedsFlattening()) return;
  // The flattened objects are made before anything of the job changes, so
  // that a cancel or a failure leaves the job as it was.
  QorDB::Layer* output = QorDB::laynew();
  try {
    handler.Flatten(output);
  } catch (const Progress::Cancelled&) {
    // Removes the loose layer together with whatever had been written to it.
    QorDB::objrem(output);
    gLastStatistics.stopped = true;
    return;
  }
  // Opened only now, after the last point at which a cancel returns.
  TivaneLib::ProcessingMode scope(job, GetActionString("FLATTEN"), 13, true);
  VisitorDeleteAll deleter(static_cast<uint32_t>(settings.objectFlagsToCheck),
                           static_cast<uint32_t>(settings.objectFlagsWanted),
                           static_cast<uint32_t>(settings.layerFlagsToCheck),
                           static_cast<uint32_t>(settings.layerFlagsWanted));
  // The old objects are marked before the new layer is made, so this walk cannot reach the
  // flattened ones.
  QorDB::AcceptVisitor(deleter, jobGetSpahan(job));
  QorDB::Layer* layer =
      laynew(job, TivaneCore::GetLocalizedUTF8String("LAYER FLATTENED").c_str(), 0, nullptr);
  layrecalc(job, nullptr);
  // Detaching the first object moves the next one up, which is what ends the loop. Taking them
  // from the front and adding each on top keeps their stacking order.
  while (QorDB::Object* object = output->getHeader()) {
    QorDB::objext(object);
    QorDB::addontop(layer, object);
  }
  // The loose layer is empty by now and is removed without touching the objects moved out of it.
  QorDB::objrem(output);
  winupd(job);
  filmod(job, 0, false);
}

}  // namespace TivaneGeo
