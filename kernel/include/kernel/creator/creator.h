// Creators of this system: the base over the object database's creator, the
// creator ids, the creator record of object records in the job file with its
// per-file creator table, and the free functions that dispatch parameter
// updates and clipboard copies to an object's creator.
#pragma once

#include <kernel/kernel_export.h>

#include <objectdb/creator.h>
#include <objectdb/visitor.h>

#include <cstdint>
#include <set>

class jobstr;
class cliboatyp;

namespace QorDB {
class Object;
class Text;
}  // namespace QorDB
namespace QorSys {
class fil;
}
namespace TivaneCore {
class ObjectFileIDMap;
}

// Creator ids and the masks callers test them with.
inline constexpr uint32_t kCreatorMaskExact = 0xFFFFFFFF;
inline constexpr uint32_t kCreatorMaskSubModule = 0xFFFFFF00;
inline constexpr uint32_t kCreatorMaskModule = 0xFFFF0000;
inline constexpr uint32_t kCreatorBox = 0x1010100;
inline constexpr uint32_t kCreatorRoundBox = 0x1010200;
inline constexpr uint32_t kCreatorEllipse = 0x1010300;
inline constexpr uint32_t kCreatorPolygon = 0x1010400;
inline constexpr uint32_t kCreatorStar = 0x1010500;
inline constexpr uint32_t kCreatorSpiral = 0x1010600;
inline constexpr uint32_t kCreatorText = 0x1020000;
inline constexpr uint32_t kCreatorTextOutline = 0x1020100;
inline constexpr uint32_t kCreatorBarcodeModule = 0x1030000;
inline constexpr uint32_t kCreatorFill = 0x1040100;
inline constexpr uint32_t kCreatorTabular = 0x1040200;
inline constexpr uint32_t kCreatorNested = 0x1040300;
inline constexpr uint32_t kCreatorClippingPath = 0x1040600;
inline constexpr uint32_t kCreatorStroke = 0x1050100;
inline constexpr uint32_t kCreatorDash = 0x1050200;
inline constexpr uint32_t kCreatorRegmark = 0x1060100;
inline constexpr uint32_t kCreatorArrow = 0x1070100;
inline constexpr uint32_t kCreatorPosition = 0x1080000;
inline constexpr uint32_t kCreatorStationNumbers = 0x10A0100;
inline constexpr uint32_t kCreatorSlice = 0x10B0100;
inline constexpr uint32_t kCreatorPaimapGroup = 0x10C0100;
inline constexpr uint32_t kCreatorCadLine = 0x10D0100;
inline constexpr uint32_t kCreatorStaggeredCut = 0x10D0200;
inline constexpr uint32_t kCreatorBarcodeModule2 = 0x10E0000;
inline constexpr uint32_t kCreatorThinPart = 0x10F0000;
inline constexpr uint32_t kCreatorThinPartSuggestedFix = 0x10F0100;
inline constexpr uint32_t kCreatorThinPartFix = 0x10F0200;
inline constexpr uint32_t kCreatorThinPartFixes = 0x10F0300;

// What a creator body reader or writer is handed.
struct creiotyp {
  TivaneCore::ObjectFileIDMap* map = nullptr;  // numbers of the file's objects
  long end = 0;                                // end of the body (reading)
  QorDB::Object* object = nullptr;             // the object written (writing)
};

class KERNEL_API Creator : public QorDB::ObjectCreator {
 public:
  explicit Creator(jobstr* job);
  Creator(jobstr* job, uint32_t id);
  Creator(const Creator& other);
  Creator& operator=(const Creator& other);
  ~Creator() override;

  void Delete() override;
  // A plain creator with the same id and links, same job, file index 0.
  Creator* Clone() const override;
  // Writes and reads the creator's own data (none here).
  virtual void WriteToFile(QorSys::fil* file, creiotyp& context);
  virtual void ReadFromFile(QorSys::fil* file, creiotyp& context);
  // The creator for the destination of a clipboard copy: itself here.
  virtual Creator* Copy(cliboatyp* context);
  virtual void GetSize(int& v, int& h) const;
  // The new object after a parameter changed, null when nothing changes.
  virtual QorDB::Object* ParameterUpdate(QorDB::Object* object, int parameter, bool keepLinks);
  virtual int FindParameter(QorDB::Object* object, int parameter) const;
  virtual int GetParameters(QorDB::Object* object, std::set<int>& parameters);
  virtual bool UnlinkAllParameters(QorDB::Object* object);
  virtual int GetBoxForPicture(int picture) const;
  virtual void SetModified();
  virtual bool IsProtectedObject() const;

  jobstr* GetJob() const { return mJob; }
  void SetJob(jobstr* job) { mJob = job; }
  int GetFileIndex() const { return mFileIndex; }
  void SetFileIndex(int index) { mFileIndex = index; }

 private:
  jobstr* mJob = nullptr;
  int mFileIndex = 0;
};

// The per-file creator table of one job-file read or write.
KERNEL_API void crefilini();
KERNEL_API void crefilexi();
// The creator record of an object record.
KERNEL_API void WriteCreator(const jobstr* job, QorSys::fil* file, QorDB::Object* object,
                             TivaneCore::ObjectFileIDMap* map);
KERNEL_API Creator* ReadCreator(const jobstr* job, QorSys::fil* file,
                                TivaneCore::ObjectFileIDMap* map, int* v, int* h, double* a,
                                double* b, double* c, double* d);
// Fixed-point doubles of creator records and bodies.
KERNEL_API void WriteFixedDouble(QorSys::fil* file, double value);
KERNEL_API double ReadFixedDouble(QorSys::fil* file);

KERNEL_API QorDB::Object* crepar(QorDB::Object* object, int parameter, bool keepLinks);
KERNEL_API bool creparfin(QorDB::Object* object, int parameter);
KERNEL_API Creator* cretocre(QorDB::ObjectCreator* creator, cliboatyp* context);
// The creators of an object copied into another job: `copy` (and each of its
// members, which stand for the members of `source` not hidden by an
// undoable deletion) gets a copy for the destination of the source's valid
// creator (none stays none), with the source's creator transformation moved
// by (dv, dh). With `clippingPath`, a copied clipping-path mark first takes
// the mark away from the destination's marked objects.
KERNEL_API void CopyObjectCreatorsToJob(jobstr* destination, const QorDB::Object* source,
                                        QorDB::Object* copy, cliboatyp* context, int dv, int dh,
                                        bool clippingPath);
// The same for `copy` alone, not its members.
KERNEL_API void CopyObjectCreatorToJob(jobstr* destination, const QorDB::Object* source,
                                       QorDB::Object* copy, cliboatyp* context, int dv, int dh,
                                       bool clippingPath);
KERNEL_API QorDB::Object* crerepgro(jobstr* job, uint32_t id, uint32_t mask,
                                    const uint32_t* alternative);
KERNEL_API void replaceparent(jobstr* job, QorDB::Object* old, QorDB::Object* replacement, int kind,
                              int value);
KERNEL_API bool isPaimapGroup(const QorDB::Object* object);
KERNEL_API bool isBarcode(const QorDB::Object* object);

// Base of the system's object walkers.
class KERNEL_API TNObjectVisitor : public QorDB::ObjectVisitor {
 public:
  TNObjectVisitor();
  TNObjectVisitor(uint32_t objMask, uint32_t objWanted, uint32_t groupMask, uint32_t groupWanted);
  TNObjectVisitor(const TNObjectVisitor&) = default;
  // Null for a text hidden by an undoable deletion, else its outlines.
  QorDB::Object* VectorizeText(QorDB::Text* text) override;
};

// Counts the paths of an object tree: the members of compounds one by one
// (or a compound as one path), texts by their outlines, and with expand
// patterns a path filled with a pattern as the pattern's paths times the
// cells of the path's box (integer division by the pattern's steps; a step
// of 0 counts one cell).
class KERNEL_API VisitorPathCounter : public TNObjectVisitor {
 public:
  explicit VisitorPathCounter(jobstr* job);
  VisitorPathCounter(jobstr* job, uint32_t objMask, uint32_t objWanted, bool intoCompounds);
  VisitorPathCounter(const VisitorPathCounter&) = default;

  bool VisitCompound(QorDB::Sequence* compound) override;
  bool VisitPath(QorDB::Path* path) override;
  QorDB::Object* VectorizeText(QorDB::Text* text) override;

  int32_t GetCount() const { return mCount; }
  void SetExpandPatterns(bool expand) { mExpandPatterns = expand; }

 private:
  jobstr* mJob = nullptr;
  int32_t mCount = 0;
  bool mIntoCompounds = true;
  bool mExpandPatterns = false;
};

namespace TivaneLib {

// Moves texts out of compounds into the compound's parent, right after the
// compound.
class KERNEL_API FixCompoundsVisitor : public QorDB::ObjectVisitor {
 public:
  FixCompoundsVisitor();
  bool VisitText(QorDB::Text* text) override;
};
// The same move for one text; true when it moved.
KERNEL_API bool MoveTextOutOfCompound(QorDB::Text* text);

}  // namespace TivaneLib
