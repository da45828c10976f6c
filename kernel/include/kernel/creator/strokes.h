// Strokes and dashes as objects: a stroke is the filled outline of a path's
// stroke, placed in the artwork, whose creator remembers the path it was made
// from (its generator) and the stroke settings, so that it can be rebuilt
// when the path is replaced, transformed, copied or read back.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/kernel_export.h>

#include <objectdb/objectdb_fwd.h>

#include <cmath>
#include <cstdint>

// The stroke settings the host sets before it strokes (left and right width,
// join 0-4, cap 0-2, miter limit).
extern KERNEL_API int strwidl;
extern KERNEL_API int strwidr;
extern KERNEL_API int strcorner;
extern KERNEL_API int strcaps;
extern KERNEL_API float strmitratio;

namespace QorSys {
class fil;
}

// The dash trace: with a level above 5 the cutter writes to the open file
// `debf` (when set) each point by which the last dash of a closed path runs
// on into the first one through the path's start. Level 0, no file, at start.
extern KERNEL_API int sprdeb;
extern KERNEL_API QorSys::fil* debf;

// A dash pattern: element 0 the phase, 1 to 9 the lengths (drawn, skipped,
// drawn ...), ended by the first unset element; element 10 is always unset.
inline constexpr int kDashPatternSize = 11;
inline constexpr double kDashUnset = HUGE_VAL;
inline bool DashIsSet(double value) { return value != kDashUnset && !std::isnan(value); }

// Object mark of strokes made by the stroke generators.
inline constexpr uint32_t kPropGeneratedStroke = 0x1000000;

class KERNEL_API crestroke : public Creator {
 public:
  explicit crestroke(jobstr* job);
  // Copies the job and the settings but not the generator; file index 0.
  crestroke(const crestroke& other);
  crestroke& operator=(const crestroke&) = delete;
  ~crestroke() override;

  void Delete() override;
  Creator* Clone() const override;
  void updateCreatorAfterTransformation(QorDB::Object* object, int v1, int h1, int v2, int h2,
                                        double a, double b, double c, double d,
                                        bool scaleStrokes) override;
  void OnObjectRemove(QorDB::Object* object) override;
  void WriteToFile(QorSys::fil* file, creiotyp& context) override;
  void ReadFromFile(QorSys::fil* file, creiotyp& context) override;
  Creator* Copy(cliboatyp* context) override;
  virtual bool HasSameSettings(const crestroke& other) const;

  // Sets the generator, taking a reference on it (a held one is released).
  void SetGenerator(QorDB::Object* generator);
  QorDB::Object* GetGenerator() const { return mGenerator; }
  void SetSettings(int left, int right, int join, int cap, double miterLimit);
  int GetLeftWidth() const { return mLeft; }
  int GetRightWidth() const { return mRight; }
  int GetJoin() const { return mJoin; }
  int GetCap() const { return mCap; }
  double GetMiterLimit() const { return mMiterLimit; }
  // The pattern (all unset for a plain stroke).
  virtual void GetPattern(double pattern[kDashPatternSize]) const;

 protected:
  // A new creator of the same class and settings (no generator).
  virtual crestroke* MakeCopy() const;
  // Multiplies the pattern by the factor (dashes only).
  virtual void ScalePattern(double) {}

 private:
  QorDB::Object* mGenerator = nullptr;
  int mLeft = 0;
  int mRight = 0;
  int mJoin = 0;
  int mCap = 0;
  double mMiterLimit = 0.0;
};

class KERNEL_API credas : public crestroke {
 public:
  explicit credas(jobstr* job);
  credas(const credas& other);
  Creator* Clone() const override;
  void WriteToFile(QorSys::fil* file, creiotyp& context) override;
  void ReadFromFile(QorSys::fil* file, creiotyp& context) override;
  Creator* Copy(cliboatyp* context) override;
  bool HasSameSettings(const crestroke& other) const override;
  void GetPattern(double pattern[kDashPatternSize]) const override;
  // Copies the elements up to the first unset one; the rest become unset.
  void SetPattern(const double* pattern);

 protected:
  crestroke* MakeCopy() const override;
  void ScalePattern(double factor) override;

 private:
  double mPattern[kDashPatternSize];
};

// The stroke creator (plain or dashed) of an object, or null.
KERNEL_API crestroke* GetStrokeCreator(const QorDB::Object* object);
// A copy of a stroke that shares its creator with the stroke (as object
// copies do) gets a creator of its own with the same settings and generator:
// when the copy's generator is relinked, the stroke keeps its own (for an
// undo that brings it back). Nothing for objects without a valid stroke
// creator.
KERNEL_API void SeparateStrokeCreator(QorDB::Object* copy);

// Strokes below `root` (deleted ones too) whose generator is `from` take `to`
// as their generator instead: a list that gives its place to its only
// member hands its strokes over. The number of strokes relinked.
KERNEL_API int RelinkStrokeGenerators(QorDB::List* root, const QorDB::Object* from,
                                      QorDB::Object* to);

// Cuts the path into dashes (open paths, appended to `result`); 0 when the
// pattern has no lengths, a negative length or a total length of 0; -1 when
// it would cut the path into more than 250000 dashes (nothing is appended).
KERNEL_API int SplitDashes(const QorDB::Object* path, const double* pattern, QorDB::List* result);

// The stroke of one path (or of the paths of a group): the outline, painted
// like the source, with a new stroke creator (a dash creator when the
// pattern has a length) holding the source as generator; null when there is
// no outline. A negative orientation takes the turn of the source.
KERNEL_API QorDB::Sequence* MakeStroke(jobstr* job, QorDB::Object* source, int left, int right,
                                       double miterLimit, int join, int cap, const double* pattern,
                                       int orientation);

// The stroke generators: stroke (or dash) the selected paths of a job.
class KERNEL_API Stroker {
 public:
  Stroker(int left, int right, int miterLimit, int join, int cap);
  virtual ~Stroker();
  void StrokeObjects(jobstr* job);

 protected:
  virtual void HandleNewlyCreatedStroke(jobstr* job, QorDB::Object* source, QorDB::Object* stroke);
  virtual int OrientationOf(const QorDB::Object* member, const QorDB::Object* group) const;
  double mPattern[kDashPatternSize];
  int mLeft;
  int mRight;
  int mMiterLimit;
  int mJoin;
  int mCap;
};

class KERNEL_API Dasher : public Stroker {
 public:
  Dasher(int left, int right, int miterLimit, int join, int cap, const double* pattern);

 protected:
  void HandleNewlyCreatedStroke(jobstr* job, QorDB::Object* source, QorDB::Object* stroke) override;
  int OrientationOf(const QorDB::Object* member, const QorDB::Object* group) const override;
};

// The widths of a stroke whose total becomes `width`, in the old proportion
// (a stroke without width gets half on each side).
KERNEL_API void ScaleStrokeWidths(int left, int right, int width, int& newLeft, int& newRight);
// Changes the strokes of the selection: with a width (not -1) each keeps its
// kind and settings with widths of that total; with -1 the stroke settings
// and, when `dashed`, the pattern are used.
KERNEL_API void modifyStroke(jobstr* job, int width, bool dashed, const double* pattern);
// One dashed (or plain) stroke of a path for a caller, half the width on
// each side; null when there is none.
KERNEL_API QorDB::Sequence* dashstroke(jobstr* job, QorDB::Object* path, int width,
                                       double miterLimit, int join, int cap,
                                       const double* pattern, bool flag);
// Rebuilds a stroke whose miter limit cannot be output with limit 1; 1 when
// nothing was done, 0 when *stroke was replaced.
KERNEL_API int redrawStroke(jobstr* job, QorDB::Object** stroke);
// Follows the replacements the job's spatial tree holds: strokes are
// dropped, relinked or rebuilt; true when some stroke kept or received a
// generator.
KERNEL_API bool replaceparents(jobstr* job);
// Before a save: a stroke whose generator is gone from the artwork (hidden
// by a deletion, itself or a list holding it) with nothing left to follow
// loses its creator at the current undo level, as replaceparents drops the
// stroke of a generator deleted without replacement. The file cannot keep
// the link (the generator is not written), so the job keeps no more than
// its file does. Returns how many strokes lost their creator.
KERNEL_API int dropStrokesOfHiddenGenerators(jobstr* job);
// What replaceparents does with one stroke: 0 drop, 1 keep, 2 relink,
// 3 rebuild (the decision table). `strokeKind` is -2 when the stroke is
// no replacement; the generator kind -1 when nothing is known;
// `hasReplacement` whether the generator has a replacement;
// `strokeSelected` whether the edit took the stroke along (replaceparents
// passes it for a stroke left selected and for one the edit made).
enum class StrokeParentAction { kDrop, kKeep, kRelink, kRebuild };
KERNEL_API StrokeParentAction DecideStrokeParent(bool strokeIsReplacement, int strokeKind,
                                                 bool hasReplacement, int generatorKind,
                                                 bool generatorDeleted, bool strokeSelected);

namespace TivaneLib {
// Whether the object's stroke creator has a generator that carries a CAD
// line creator.
KERNEL_API bool IsCADStroke(const QorDB::Object* object);
}  // namespace TivaneLib
