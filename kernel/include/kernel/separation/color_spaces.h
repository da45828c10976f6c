// Output colour spaces of a job: which separations a painted object writes
// into when the job goes out as PDF or PostScript, and whether it overprints.
//
// Separation lists are vectors of slots (0..63, the job's separation table),
// in the caller's order. Colour values are the 64 16-bit values of a colour,
// indexed by slot: 0..25600 is 0 % to 100 %, 0xFF00 not painted.
//
// The classes:
//   ColorSpace    the abstract base (job, overprint, masking);
//   CsMasked      abstract: adds the set operations and the splitting into
//                 parts of a bounded number of separations;
//   CsDeviceGray  one separation;
//   CsDeviceN     a set of separations with the completion of the process
//                 separations (cyan, magenta, yellow, black).
// A colour space keeps a pointer to its job, which must outlive it, and reads
// the job's separation table whenever asked; only the display order (the sort
// table) and the process slots are taken once.
//
// The operations that would write PDF or PostScript belong to the output
// writers, which lie outside the kernel: here they write nothing and answer
// null, false or an empty text.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class jobstr;
class seppdftyp;

namespace QorPDF {
// The PDF writer's array, output handle and content filter; only named here.
class pdfarr;
class pdfouthan;
class pdfoutfilter;
}  // namespace QorPDF

namespace TivaneLib {

// The list has exactly one entry (the job is not consulted).
KERNEL_API bool IsSingleSeparation(const jobstr& job, const std::vector<int>& list);
// The list has exactly four entries, each a process slot (repeats allowed).
KERNEL_API bool IsCmyk(const jobstr& job, const std::vector<int>& list);
// Exactly four entries of the list are process slots; others may be present.
KERNEL_API bool HasAllCmykComponents(const jobstr& job, const std::vector<int>& list);
// Some entry is not a process slot.
KERNEL_API bool HasSpotColors(const jobstr& job, const std::vector<int>& list);
// The slots of cyan, magenta, yellow and black among the enabled
// separations; throws std::logic_error "#CMYK should be 4" unless all four
// are found.
KERNEL_API const std::vector<int> GetSortedCmyk(const jobstr& job);
// The entries of `a` that do not occur in `b`, in a's order, repeats of `a`
// kept.
KERNEL_API const std::vector<int> SubstractSeparationLists(const std::vector<int>& a,
                                                           const std::vector<int>& b);

}  // namespace TivaneLib

class CsMasked;

// The abstract output colour space.
class KERNEL_API ColorSpace {
 public:
  static constexpr int kClassID = 0x42617365;  // "Base"

  // Overprint is set.
  ColorSpace(const jobstr* job, bool masking);
  ColorSpace(const ColorSpace&) = default;
  ColorSpace& operator=(const ColorSpace&) = default;

  // The 33 virtual operations keep the order in which the writers know them.
  virtual ~ColorSpace();
  virtual int GetClassID() const;
  virtual void psWriteColorSpace();
  virtual void psWriteSeps(const uint16_t* values);
  virtual std::string pdfGetName(int index) const;
  virtual QorPDF::pdfarr* pdfGetSepsArray(const uint16_t* values) = 0;
  virtual int pdfGetNumParts() const;
  virtual QorPDF::pdfarr* pdfGetColorSpace(QorPDF::pdfouthan* output, int part);
  virtual bool pdfHasColorSpaceArray(int part) const;
  // Writes one byte per member separation of the colour (see the classes).
  virtual void SepsToBuffer(uint8_t* out, const uint16_t* values) const = 0;
  virtual bool operator==(const ColorSpace& other) const;
  // Same class, job, overprint and masking; the classes add their fields.
  virtual bool IsEqual(const ColorSpace& other) const;
  // A new copy, owned by the caller.
  virtual ColorSpace* Clone() const = 0;
  virtual bool pdfGetTRName(std::string& name) const = 0;
  virtual bool IsDeviceGray() const;
  virtual bool IsDeviceRGB() const;
  virtual bool IsDeviceCMYK() const;
  virtual bool IsDeviceN() const;
  virtual bool IsMultiSep() const;
  virtual int GetSepCount() const = 0;
  virtual bool InColorSpace(int slot) const;
  virtual bool IsEmpty() const;

  const jobstr* GetJob() const { return mJob; }
  bool HasOverprint() const { return mOverprint; }
  void SetOverprint(bool overprint) { mOverprint = overprint; }
  bool IsMasking() const { return mMasking; }

  // Whether the writers take dot gain into account through transfer
  // functions; false at start. Process-wide, unguarded.
  static bool GetUseTRDotgain() { return smUseTRDotgain; }
  static void SetUseTRDotgain(bool use) { smUseTRDotgain = use; }
  static bool smUseTRDotgain;

 private:
  const jobstr* mJob;
  bool mOverprint = true;
  bool mMasking;
};

// A colour space that can be united, intersected and differed with another
// and split into parts.
class KERNEL_API CsMasked : public ColorSpace {
 public:
  CsMasked(const jobstr* job, bool masking);
  CsMasked(const CsMasked&) = default;
  CsMasked& operator=(const CsMasked&) = default;
  ~CsMasked() override;

  QorPDF::pdfarr* pdfGetSepsArray(const uint16_t* values) override = 0;
  void SepsToBuffer(uint8_t* out, const uint16_t* values) const override = 0;
  CsMasked* Clone() const override = 0;
  bool pdfGetTRName(std::string& name) const override = 0;
  int GetSepCount() const override = 0;
  // `other`'s separations are asked through InColorSpace.
  virtual void Unite(const ColorSpace& other) = 0;
  virtual void Intersect(const ColorSpace& other) = 0;
  virtual void Differ(const ColorSpace& other) = 0;
  // Slots outside 0..63 are ignored.
  virtual void SetSeparationUse(int slot, bool use) = 0;
  // The slot of the n-th separation in output order, -1 when there is none.
  virtual int GetSepSorted(int n) const = 0;
  // Part k of pdfGetNumParts (a clone here), owned by the caller.
  virtual CsMasked* pdfGetPart(int k) const;
  virtual void pdfOutputFillColor(QorPDF::pdfoutfilter& filter, const uint16_t* values) = 0;
  virtual void pdfOutputStrokeColor(QorPDF::pdfoutfilter& filter, const uint16_t* values) = 0;
  virtual bool pdfOutputColorForPart(QorPDF::pdfoutfilter& filter, const uint16_t* values,
                                     int part) = 0;
};

// One separation.
class KERNEL_API CsDeviceGray : public CsMasked {
 public:
  static constexpr int kClassID = 0x47524159;  // "GRAY"

  // No separation (-1).
  CsDeviceGray(const jobstr* job, bool masking);
  // A separation outside the job's slots gives a debug line (not for -4);
  // the colour space is built all the same.
  CsDeviceGray(const jobstr* job, int separation, bool masking);
  CsDeviceGray(const CsDeviceGray&) = default;
  CsDeviceGray& operator=(const CsDeviceGray&) = default;
  ~CsDeviceGray() override;

  int GetClassID() const override;
  QorPDF::pdfarr* pdfGetSepsArray(const uint16_t* values) override;
  // Writes nothing.
  void SepsToBuffer(uint8_t* out, const uint16_t* values) const override;
  // The same separation (whether it is currently held is not compared).
  bool IsEqual(const ColorSpace& other) const override;
  CsDeviceGray* Clone() const override;
  bool pdfGetTRName(std::string& name) const override;
  bool IsDeviceGray() const override;
  // 0 or 1.
  int GetSepCount() const override;
  // The slot is its separation and the separation is held.
  bool InColorSpace(int slot) const override;
  void Unite(const ColorSpace& other) override;
  void Intersect(const ColorSpace& other) override;
  void Differ(const ColorSpace& other) override;
  void SetSeparationUse(int slot, bool use) override;
  // Its separation when n equals it, else -1.
  int GetSepSorted(int n) const override;
  void pdfOutputFillColor(QorPDF::pdfoutfilter& filter, const uint16_t* values) override;
  void pdfOutputStrokeColor(QorPDF::pdfoutfilter& filter, const uint16_t* values) override;
  bool pdfOutputColorForPart(QorPDF::pdfoutfilter& filter, const uint16_t* values,
                             int part) override;

  int GetSeparation() const { return mSeparation; }

 private:
  int32_t mSeparation = -1;
  int32_t mSeparationCount = 0;
};

// A set of separations. Its separations go out in the job's display order
// (taken when the colour space is built); with the add-CMYK flag, selecting a
// process separation selects all four.
class KERNEL_API CsDeviceN : public CsMasked {
 public:
  static constexpr int kClassID = 0x4445564E;  // "DEVN"

  // The one separation when the artwork uses it (inside opacity masks only
  // with `maskUse`) and the remap outputs it; a process separation is
  // completed with `addCmyk`.
  CsDeviceN(const jobstr* job, int separation, bool pickFirst, bool maskUse, bool addCmyk,
            bool cmykSubset, unsigned partSize, bool masking,
            std::shared_ptr<seppdftyp> remap = nullptr);
  // The enabled separations whose value lies in lowest..highest and that the
  // artwork uses (`maskUse`: inside opacity masks too; `takeUnused`: used or
  // not; with `masking` and `skipTechnical`, technical ones never). With
  // `pickFirst`, a colour that selects nothing and has no not-painted value
  // takes the first separation in display order (`pickUsed`: the first one
  // the artwork uses).
  CsDeviceN(const jobstr* job, const uint16_t* values, uint16_t lowest, uint16_t highest,
            bool pickFirst, bool maskUse, bool addCmyk, bool cmykSubset, unsigned partSize,
            bool masking, bool output, bool skipTechnical, bool pickUsed, bool takeUnused,
            std::shared_ptr<seppdftyp> remap = nullptr);
  // Copies share the remap.
  CsDeviceN(const CsDeviceN&) = default;
  CsDeviceN& operator=(const CsDeviceN&) = default;
  ~CsDeviceN() override;

  int GetClassID() const override;
  QorPDF::pdfarr* pdfGetSepsArray(const uint16_t* values) override;
  // 1 for no separation, else the separation count divided by the part
  // size, rounded up (a part size of 0 counts as 1).
  int pdfGetNumParts() const override;
  QorPDF::pdfarr* pdfGetColorSpace(QorPDF::pdfouthan* output, int part) override;
  // Not pure CMYK and not empty.
  bool pdfHasColorSpaceArray(int part) const override;
  // Pure CMYK: 4 bytes C, M, Y, K. A job without separations: one 0 byte.
  // Otherwise one byte per member in display order, (value + 50) / 100
  // limited to 255. `out` must hold 64 bytes.
  void SepsToBuffer(uint8_t* out, const uint16_t* values) const override;
  bool IsEqual(const ColorSpace& other) const override;
  CsDeviceN* Clone() const override;
  bool pdfGetTRName(std::string& name) const override;
  bool IsDeviceN() const override;
  // Members at enabled display positions.
  int GetSepCount() const override;
  bool InColorSpace(int slot) const override;
  bool IsEmpty() const override;
  void Unite(const ColorSpace& other) override;
  void Intersect(const ColorSpace& other) override;
  // Against a knocking-out space: empties this one. Against an overprinting
  // one: removes the shared separations and makes this one overprint.
  void Differ(const ColorSpace& other) override;
  void SetSeparationUse(int slot, bool use) override;
  // Pure CMYK: the slot of process colour n. Otherwise the n-th member in
  // display order.
  int GetSepSorted(int n) const override;
  // Part k of pdfGetNumParts: part N-1 holds the first `part size` members
  // in display order, part 0 the last, possibly shorter group; every part
  // but 0 overprints. A k outside the parts gives an empty overprinting
  // clone.
  CsMasked* pdfGetPart(int k) const override;
  void pdfOutputFillColor(QorPDF::pdfoutfilter& filter, const uint16_t* values) override;
  void pdfOutputStrokeColor(QorPDF::pdfoutfilter& filter, const uint16_t* values) override;
  bool pdfOutputColorForPart(QorPDF::pdfoutfilter& filter, const uint16_t* values,
                             int part) override;

  // Selects the existing enabled process separations (those whose value is
  // not 0xFF00 when values are given) and creates the missing ones, telling
  // the user once per created separation; the created ones are not selected.
  void AddCMYKSeparations(const uint16_t* values);
  // Writes 4 bytes, for cyan, magenta, yellow and black.
  void SepsToBufferCMYK(uint8_t* out, const uint16_t* values) const;
  // Not overprinting, not pick-first, and the members are C, M, Y, K in
  // display order (with the CMYK-subset flag: the job has all four process
  // separations and the members are some of them).
  bool IsPureCMYK() const;
  bool SeparationCSOutputAllowed() const { return mSeparationCSOutputAllowed; }
  void AllowSeparationCSOutput(bool allow) { mSeparationCSOutputAllowed = allow; }
  unsigned GetPartSize() const { return mPartSize; }

 protected:
  virtual void pdfOutputColor(QorPDF::pdfoutfilter& filter, const uint16_t* values, bool stroke);
  // True when the remap does not output the separation.
  virtual bool ForceSepOff(const jobstr* job, int slot) const;

  void InitSepSortTable();
  void pdfSetColor(QorPDF::pdfoutfilter& filter, const uint16_t* values, bool stroke);
  QorPDF::pdfarr* pdfGetColorSpace(QorPDF::pdfouthan* output, int part, bool stroke, bool fill);

 private:
  static constexpr uint16_t kNotLookedUp = 0xFFFF;
  static constexpr uint16_t kNoProcessSlot = 0xFFFE;
  static constexpr int32_t kCountUnknown = 0xFFFF;

  void SetMember(int slot, bool member);
  // The job's separation count, limited to the 64 slots.
  int SeparationTotal() const;
  void UpdateCounts() const;
  void LookUpProcessSlots() const;
  bool TakesSeparation(int slot) const;
  // Some process separation of the job is a member.
  bool HoldsProcessSeparation() const;

  uint8_t mMembers[64] = {};
  int32_t mSortTable[64] = {};
  mutable uint16_t mProcessSlots[4] = {};
  mutable int32_t mUsedCount = 0;
  mutable int32_t mProcessCount = 0;
  mutable bool mProcessOrder = false;
  // Cached with the counts: some member is not a process separation.
  mutable bool mSpotMember = false;
  bool mPickFirst = false;
  bool mCmykSubset = false;
  uint32_t mPartSize = 1;
  bool mSeparationCSOutputAllowed = true;
  bool mAddCmyk = false;
  bool mOutput = false;
  std::shared_ptr<seppdftyp> mRemap;
};

namespace TivaneLib {

// A point of two reals.
struct Coord {
  double v = 0.0;
  double h = 0.0;
};

// A smooth shade between colours in a colour space. The shading owns its
// colour space; the colour arrays (64 values each) stay the caller's and
// must outlive it.
class KERNEL_API Shading {
 public:
  // Colours [first, second], first real list empty, second real list [1.0].
  Shading(int type, const Coord& start, const Coord& end, ColorSpace* colorSpace,
          const uint16_t* first, const uint16_t* second);
  Shading(int type, const Coord& start, const Coord& end, ColorSpace* colorSpace,
          const std::vector<const uint16_t*>& colors, const std::vector<double>& firstReals,
          const std::vector<double>& secondReals);
  // Copies own a clone of the colour space.
  Shading(const Shading& other);
  Shading& operator=(const Shading& other);
  virtual ~Shading();

  // Equal colour spaces, type, points and real lists, and the very same
  // colour arrays.
  virtual bool isEqual(const Shading& other) const;
  const ColorSpace* GetColorSpace() const { return mColorSpace.get(); }
  int GetType() const { return mType; }
  const Coord& GetStart() const { return mStart; }
  const Coord& GetEnd() const { return mEnd; }
  const std::vector<const uint16_t*>& GetColors() const { return mColors; }
  const std::vector<double>& GetFirstReals() const { return mFirstReals; }
  const std::vector<double>& GetSecondReals() const { return mSecondReals; }

 private:
  int32_t mType;
  Coord mStart;
  Coord mEnd;
  std::unique_ptr<ColorSpace> mColorSpace;
  std::vector<const uint16_t*> mColors;
  std::vector<double> mFirstReals;
  std::vector<double> mSecondReals;
};

}  // namespace TivaneLib
