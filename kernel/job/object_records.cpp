
#include "kernel/job/job_model_blocks_p.h"
#include <kernel/creator/creator.h>
#include <kernel/creator/creator_blocks_services.h>
#include <kernel/creator/strokes.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/text_records_services.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/object_records_services.h>
#include <kernel/job/open_save_times.h>
#include <kernel/output/stroke_info.h>
#include <kernel/paint/paint_records_services.h>
#include <kernel/paint/paint_visitors.h>

#include <appcore/localization.h>
#include <appcore/object_file_id_map.h>
#include <appcore/path_io.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <syslib/progress.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// A barcode group (creator module 3, or 14 when modified) whose bars mix
// paint 0 with other paints gets the fixed twin of paint 0 on those bars.
void RepairBarcodePaints(QorDB::List* group) {
  const QorDB::ObjectCreator* creator = group->getObjectCreator();
  if (!creator || (creator->getModule() != 3 && creator->getModule() != 14)) return;
  TivaneLib::BarcodePaintInspector inspector;
  QorDB::AcceptVisitor(inspector, group);
  if (!inspector.BarcodeIsFixable()) return;
  TivaneLib::BarcodePaintFixer fixer;
  QorDB::AcceptVisitor(fixer, group);
}

constexpr int kSquare = 10000000;
constexpr uint16_t kSequencePaint = 2;
constexpr uint16_t kGroupPaint = 3;
constexpr int kPaintKindEmpty = 9;
constexpr int kPaintKindPlaced = 3;

// Nesting depth of the list being read.
int gReadDepth = 0;

// A list too deep takes no level: the error raised for it leaves through
// the constructor, where no destructor would give the level back, and every
// later read would start deeper.
class DepthScope {
 public:
  explicit DepthScope(QorSys::fil* file) : mTooDeep(gReadDepth >= kMaxObjectNesting) {
    if (mTooDeep) {
      QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
      return;
    }
    ++gReadDepth;
  }
  ~DepthScope() {
    if (!mTooDeep) --gReadDepth;
  }
  bool TooDeep() const { return mTooDeep; }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;

 private:
  bool mTooDeep;
};

// Frees an object read from the file. Its entry in the file-number map, and
// the entries of every object inside it, become null at once while their
// numbers stay taken: later blocks that name objects by number then find no
// object instead of a freed one, and the numbering still agrees with the
// writer's.
void ForgetRead(const QorDB::Object* object, TivaneCore::ObjectFileIDMap* map) {
  if (object && map) {
    std::vector<const QorDB::Object*> pending{object};
    while (!pending.empty()) {
      const QorDB::Object* next = pending.back();
      pending.pop_back();
      map->ForgetObject(next);
      if (const QorDB::List* list = next->asList()) {
        for (const QorDB::Object* child = list->getHeader(); child; child = child->getNext()) {
          pending.push_back(child);
        }
      } else if (const QorDB::Text* text = next->asText()) {
        // A text owns the contour group read with it.
        if (const QorDB::Object* contours = text->getPaths()) pending.push_back(contours);
      }
    }
  }
}

void FreeRead(QorDB::Object* object, TivaneCore::ObjectFileIDMap* map) {
  if (!object) return;
  ForgetRead(object, map);
  QorDB::objrem(object);
}

// Owns a detached object until it is handed on; a file error on the way, or
// a reader that drops it, frees it (FreeRead).
class Detached {
 public:
  explicit Detached(TivaneCore::ObjectFileIDMap* map, QorDB::Object* object = nullptr)
      : mMap(map), mObject(object) {}
  ~Detached() { FreeRead(mObject, mMap); }
  Detached(const Detached&) = delete;
  Detached& operator=(const Detached&) = delete;
  QorDB::Object* get() const { return mObject; }
  QorDB::Object* release() {
    QorDB::Object* object = mObject;
    mObject = nullptr;
    return object;
  }
  void reset(QorDB::Object* object) {
    FreeRead(mObject, mMap);
    mObject = object;
  }

 private:
  TivaneCore::ObjectFileIDMap* mMap;
  QorDB::Object* mObject;
};

WriteFontInfoData& WriterFonts() {
  static WriteFontInfoData fonts;
  return fonts;
}

bool InsertingRead(const ReadOptions& options) { return !options.IsPlainOpen(); }

bool WritesCreators(int older, int target) { return !older || target > 14; }

void WriteCreatorPart(const jobstr* job, QorSys::fil* file, QorDB::Object* object, int older,
                      int target, TivaneCore::ObjectFileIDMap* map) {
  if (WritesCreators(older, target)) WriteCreator(job, file, object, map);
}

struct CreatorRead {
  Creator* creator = nullptr;
  int v = 0;
  int h = 0;
  double m[4] = {1, 0, 0, 1};
};

CreatorRead ReadCreatorPart(jobstr* job, QorSys::fil* file, TivaneCore::ObjectFileIDMap* map) {
  CreatorRead read;
  if (getReadFileVersion() >= 15) {
    read.creator = ReadCreator(job, file, map, &read.v, &read.h, &read.m[0], &read.m[1], &read.m[2],
                               &read.m[3]);
  }
  return read;
}

void AttachCreator(QorDB::Object* object, const CreatorRead& read) {
  if (!read.creator) return;
  object->setCreatorTransformation(read.v, read.h, read.m[0], read.m[1], read.m[2], read.m[3]);
  object->setObjectCreator(read.creator);
}

// A stroke read with a miter limit that output cannot express is drawn again
// with the limit 1 (it replaces the one read, which `made` held).
// The objects inside the one read lose their file numbers first, as when it
// is freed.
void RepairMiterLimit(jobstr* job, Detached& made, ReadReport* report,
                      TivaneCore::ObjectFileIDMap* map) {
  if (!job || !made.get() || !strokeinfo_t(made.get()).hasInvalidMiterlimit()) return;
  QorDB::Object* stroke = made.get();
  ForgetRead(stroke, map);
  if (redrawStroke(job, &stroke) == 0) {
    if (report) report->miterLimitsRepaired = 1;
    static_cast<void>(made.release());
    made.reset(stroke);
  }
}

// The paint records of the artwork of a plain open that were read already,
// by their bytes. A job's paths mostly repeat a few paints, each written in
// full with every path; a record whose bytes were read before gives the
// paint it gave then without being decoded again. Only records that make a
// flat, linear or circular paint of the job's own table, without a soft
// mask or parameter links, are remembered: reading them again would find
// the same colours and the same record in the table and change nothing
// else.
//
// A record is looked up by its bytes where they lie in the file's buffer,
// without a copy; the table is open-addressed on a hash of the bytes, and
// the bytes of the records it knows lie one after another in one store.
class PaintRecordCache {
 public:
  explicit PaintRecordCache(QorSys::fil* file) : mFileEnd(QorSys::filgeteof(file)) {}

  // Reads the framed record at the file position when its bytes are known:
  // true with the paint and the position after the record. Otherwise the
  // position stays and `missed` gets the record's bytes for Remember (empty
  // when the record cannot be kept). The bytes are the caller's: a record
  // read inside this one (a soft mask's objects) finds and remembers its own.
  bool Find(QorSys::fil* file, uint16_t& paint, std::string& missed) {
    const long start = QorSys::filpos(file);
    if (start + 4 > std::min(mFileEnd, QorSys::filreadlimit(file))) return false;
    if (file->filcnt >= 4) {
      // The frame is in the buffer: look at it without moving.
      const uint8_t* p = file->filptr;
      const long length = static_cast<long>((static_cast<uint32_t>(p[0]) << 24) |
                                            (static_cast<uint32_t>(p[1]) << 16) |
                                            (static_cast<uint32_t>(p[2]) << 8) | p[3]);
      if (length > kMaxCachedRecord) return false;
      if (file->filcnt >= 4 + length) {
        // The whole record is buffered (the buffer's count stops at the read
        // limit, and the limit and the file's end bound what was read).
        const std::string_view bytes(reinterpret_cast<const char*>(p + 4),
                                     static_cast<std::size_t>(length));
        if (const Entry* known = Lookup(bytes, Hash(bytes))) {
          file->filptr += 4 + length;
          file->filcnt -= static_cast<int32_t>(4 + length);
          paint = known->paint;
          return true;
        }
        missed.assign(bytes);
        return false;
      }
    }
    // The record crosses the end of the buffer: its bytes are read and the
    // position goes back when they are not known.
    const long length = static_cast<uint32_t>(QorSys::FilRead32(file));
    const long end = start + 4 + length;
    if (length > kMaxCachedRecord || end > std::min(mFileEnd, QorSys::filreadlimit(file))) {
      QorSys::filpos(file, start);
      return false;
    }
    mBytes.resize(static_cast<std::size_t>(length));
    QorSys::filrea(file, mBytes.data(), length);
    if (const Entry* known = Lookup(mBytes, Hash(mBytes))) {
      paint = known->paint;
      return true;
    }
    QorSys::filpos(file, start);
    missed = mBytes;
    return false;
  }

  // After the record whose bytes Find gave was read: keeps its paint when
  // reading the same bytes again would give the same paint and do nothing
  // else.
  void Remember(const jobstr* job, std::string&& bytes, uint16_t paint, bool unmapped) {
    if (bytes.empty() || unmapped || paint >= kTemporaryPaintBase || TemporaryPaints().IsActive())
      return;
    const paityp* record = paipoi(job, paint);
    if (!record || record->maskref != kNoSoftMask || record->par1 != 0 || record->par2 != 0) return;
    if (record->fla != kPaintFlat && record->fla != kPaintLinear && record->fla != kPaintCircular) {
      return;
    }
    const uint64_t hash = Hash(bytes);
    if (Lookup(bytes, hash)) return;
    if ((mCount + 1) * 2 > mSlots.size()) Grow();
    Entry entry{hash, mStore.size(), bytes.size(), paint};
    mStore.append(bytes);
    Place(entry);
    ++mCount;
  }

 private:
  static constexpr long kMaxCachedRecord = 4096;

  struct Entry {
    uint64_t hash = 0;
    std::size_t offset = 0;  // of the bytes in mStore
    std::size_t size = 0;    // 0: a free slot (empty records are never kept)
    uint16_t paint = 0;
  };

  // A hash of the bytes, eight at a time (the last eight may overlap the
  // ones before), mixed so that its low bits, which pick the slot, depend on
  // every byte.
  static uint64_t Hash(std::string_view bytes) {
    const std::size_t size = bytes.size();
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ size;
    const auto word = [&bytes](std::size_t at) {
      uint64_t value = 0;
      std::memcpy(&value, bytes.data() + at, 8);
      return value;
    };
    if (size >= 8) {
      for (std::size_t at = 0; at + 8 < size; at += 8) {
        hash = (hash ^ word(at)) * 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 31;
      }
      hash ^= word(size - 8);
    } else {
      for (std::size_t at = 0; at < size; ++at) {
        hash ^= uint64_t{static_cast<uint8_t>(bytes[at])} << (8 * at);
      }
    }
    hash = (hash ^ (hash >> 33)) * 0xFF51AFD7ED558CCDull;
    hash = (hash ^ (hash >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return hash ^ (hash >> 33);
  }

  const Entry* Lookup(std::string_view bytes, uint64_t hash) const {
    if (mSlots.empty()) return nullptr;
    const std::size_t mask = mSlots.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
      const Entry& entry = mSlots[i];
      if (entry.size == 0) return nullptr;
      if (entry.hash == hash && entry.size == bytes.size() &&
          std::memcmp(mStore.data() + entry.offset, bytes.data(), bytes.size()) == 0) {
        return &entry;
      }
    }
  }

  void Place(const Entry& entry) {
    const std::size_t mask = mSlots.size() - 1;
    std::size_t i = static_cast<std::size_t>(entry.hash) & mask;
    while (mSlots[i].size != 0) i = (i + 1) & mask;
    mSlots[i] = entry;
  }

  void Grow() {
    std::vector<Entry> old = std::exchange(mSlots, std::vector<Entry>(std::max<std::size_t>(
                                                       64, mSlots.size() * 2)));
    for (const Entry& entry : old) {
      if (entry.size != 0) Place(entry);
    }
  }

  long mFileEnd;
  std::string mBytes;
  std::string mStore;          // the bytes of the known records
  std::vector<Entry> mSlots;   // a power of two of them, at most half used
  std::size_t mCount = 0;
};

// The cache of the artwork being read, if any.
PaintRecordCache* gPaintRecords = nullptr;

class PaintRecordCacheScope {
 public:
  PaintRecordCacheScope(QorSys::fil* file, bool use) : mPrevious(gPaintRecords) {
    if (use) mCache.emplace(file);
    // A read nested in this one (a placed job file) has a cache of its own
    // or none.
    gPaintRecords = mCache ? &*mCache : nullptr;
  }
  ~PaintRecordCacheScope() { gPaintRecords = mPrevious; }
  PaintRecordCacheScope(const PaintRecordCacheScope&) = delete;
  PaintRecordCacheScope& operator=(const PaintRecordCacheScope&) = delete;

 private:
  PaintRecordCache* mPrevious;
  std::optional<PaintRecordCache> mCache;
};

uint16_t ReadPaint(jobstr* job, QorDB::List* list, QorSys::fil* file,
                   const std::shared_ptr<FontReplacementList>& fonts, const ReadOptions& options,
                   ReadReport* report) {
  // Records are framed by their length from version 18 on.
  PaintRecordCache* cache = getReadFileVersion() >= 18 ? gPaintRecords : nullptr;
  uint16_t paint = 0;
  std::string bytes;
  if (cache && cache->Find(file, paint, bytes)) return paint;
  bool unmapped = false;
  paint = paintRead(job, list, file, fonts, options, &unmapped);
  if (unmapped && report) report->unmappedPictures = true;
  if (cache) cache->Remember(job, std::move(bytes), paint, unmapped);
  return paint;
}

uint16_t Flat(jobstr* job, uint16_t paint) {
  return paintKind(job, paint) == kPaintKindEmpty ? paintAdjustFlag(job, paint, 0) : paint;
}

bool OutsideSquare(const QorDB::Object* object) {
  if (!object->hasBoundingBox()) return false;
  const QorSys::tn_rectangle<int> box = object->getBoundingBox();
  return box.top < -kSquare || box.left < -kSquare || box.bottom > kSquare || box.right > kSquare;
}

// The hive list of a text, read into a new group: the group, or null when
// it stayed empty. `ended` tells whether its list ended normally.
QorDB::Object* ReadHive(jobstr* job, QorSys::fil* file, std::shared_ptr<FontReplacementList> fonts,
                        TivaneCore::ObjectFileIDMap* map, const ReadOptions& options,
                        ReadReport* report, bool& ended, Detached& holder) {
  ended = true;
  if (getReadFileVersion() < 17) return nullptr;
  holder.reset(QorDB::gronew());
  auto* group = static_cast<QorDB::List*>(holder.get());
  ended = readListOfObjects(group, job, file, kRecordText, 1, fonts, map, options, report) == 0;
  if (!group->getHeader()) {
    holder.reset(nullptr);
    return nullptr;
  }
  return group;
}

// The text read with the contour group `hive` holds, the group itself in its
// place, or the font replacement list keeping it for the text, now owns the
// group: the holder lets it go.
void KeepHiveOfText(Detached& hive, const QorDB::Object* result,
                    const std::shared_ptr<FontReplacementList>& fonts) {
  const QorDB::Object* group = hive.get();
  if (!group || !result) return;
  const QorDB::Text* text = result->asText();
  if (result == group || (text && text->getPaths() == group) ||
      (fonts && fonts->HasContoursObject(result))) {
    hive.release();
  }
}

}  // namespace

// ---- Writing -------------------------------------------------------------------

void wriobj(const jobstr* job, QorSys::fil* file, QorDB::Object* object, int noPaint,
            int olderVersion, int targetVersion, TivaneCore::ObjectFileIDMap* map) {
  if (!object || object->hasProperties(QorDB::kPropDeleted, true)) return;
  const int older = olderVersion;
  const int target = targetVersion;
  if (object->hasProperties(QorDB::kPropList, true)) {
    QorDB::List* list = object->asList();
    if (object->hasProperties(QorDB::kPropTop, true)) {
      QorSys::FilWrite32(file, kRecordTop);
      wrilis(job, file, list, 0, older, target, map);
    } else if (object->hasProperties(QorDB::kPropTip, true)) {
      QorSys::FilWrite32(file, kRecordTip);
      wrilis(job, file, list, 0, older, target, map);
    } else if (object->hasProperties(QorDB::kPropGroup, true)) {
      QorSys::FilWrite32(file, kRecordGroup);
      WriteCreatorPart(job, file, object, older, target, map);
      wrilis(job, file, list, 0, older, target, map);
      if (!older || target > 19) paintWrite(job, file, object->getPaint(), nullptr);
    } else if (object->hasProperties(QorDB::kPropLayer, true)) {
      QorSys::FilWrite32(file, kRecordLayer);
      WriteLayer(job, file, object->asLayer(), older, older ? target : 20);
      wrilis(job, file, list, 0, older, target, map);
    } else {
      const bool overprint = object->hasProperties(QorDB::kPropOverprint, true);
      QorSys::FilWrite32(file, overprint ? kRecordOverprintCompound : kRecordCompound);
      paintWrite(job, file, object->getPaint(), object);
      WriteCreatorPart(job, file, object, older, target, map);
      wrilis(job, file, list, 1, older, target, map);
    }
  } else if (object->hasProperties(QorDB::kPropText, true)) {
    QorSys::FilWrite32(file, kRecordText);
    if (!older || target > 16) {
      wrilis(job, file, texhivecget(job, object, false), 1, older, target, map);
    }
    WriteText(job, file, object->asText(), WriterFonts());
  } else {
    int kind = kRecordPath;
    if (object->hasProperties(QorDB::kPropOpenPath, true)) {
      kind = kRecordOpenPath;
    } else if (object->hasProperties(QorDB::kPropOverprint, true)) {
      kind = kRecordOverprintPath;
    }
    QorSys::FilWrite32(file, kind);
    if (!noPaint) paintWrite(job, file, object->getPaint(), object);
    WriteCreatorPart(job, file, object, older, target, map);
    TivaneCore::WritePath(file, object->asPath(), bortop(job), borlef(job));
  }
  if (map) {
    map->AddObject(object);
    CheckAddStrokeParentInfo(object, *map);
  }
}

void wrilis(const jobstr* job, QorSys::fil* file, QorDB::List* list, int noPaint, int olderVersion,
            int targetVersion, TivaneCore::ObjectFileIDMap* map) {
  if (list) {
    QorDB::queryseq walk(list);
    while (QorDB::Object* object = walk.quenex()) {
      if (QorSys::Progress::isCanceled()) break;
      wriobj(job, file, object, noPaint, olderVersion, targetVersion, map);
    }
  }
  QorSys::FilWrite32(file, kRecordEnd);
}

void WriteTopLevelObjects(const jobstr* job, QorSys::fil* file, int olderVersion, int targetVersion,
                          bool includeHidden, TivaneCore::ObjectFileIDMap* map) {
  WriterFonts().Reset();  // a font's name goes with its first text of each file
  if (QorDB::SpatialTree* tree = jobGetSpahan(job)) {
    QorDB::queryseq walk(tree);
    while (QorDB::Object* object = walk.quenex()) {
      if (QorSys::Progress::isCanceled()) break;
      if (object->hasProperties(QorDB::kPropLayer, true)) {
        if (object->hasNamedProperties() && object->namedProperties().has("GuideLayer")) continue;
        if (!includeHidden && object->hasProperties(QorDB::kPropHidden, true)) continue;
      }
      wriobj(job, file, object, 0, olderVersion, targetVersion, map);
    }
  }
  QorSys::FilWrite32(file, kRecordEnd);
}

// ---- Reading -------------------------------------------------------------------

int reaobj(jobstr* job, QorDB::List* list, QorSys::fil* file, QorDB::Object** out, int listKind,
           unsigned short listPaint, std::shared_ptr<FontReplacementList> fonts,
           TivaneCore::ObjectFileIDMap* map, const ReadOptions& options, ReadReport* report) {
  const int version = getReadFileVersion();
  const bool inserting = InsertingRead(options);
  for (;;) {
    const int kind = QorSys::FilRead32(file);
    Detached made(map);
    switch (kind) {
      case kRecordEnd:
        return kRecordEnd;
      case kRecordPath:
      case kRecordOpenPath:
      case kRecordOverprintPath: {
        const bool inCompound = listKind == kRecordCompound || listKind == kRecordOverprintCompound;
        // Paths of a text's hive list are written without paint records
        // (stored files follow that layout): they take the list's paint.
        const bool inHive = listKind == kRecordText;
        uint16_t paint = listPaint;
        if (!(version >= 11 && inCompound) && !inHive) {
          paint = ReadPaint(job, list, file, fonts, options, report);
        }
        const CreatorRead creator = ReadCreatorPart(job, file, map);
        const int originV = job ? rulv(job) : 0;
        const int originH = job ? rulh(job) : 0;
        made.reset(TivaneCore::ReadPath(file, version, originV, originH));
        QorDB::Object* path = made.get();
        if (!path) return kRecordEnd;  // a failure without an error point
        path->setPaint(Flat(job, paint));
        AttachCreator(path, creator);
        RepairMiterLimit(job, made, report, map);
        path = made.get();
        if (kind == kRecordOpenPath) path->setProperties(QorDB::kPropOpenPath, true);
        if (kind == kRecordOverprintPath &&
            !(version < 20 && paintKind(job, paint) == kPaintKindPlaced)) {
          path->setProperties(QorDB::kPropOverprint, true);
        }
        if (inserting) path->setProperties(QorDB::kPropSelected | QorDB::kPropNewlyShown, true);
        break;
      }
      case kRecordText: {
        if (listKind == kRecordTop || listKind == kRecordTip) return kRecordText;
        Detached hive(map);
        bool ended = true;
        QorDB::Object* group = ReadHive(job, file, fonts, map, options, report, ended, hive);
        if (!ended) return kRecordText;
        made.reset(texfilrea(job, file, nullptr, group, fonts, options));
        KeepHiveOfText(hive, made.get(), fonts);
        if (!made.get()) {
          // A dropped text still takes its number.
          if (map) map->AddObject(nullptr);
          continue;
        }
        if (inserting)
          made.get()->setProperties(QorDB::kPropSelected | QorDB::kPropNewlyShown, true);
        break;
      }
      case kRecordCompound:
      case kRecordOverprintCompound: {
        made.reset(QorDB::comnew());
        auto* compound = static_cast<QorDB::List*>(made.get());
        uint16_t paint = 0;
        if (version >= 11) paint = ReadPaint(job, list, file, fonts, options, report);
        const CreatorRead creator = ReadCreatorPart(job, file, map);
        readListOfObjects(compound, job, file, kind, paint, fonts, map, options, report);
        if (version < 11) paint = QorDB::objpaiget(compound->getHeader());
        compound->setPaint(Flat(job, paint));
        AttachCreator(compound, creator);
        RepairMiterLimit(job, made, report, map);
        if (kind == kRecordOverprintCompound)
          made.get()->setProperties(QorDB::kPropOverprint, true);
        if (inserting) made.get()->setProperties(QorDB::kPropSelected, true);
        break;
      }
      case kRecordTop:
      case kRecordTip: {
        const uint32_t bit = kind == kRecordTop ? QorDB::kPropTop : QorDB::kPropTip;
        made.reset(kind == kRecordTop ? QorDB::topnew() : QorDB::tipnew());
        auto* sequence = static_cast<QorDB::List*>(made.get());
        readListOfObjects(sequence, job, file, kind, 0, fonts, map, options, report);
        sequence->setPaint(kSequencePaint);
        QorDB::ListScan texts(sequence, QorDB::kPropText, QorDB::kPropDeleted, 0);
        QorDB::ListScan paths(sequence, 0x80000008, QorDB::kPropDeleted, 0);
        const bool hasText = texts.next() != nullptr;
        const bool onePath = paths.next() != nullptr && paths.next() == nullptr;
        if (!hasText || !onePath) {
          sequence->setProperties(bit, false);
          sequence->setProperties(QorDB::kPropGroup, true);
        }
        if (inserting) sequence->setProperties(QorDB::kPropSelected, true);
        break;
      }
      case kRecordGroup: {
        made.reset(QorDB::gronew());
        auto* group = static_cast<QorDB::List*>(made.get());
        const CreatorRead creator = ReadCreatorPart(job, file, map);
        AttachCreator(group, creator);
        const bool ended =
            readListOfObjects(group, job, file, kRecordGroup, 0, fonts, map, options, report) == 0;
        RepairBarcodePaints(group);
        if (inserting) group->setProperties(QorDB::kPropSelected, true);
        if (version >= 20 && ended) {
          const uint16_t paint = ReadPaint(job, list, file, fonts, options, report);
          group->setPaint(paintKind(job, paint) == kPaintKindEmpty ? paint : kGroupPaint);
        }
        RepairMiterLimit(job, made, report, map);
        if (inserting) made.get()->setProperties(QorDB::kPropSelected, true);
        break;
      }
      case kRecordLayer:
      case kRecordOlderLayer: {
        QorDB::Layer* layer = readLayer(job, file, kind == kRecordLayer ? 1 : 0, version, options);
        QorDB::List* target = layer;
        if (!target) target = TivaneLib::JobFile::ListForCurrentObjects(job);
        if (target) {
          readListOfObjects(target, job, file, kind, 0, fonts, map, options, report);
        } else {
          // No list of the job to read into (a whole-file read refuses that
          // before it starts): the children are read into a list that is
          // dropped afterwards.
          Detached scratch(map, QorDB::gronew());
          readListOfObjects(static_cast<QorDB::List*>(scratch.get()), job, file, kind, 0, fonts,
                            map, options, report);
        }
        if (layer && layer->hasProperties(QorDB::kPropHidden | QorDB::kPropLocked, true)) {
          const uint32_t flags = QorDB::kPropHidden | QorDB::kPropLocked;
          layflaset(layer, layer->getProperties() & flags, true, false);
          if (kind == kRecordLayer && report && layer->hasProperties(QorDB::kPropHidden, true) &&
              !layer->hasProperties(QorDB::kPropNonPrinting, true)) {
            report->hiddenPrintingLayers = 1;
          }
        }
        *out = nullptr;
        if (map) map->AddObject(nullptr);
        return kind;
      }
      default:
        return kind;
    }
    *out = made.release();
    if (map) map->AddObject(*out);
    return kind;
  }
}

int readListOfObjects(QorDB::List* list, jobstr* job, QorSys::fil* file, int listKind,
                      unsigned short listPaint, std::shared_ptr<FontReplacementList> fonts,
                      TivaneCore::ObjectFileIDMap* map, const ReadOptions& options,
                      ReadReport* report) {
  DepthScope depth(file);
  if (depth.TooDeep()) return 1;  // without an error point
  const bool inSequence = listKind == kRecordTop || listKind == kRecordTip;
  QorDB::Path* sequencePath = nullptr;
  for (;;) {
    if (QorSys::Progress::isCanceled()) return 1;
    QorDB::Object* read = nullptr;
    const int kind =
        reaobj(job, list, file, &read, listKind, listPaint, fonts, map, options, report);
    Detached object(map, read);
    switch (kind) {
      case kRecordEnd:
        return 0;
      case kRecordLayer:
      case kRecordOlderLayer:
        object.release();
        continue;
      case kRecordText:
        if (inSequence) {
          Detached hive(map);
          bool ended = true;
          QorDB::Object* group = ReadHive(job, file, fonts, map, options, report, ended, hive);
          if (!ended) continue;
          object.reset(texfilrea(job, file, sequencePath, group, fonts, options));
          KeepHiveOfText(hive, object.get(), fonts);
          if (map) map->AddObject(object.get());
          if (!object.get()) continue;
          if (InsertingRead(options)) {
            object.get()->setProperties(QorDB::kPropSelected | QorDB::kPropNewlyShown, true);
          }
        }
        break;
      case kRecordPath:
      case kRecordOpenPath:
      case kRecordOverprintPath:
        if (listKind == kRecordTop || (listKind == kRecordTip && kind != kRecordOpenPath)) {
          sequencePath = object.get() ? object.get()->asPath() : nullptr;
        }
        break;
      case kRecordCompound:
      case kRecordOverprintCompound:
      case kRecordTop:
      case kRecordTip:
      case kRecordGroup:
        break;
      default:
        // The rest of the list cannot be read. With a report the caller
        // names the file and the damage; without one it is said here.
        if (report) {
          if (report->damage == ArtworkDamage::kNone) {
            report->damage = ArtworkDamage::kUnknownKind;
            report->unknownKind = kind;
          }
        } else {
          QorGen::message(QorGen::kSeverityError, QorGen::kVolatilityVolatile, 103);
        }
        return 1;
    }
    QorDB::Object* o = object.get();
    if (!o) continue;
    if (OutsideSquare(o)) {
      // Left out as the format asks, but counted: the open reports them.
      if (report) ++report->objectsOutside;
      continue;  // freed by the guard
    }
    if (list->hasProperties(QorDB::kPropCompound, true) &&
        !o->hasProperties(QorDB::kPropPath, true)) {
      if (report) report->compoundsToFix = 1;
    }
    // Only layers sit at the top of the tree; anything else there is freed.
    if (list->hasProperties(QorDB::kPropRoot, true) && !o->isLayer()) continue;
    QorDB::objins(list, object.release());
    if (report) ++report->objectsRead;
  }
}

std::string DescribeArtworkDamage(const ReadReport& report) {
  switch (report.damage) {
    case ArtworkDamage::kNone:
      return {};
    case ArtworkDamage::kMissing:
      return "the artwork block is missing";
    case ArtworkDamage::kCutShort:
      return "the list of objects ends before its block does";
    case ArtworkDamage::kUnknownKind:
      return "an object record of unknown kind " + std::to_string(report.unknownKind) +
             " ends a list of objects";
  }
  return {};
}

// ---- Block 4 -------------------------------------------------------------------

namespace TivaneLib::JobFile {

QorDB::List* ListForCurrentObjects(jobstr* job) {
  QorDB::SpatialTree* tree = job ? jobGetSpahan(job) : nullptr;
  if (!tree) return nullptr;
  // A list of this job's artwork below its root: the root takes layers only,
  // and the installed list stack may be another job's.
  const auto inJob = [tree](QorDB::List* list) {
    if (!list || list == tree) return false;
    for (const QorDB::Object* up = list->getParent(); up; up = up->getParent()) {
      if (up == tree) return true;
    }
    return false;
  };
  if (QorDB::List* current = QorDB::liscur(); inJob(current)) return current;
  if (QorDB::List* layer = laycur(job); inJob(layer)) return layer;
  return nullptr;
}

bool WriteObjectsBlock(const BlockWriteContext& context) {
  const int target = context.olderVersion ? context.version : 20;
  const OpenSavePart part(LastOpenSaveTimes().saveObjects);
  WriteTopLevelObjects(context.job, context.file, context.olderVersion ? 1 : 0, target,
                       context.options.includeHidden != 0, context.map);
  return true;
}

void ReadOlderObjectRecords(jobstr* job, QorSys::fil* file, const ReadOptions& options,
                            BlockReadState& state, long blockEnd) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return;
  if (!state.map) state.map = std::make_unique<TivaneCore::ObjectFileIDMap>();
  // Files before version 10 have no layers: their objects go into a layer
  // made for them on a plain open, and into the current list of an inserting
  // read. Later files hold layer records at the top, which place themselves.
  QorDB::List* target = tree;
  if (getReadFileVersion() < 10) {
    if (options.IsPlainOpen()) {
      const std::string name = TivaneCore::GetLocalizedUTF8String("LAYER DEFAULT");
      target = laynew(job, name.c_str(), 0, nullptr);
    } else {
      target = ListForCurrentObjects(job);
    }
    if (!target) return;
  }
  if (!state.fonts) state.fonts = std::make_shared<FontReplacementList>(job->fontCache);
  state.artworkRead = true;
  {
    const OpenSavePart part(LastOpenSaveTimes().openObjects);
    const PaintRecordCacheScope paints(file, options.IsPlainOpen());
    readListOfObjects(target, job, file, 0, 0, state.fonts, state.map.get(), options,
                      &state.report);
  }
  // Bytes left in the block after the closing record: the list ended early
  // (a damaged record read as its end), and the objects after it are lost.
  if (blockEnd >= 0 && state.report.damage == ArtworkDamage::kNone &&
      !QorSys::Progress::isCanceled() && QorSys::filpos(file) < blockEnd) {
    state.report.damage = ArtworkDamage::kCutShort;
  }
  if (state.report.compoundsToFix) {
    FixCompoundsVisitor visitor;
    QorDB::AcceptVisitor(visitor, tree);
  }
  if (state.report.hiddenPrintingLayers) {
    ShowJobFileMessage(2, 1, "Job file", file->GetPathAsUtf8(),
                       JobFileText("HIDDEN PRINTING LAYERS", "it has hidden layers that print"));
  }
}

void ReadObjectsBlock(BlockReadContext& context) {
  // The block's read limit bounds the records; its end tells a list that
  // ended early.
  ReadOlderObjectRecords(context.job, context.file, context.options, context.state,
                         context.blockEnd);
}

}  // namespace TivaneLib::JobFile
