
#include <kernel/creator/cad_data_services.h>
#include <kernel/creator/clipping_path.h>
#include <kernel/creator/creator.h>
#include <kernel/creator/creator_blocks_services.h>
#include <kernel/creator/strokes.h>
#include <kernel/job/jobstr.h>

#include <appcore/object_file_id_map.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct StrokeParentEntry {
  const QorDB::Object* stroke = nullptr;
  const QorDB::Object* parent = nullptr;
  int parentId = -1;
  int strokeId = -1;
};

std::vector<StrokeParentEntry>& Entries() {
  static std::vector<StrokeParentEntry> entries;
  return entries;
}

constexpr int32_t kStrokeParentsEnd = -2;

}  // namespace

void SpreadFileIOInitialize() { Entries().clear(); }

void NoteStrokeParent(const QorDB::Object* stroke, const QorDB::Object* parent) {
  Entries().push_back({stroke, parent, -1, -1});
}

void CheckAddStrokeParentInfo(const QorDB::Object* object, const TivaneCore::ObjectFileIDMap& map) {
  // Called once the object has its number: a stroke written before its
  // generator learns the generator's number now.
  for (StrokeParentEntry& entry : Entries()) {
    if (entry.parent != object || entry.parentId >= 0) continue;
    const int strokeId = map.GetID(entry.stroke);
    if (strokeId <= 0) continue;
    entry.strokeId = strokeId;
    entry.parentId = map.GetCount();
  }
}

void WriteStrokeParentInfo(QorSys::fil* file) {
  for (const StrokeParentEntry& entry : Entries()) {
    if (entry.strokeId <= 0 || entry.parentId <= 0) continue;  // a half not written
    QorSys::FilWrite32(file, entry.strokeId);
    QorSys::FilWrite32(file, entry.parentId);
  }
  QorSys::FilWrite32(file, kStrokeParentsEnd);
  Entries().clear();
}

void ReadStrokeParentInfo(jobstr* job, QorSys::fil* file, const TivaneCore::ObjectFileIDMap& map) {
  // The pairs are bounded by the block: a missing end marker is the
  // end-of-file error of the read limit.
  const long end = std::min(QorSys::filreadlimit(file), QorSys::filgeteof(file));
  while (QorSys::filpos(file) < end) {
    const int32_t first = QorSys::FilRead32(file);
    if (first == kStrokeParentsEnd) break;
    const int32_t second = QorSys::FilRead32(file);
    if (second < 0) continue;
    QorDB::Object* stroke = map.GetObject(first);
    QorDB::Object* parent = map.GetObject(second);
    if (!stroke || !parent || !QorDB::getValidObjectCreator(stroke)) continue;
    if (crestroke* creator = GetStrokeCreator(stroke)) creator->SetGenerator(parent);
  }
  Entries().clear();
  RemoveOrphanStrokeCreators(job);
}

void RemoveOrphanStrokeCreators(jobstr* job) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  // Without an object that holds a creator there is nothing to look for.
  if (!tree || QorDB::countObjectsWithCreator() == 0) return;
  std::vector<QorDB::Object*> orphans;
  QorDB::ListScan scan(tree, 0xFFFFFFFF);
  while (QorDB::Object* object = scan.next()) {
    auto* creator = dynamic_cast<crestroke*>(object->getObjectCreator());
    if (!creator) continue;
    const uint32_t kind = creator->getID() & kCreatorMaskSubModule;
    if (kind != kCreatorStroke && kind != kCreatorDash) continue;
    if (!creator->GetGenerator() || creator->GetCap() == -1) orphans.push_back(object);
  }
  for (QorDB::Object* object : orphans) QorDB::deleteObjectCreator(object);
}

namespace TivaneLib::JobFile {

bool WriteStrokeParentsBlock(const BlockWriteContext& context) {
  WriteStrokeParentInfo(context.file);
  return true;
}

void ReadStrokeParentsBlock(BlockReadContext& context) {
  if (!context.state.map) return;
  ReadStrokeParentInfo(context.job, context.file, *context.state.map);
}

bool WriteCadLinkBlock(const BlockWriteContext& context) {
  const TivaneLib::CADData* link = context.job ? context.job->GetCADData() : nullptr;
  if (!link) return false;
  link->WriteToFile(context.job, context.file);
  return true;
}

void ReadCadLinkBlock(BlockReadContext& context) {
  auto link = std::make_unique<TivaneLib::CADData>();
  // A record that cannot be read leaves the job without link.
  if (!link->ReadFromFile(context.job, context.file, context.blockEnd)) return;
  context.job->SetCADData(link.release(), false);
}

QorDB::Object* FindClippingPathObject(jobstr* job) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  // The clipping path is marked by its creator: without any object that has
  // a creator there is none.
  if (!tree || QorDB::countObjectsWithCreator() == 0) return nullptr;
  TivaneLib::VisitorGetClippingPathObject visitor(job, TivaneLib::VisitorGetClippingPathObject::kFind);
  QorDB::AcceptVisitor(visitor, tree);
  return visitor.GetClippingPath();
}

}  // namespace TivaneLib::JobFile
