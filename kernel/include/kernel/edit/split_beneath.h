// Splitting one object of a job (the target) by the artwork beneath it: a
// copy of the target is cut into the region over the topmost object below
// it, then the region over the next one, and so on down; each region is
// handed with the paint beneath it to `output_part`, which a derived class
// implements. What lies over nothing is handed over last with paint 0.
#pragma once

#include <kernel/kernel_export.h>

#include <objectdb/objectdb_fwd.h>
#include <syslib/geometry.h>

#include <vector>

class jobstr;

class KERNEL_API transiotyp {
 public:
  // The objects beneath are taken in rounds of this many, from the top down.
  static constexpr int kRound = 50;

  // Collects copies of the objects of `job` that overlap the box of `bounds`
  // (the target's own box when null): those below `target` (painting on
  // `separation`, or anything visible when it is negative) and, with a
  // separation, those above it that paint on it; then numbers the ones
  // below, 1 from the bottom.
  transiotyp(jobstr* job, QorDB::Object* bounds, QorDB::Object* target, int separation);
  virtual ~transiotyp();
  transiotyp(const transiotyp&) = delete;
  transiotyp& operator=(const transiotyp&) = delete;

  // Fills the trees of the objects below and above the target that overlap
  // `rect` (edges touching count).
  void transjobdup(jobstr* job, QorDB::Object* target, const QorSys::tn_rectangle<int>& rect);
  // Marks and numbers the objects below, 1 from the bottom, and finds out
  // whether all of them are white on the separation.
  void transseqcalc(jobstr* job);
  // Appends a piece of the target still to hand over (owned from now on).
  void add_transobj(QorDB::Object* piece);
  // Deletes piece `index`, keeping the order of the rest.
  virtual void delete_transobj(int index);
  // Splits a copy of `target` by the objects below and hands the regions to
  // `output_part`, the rest last with paint 0.
  virtual void output(jobstr* job, QorDB::Object* target);
  // One region (owned by the caller, valid during the call) over paint
  // `paint` (0: nothing beneath), cut from piece `index`. Does nothing here.
  virtual void output_part(jobstr* job, QorDB::Object* region, int paint, int index);

  QorDB::SpatialTree* Above() const { return above; }
  QorDB::SpatialTree* Below() const { return below; }
  bool AllWhite() const { return allWhite != 0; }
  int EndNumber() const { return endNumber; }

 protected:
  QorDB::SpatialTree* above = nullptr;
  QorDB::SpatialTree* below = nullptr;
  std::vector<QorDB::Object*> pieces;
  std::vector<QorDB::Object*> candidates;
  int allWhite = 0;
  int endNumber = 1;
  int separation = -1;
  std::vector<int> candidateNumbers;

 private:
  void FreeAll();
};
