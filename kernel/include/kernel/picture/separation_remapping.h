// Separation remapping of placed files: by separation name, onto which of
// the job's separations each ink of a placed PostScript, EPS or PDF file
// prints, whether a separation is output, and which separations PostScript
// output leaves out or keeps by name patterns. Each job holds a `seppdftyp`
// (placed PDF files) and a `seppstyp` (placed PostScript and EPS files);
// their common store is the separation map table.
#pragma once

#include <kernel/kernel_export.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class jobstr;

struct KERNEL_API Cmyk {
  uint8_t cyan = 0;
  uint8_t magenta = 0;
  uint8_t yellow = 0;
  uint8_t black = 0;
  friend bool operator==(const Cmyk&, const Cmyk&) = default;
};

// A node of an entry's list of targets.
struct KERNEL_API SepMapTo {
  int target = 0;  // 0 to 63: an entry of the same table; 64: the process composite
  SepMapTo* next = nullptr;
};

class KERNEL_API SepData {
 public:
  SepData(const std::string& name, const Cmyk& color, bool own, bool user, bool print, bool show);
  SepData(const SepData& other);
  SepData& operator=(const SepData& other);
  virtual ~SepData();

  const std::string& getName() const { return mName; }
  void setName(const std::string& name) { mName = name; }
  const Cmyk& getColor() const { return mColor; }
  void setColor(const Cmyk& color) { mColor = color; }
  bool isTivane() const { return mOwn; }
  bool isUser() const { return mUser; }
  void setUser(bool on) { mUser = on; }
  bool isPrint() const { return mPrint; }
  void setPrint(bool on) { mPrint = on; }
  bool isShow() const { return mShow; }
  void setShow(bool on) { mShow = on; }

  // Puts `target` at the front of the list unless it is there.
  void mapTo(int target);
  bool isMappedTo(int target) const;
  // Removes the first node holding `target`.
  void unMap(int target);
  void unMapAll();
  const SepMapTo* getFirstInList() const { return mTargets; }
  // The targets in list order.
  std::vector<int> Targets() const;

  // Names equal ignoring case, colours, flags and target lists equal.
  bool operator==(const SepData& other) const;

 private:
  void CopyTargets(const SepData& other);

  std::string mName;
  Cmyk mColor;
  bool mOwn = false;
  bool mUser = false;
  bool mPrint = false;
  bool mShow = false;
  SepMapTo* mTargets = nullptr;  // owned
};

inline constexpr int kSepMapSlots = 64;
inline constexpr int kSepMapComposite = 64;

// 64 owned entry slots and, in slot 64, the one shared process-composite
// entry ("CMYK"), which no table owns.
class KERNEL_API SepMapTable {
 public:
  SepMapTable();
  SepMapTable(const SepMapTable& other);
  SepMapTable& operator=(const SepMapTable& other);
  virtual ~SepMapTable();
  bool operator==(const SepMapTable& other) const;
  bool operator!=(const SepMapTable& other) const { return !(*this == other); }

  void clear();
  void clearMappedTivaneSeps();
  // The first slot 0 to 64 whose entry is named `name` ignoring case; -1.
  int getTableIndex(const std::string& name) const;
  // A new entry in the first free slot; its index, -1 when all are used.
  int addSeparation(const std::string& name, const Cmyk& color, bool own, bool user, bool print,
                    bool show);
  void deleteSep(int index);
  SepData* getSepData(int index) const;
  void deleteUnUsed();
  bool isMappedSep(int index) const;
  bool isMappedSepCmyk(int index) const;
  int getMappedFromSep(int target, int start) const;
  bool NeedsOutputting(const jobstr* job, int separation) const;
  bool AllSeparationsPrinting() const;
  void printall();
  void ResetSeparations();

 private:
  bool IsTarget(int index) const { return isMappedSep(index) || isMappedSepCmyk(index); }
  std::array<SepData*, kSepMapSlots> mEntries{};
};

// A list of name patterns for PostScript output, in the order added.
class KERNEL_API PSOutSeparationPatterns {
 public:
  PSOutSeparationPatterns() = default;
  PSOutSeparationPatterns(const PSOutSeparationPatterns&) = default;
  PSOutSeparationPatterns& operator=(const PSOutSeparationPatterns&) = default;
  ~PSOutSeparationPatterns() = default;

  void clear() { mPatterns.clear(); }
  // Appends a copy of the name (repeats are kept). The name may be an entry
  // of this very list: it is copied before the list grows.
  void AddSeparation(const std::string& pattern) {
    std::string copy(pattern);
    mPatterns.push_back(std::move(copy));
  }
  bool Matches(const std::string& name) const;
  bool empty() const { return mPatterns.empty(); }
  unsigned size() const { return static_cast<unsigned>(mPatterns.size()); }
  // Entry i (0 .. size() - 1).
  const std::string& operator[](unsigned i) const { return mPatterns[i]; }

 private:
  std::vector<std::string> mPatterns;
};

class KERNEL_API PSOutExcludedSeparationsList : public PSOutSeparationPatterns {
 public:
  bool IsExcluded(const std::string& name) const { return Matches(name); }
};

class KERNEL_API PSOutIncludeSeparationsList : public PSOutSeparationPatterns {
 public:
  bool IsIncluded(const std::string& name) const { return Matches(name); }
};

// Remapping of placed PDF files.
class KERNEL_API seppdftyp {
 public:
  seppdftyp() = default;
  seppdftyp(const seppdftyp&) = default;
  seppdftyp& operator=(const seppdftyp&) = default;
  virtual ~seppdftyp() = default;

  virtual void Reset();
  virtual void Clean(jobstr* job);
  virtual bool IsRemapping(const jobstr* job) const;
  virtual void SearchSeparations(jobstr* job, bool visitMasks);
  virtual void UpdateNewSeparation(jobstr* job);
  virtual void AboutToRemoveSeparation(jobstr* job, int separation);
  virtual void SeparationNameChanged(const std::string& oldName, const std::string& newName);

  bool Initialized() const;
  void ResetSeparations();
  bool SeparationExcluded(const jobstr* job, int separation) const;
  SepMapTable& GetSepMapTable() { return mTable; }
  const SepMapTable& GetSepMapTable() const { return mTable; }
  bool UpdateColors(const jobstr* job);
  bool NeedsOutputting(const jobstr* job, int separation) const;
  void SeparationTypeChangedToProcess(const jobstr* job, int separation);

  PSOutExcludedSeparationsList excluded;
  PSOutIncludeSeparationsList included;
  bool useExcludedList = false;
  bool useIncludedList = false;

 protected:
  // The entry of job separation `separation`, made when missing (own, user
  // false, print as given, shown); -1 when the table is full.
  int EntryOf(const jobstr* job, int separation, bool print);

  SepMapTable mTable;
};

// Remapping of placed PostScript and EPS files, kept as a matrix over the
// job's separation slots as well.
class KERNEL_API seppstyp : public seppdftyp {
 public:
  seppstyp();

  void Reset() override;
  void Clean(jobstr* job) override;
  bool IsRemapping(const jobstr* job) const override;
  void SearchSeparations(jobstr* job, bool visitMasks) override;
  void UpdateNewSeparation(jobstr* job) override;
  void AboutToRemoveSeparation(jobstr* job, int separation) override;

  void MatrixToTable(const jobstr* job);
  void TableToMatrix(jobstr* job);

  std::array<bool, kSepMapSlots> print{};
  std::array<bool, kSepMapSlots> toComposite{};
  // Row b, column i: the ink named like job separation b prints on i.
  std::array<std::array<bool, kSepMapSlots>, kSepMapSlots> matrix{};
};

// Registers the job-event handler of the remappers and their receiver of
// the separation events; a second call does nothing.
KERNEL_API void seppsini();
