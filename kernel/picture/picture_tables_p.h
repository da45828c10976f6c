// The five per-job picture tables and the per-kind branches that the
// picture queries dispatch to.
#pragma once

#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_record.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct pixenv;
struct PictureRipArguments;
namespace Xml {
class Element;
}

// One table: owned records of one kind in order of creation; a record's index
// never changes while the job is open.
struct PictureList {
  std::vector<std::unique_ptr<picturetyp>> records;

  // The index of the records by file path (see FindPictureRecordByRef): for
  // each path the indices of the records that had it when indexed, in
  // ascending order; the records before `indexedCount` are indexed, and
  // `indexedPaths` holds the path each of them was indexed under.
  mutable std::unordered_map<std::string, std::vector<int>> indexByPath;
  mutable std::vector<std::string> indexedPaths;
  mutable size_t indexedCount = 0;
};

// The last record of the table whose file is `ref` (the highest index), or
// -1. Looks through the table's index by path, first bringing it up to date
// with the records added since the last lookup, so placing n files costs n
// lookups rather than n^2 comparisons. A record whose reference changes
// after it was added is indexed again with NotePictureRefChanged; records
// leave a table only from its end, through RemoveLastPictureRecord.
int FindPictureRecordByRef(const PictureList& table, const QorSys::filref& ref);
void NotePictureRefChanged(const PictureList& table, int index);
void RemoveLastPictureRecord(PictureList& table);

// The job's table of a kind (null before the kind's job-event handler made
// it).
PictureList* PictureTableOf(const jobstr* job, PictureKind kind);

// Adds a record to the job's table of the kind: its picture number, or -1
// when the job has no such table or the table is full (a table never grows
// past its number range).
int AddPictureRecord(jobstr* job, PictureKind kind, std::unique_ptr<picturetyp> record);

// Registers the job-event handler that creates the kind's table on job
// events 0 and 26, frees it on 3 and makes it afresh on 28.
void RegisterPictureTable(PictureKind kind);

// The record of a number, or null for the unknown number and for an index
// outside its table (numbers come from files).
picturetyp* picGetRecord(jobstr* job, int picture);
const picturetyp* picGetRecord(const jobstr* job, int picture);

// What a kind answers for one of its records (by index in its table). The
// base answers the neutral values that a kind without its own code gives.
class PictureBranches {
 public:
  virtual ~PictureBranches() = default;

  virtual void Size(const jobstr* job, int index, double scale, int* height, int* width) const;
  // Page box `box`; -1, -1 when absent. The base: kinds that keep page boxes
  // answer kind 0 with the plain size and others as absent; kinds without
  // page boxes ignore the box.
  virtual void BoxSize(const jobstr* job, int index, int box, double scale, int* height,
                       int* width) const;
  // Top, bottom, left, right.
  virtual void Box(const jobstr* job, int index, double scale, int* top, int* bottom, int* left,
                   int* right) const;
  virtual void PageBox(const jobstr* job, int index, int box, double scale, int* top, int* bottom,
                       int* left, int* right) const;
  virtual void Origin(const jobstr* job, int index, int* v, int* h) const;
  virtual void Resolution(const jobstr* job, int index, int* numerator, int* denominator) const;
  virtual int SeparationUse(const jobstr* job, int index, int separation) const;
  virtual bool HasSeparatedPreview(const jobstr* job, int index) const;
  virtual const NestedParameters* GetNestedParameters(const jobstr* job, int index) const;
  virtual const Xml::Element* GetJobTicket(const jobstr* job, int index) const;
  virtual int RotationType(const jobstr* job, int index) const;
  virtual int ColorKind(const jobstr* job, int index) const;
  virtual int Compression(const jobstr* job, int index) const;
  virtual int Creator(const jobstr* job, int index) const;
  virtual int CurrentBox(const jobstr* job, int index) const;
  // Takes the preview; the base frees it.
  virtual void PreviewSet(jobstr* job, int index, QorSys::drapix* preview) const;
  virtual bool SetSizeIfNotFound(jobstr* job, int index, int height, int width) const;
  virtual void UseSet(jobstr* job, int index) const;
  virtual void Refetch(jobstr* job, int index) const;
  // Drawing set-up; the base sets up an empty environment.
  virtual void PixelsInit(jobstr* job, int index, pixenv* environment, int x0, int y0, double k1,
                          double k2, double k3, double k4, double k5, int ox, int oy) const;
  virtual void PixelsSeparation(jobstr* job, int index, pixenv* environment, int separation, int x0,
                                int y0, double k1, double k2, double k3, double k4, double k5,
                                int ox, int oy) const;
  // The coverage plane beside the separation preview set up in `ink`, when
  // that preview has one; the base answers false.
  virtual bool PixelsSeparationCoverage(jobstr* job, int index, int separation, const pixenv* ink,
                                        pixenv* coverage) const;
  virtual int Rip(jobstr* job, int index) const;
  virtual int RipMemory(jobstr* job, int index) const;
  // The rips with their arguments; the base answers what the kind's `Rip`
  // and `RipMemory` answer without them.
  virtual int RipPicture(jobstr* job, int index, const PictureRipArguments& rip) const;
  virtual int RipPictureInMemory(jobstr* job, int index, const PictureRipArguments& rip) const;
  // Marks the kind's records invalid.
  virtual void Invalidate(jobstr* job) const;

 protected:
  explicit PictureBranches(bool usesPageBoxes) : mUsesPageBoxes(usesPageBoxes) {}

 private:
  bool mUsesPageBoxes;
};

// The branches of a kind. Each kind registers its own with
// `SetPictureBranches`, which returns the ones it replaced; a kind that has
// none registered answers as the base does.
const PictureBranches& PictureBranchesOf(PictureKind kind);
const PictureBranches* SetPictureBranches(PictureKind kind, const PictureBranches* branches);

// Sets up an environment that draws nothing.
void SetUpEmptyEnvironment(pixenv* environment, jobstr* job);
