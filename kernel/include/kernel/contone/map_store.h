// The map store of a job: picture files, channels (elements), channel lists
// and maps, which name each other by index.
//
// Element numbers index the store's elements; 0 and 1 are fixed placeholders
// and channels start at 2. Map numbers index the store's maps; -1 is none.
// An element keeps, for each of the five reductions 1, 2, 4, 8 and 16, a table
// of tile numbers (0 no tile, 1 all 0, 2 all 255, stored tiles from 3) in
// three sets: current, undo and revert.
//
// The store hangs in the job record (`jobstr::slots[jobstr::kSlotMaps]`).
// Maps are only made through the builder (`mapdatbeg`, `mapdatdo`,
// `mapdatend`), which answers an equal existing map when there is one.
#pragma once

#include <kernel/contone/tile_pool.h>
#include <kernel/kernel_export.h>

#include <sysio/filref.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class jobstr;
class IctFileType;
class OriginalPicture;
class tilindtyp;
namespace QorSys {
class drapix;
}
namespace TivaneCore {
class ColorspaceInfo;
}

inline constexpr int kReductionCount = 5;
inline constexpr int kMapSlotCount = 64;
// The most entries one tile-number table may have (a picture of about a
// million pixels on each side); a larger grid is refused like a failed
// allocation.
inline constexpr int64_t kMaxTileTableEntries = int64_t{1} << 24;

// The reduction of a reduction index 0..4.
inline constexpr int ReductionOfIndex(int index) { return 1 << index; }

// A file index: the picture-file entry and, for internal channels, the
// contone tile file.
class KERNEL_API filindtyp {
 public:
  filindtyp() = default;
  filindtyp(int filnum, IctFileType* file) : mFilnum(filnum), mFile(file) {}
  virtual ~filindtyp();
  filindtyp(const filindtyp&) = default;
  filindtyp& operator=(const filindtyp&) = default;

  void ini(int filnum, IctFileType* file) {
    mFilnum = filnum;
    mFile = file;
  }
  bool isict() const { return mFile != nullptr; }
  // Whether the file has no asynchronous operation pending (true without one).
  bool isfileidle() const;
  int getfilnum() const { return mFilnum; }
  IctFileType* getictfil() const { return mFile; }
  friend bool operator==(const filindtyp& a, const filindtyp& b) {
    return a.mFilnum == b.mFilnum && a.mFile == b.mFile;
  }

 protected:
  int mFilnum = 0;
  IctFileType* mFile = nullptr;
};

// The tile numbers of one element at one reduction. Copies share the arrays;
// owners free them explicitly (`chatilini`, `freetilnum`).
class KERNEL_API chatilarrtyp {
 public:
  // Sets the reduction and the grid from the full-resolution size, frees the
  // tile numbers and work arrays and, when `value` >= 0 and the grid is not
  // empty, allocates tile numbers filled with `value`.
  void chatilini(int reduction, int rows, int columns, int value);
  // Allocates and fills the tile numbers when there are none. A grid beyond
  // kMaxTileTableEntries or a failed allocation shows message 101 and leaves
  // the table without tile numbers.
  void alltilnumtab(int value);
  void freetilnum();
  void freework();

  int numtil() const { return mTileRows * mTileColumns; }
  int getred() const { return mReduction; }
  int gettilrows() const { return mTileRows; }
  int gettilcols() const { return mTileColumns; }
  // The tile index of an entry; a position outside the table gives tile
  // number 0 (no tile).
  tilindtyp gettilind(int position) const;
  // Sets an entry; a position outside the table or a table without tile
  // numbers changes nothing (false).
  bool settilind(int position, int tileNumber);
  bool settilind(int position, const tilindtyp& index);
  uint16_t* getchatilnum() const { return mTileNumbers; }
  void setchatilnum(uint16_t* numbers) { mTileNumbers = numbers; }
  const filindtyp& getfilind() const { return mFileIndex; }
  void setfilind(const filindtyp& index) { mFileIndex = index; }
  int getfilnum() const { return mFileIndex.getfilnum(); }
  bool isict() const { return mFileIndex.isict(); }
  bool isok() const { return mTileNumbers != nullptr; }

  int mReduction = 1;
  int mTileRows = 0;
  int mTileColumns = 0;
  void* mWork[2] = {nullptr, nullptr};  // owned work arrays of the external loader
  uint16_t* mTileNumbers = nullptr;     // owned, malloc'd, row-major
  filindtyp mFileIndex;
};

class mapstr;

namespace Map {

using ChannelType = int;

// The original picture of a picture file (the unconverted source of a
// colour-converted one), owned: copies duplicate it.
class KERNEL_API OwnedOriginalPicture {
 public:
  OwnedOriginalPicture() = default;
  OwnedOriginalPicture(const OwnedOriginalPicture& other);
  OwnedOriginalPicture& operator=(const OwnedOriginalPicture& other);
  ~OwnedOriginalPicture();
  OriginalPicture* get() const { return mPicture; }
  // Takes `picture` and deletes the one held before.
  void reset(OriginalPicture* picture);

 private:
  OriginalPicture* mPicture = nullptr;
};

// A picture-file record: entries 0 to 4 are fixed (1 and 4 stand for the
// contone tile files), picture files start at entry 5.
class KERNEL_API File {
 public:
  const QorSys::filref& GetFilRef() const { return mFilRef; }
  // Sets the picture file; its picture type is detected again when asked.
  void SetFilRef(const QorSys::filref& ref) {
    mFilRef = ref;
    pictureType = -1;
  }

  std::string name;
  int pictureType = -1;
  int firstElement = 0;  // element number of the file's first channel
  int channelCount = 0;
  // Channels before this one are the colour channels; the others (alpha and
  // spot channels) are stored complemented.
  int colorChannelCount = 0;
  // The picture's colour kind: 0 and 1 grey, 2 RGB, 5 CMYK, others none.
  int interpretation = 0;
  int bitsPerSample = 0;
  // As the reader reported them when the file was registered.
  int channelCountRead = 0;
  int colorChannelCountRead = 0;
  int creator = 0;            // TivaneCore::PictureCreator of a TIFF file
  int imageCompression = -1;  // TivaneCore::TiffCompression of a TIFF file
  // Identity keys of a repeated image: three integers, a kind (1 matches
  // any) and 16 characters.
  int identity[3] = {0, 0, 0};
  int identityKind = 0;
  char identityText[16] = {};
  int ictfilnum = 0;  // file number of the contone tile file it stands for; 0 none
  bool isict() const { return ictfilnum != 0; }
  void setictfilnum(int filnum) { ictfilnum = filnum; }
  // The unconverted source of a file that was colour-converted on reading.
  OwnedOriginalPicture originalPicture;

 private:
  QorSys::filref mFilRef;
};

// A channel list: per separation slot, the opacity and the mask, at most one
// element.
struct KERNEL_API List {
  int rows = 0;
  int columns = 0;
  int resolutionNumerator = 0;
  int resolutionDenominator = 0;
  int spare = 0;  // kept for map access
  int elements[kMapSlotCount] = {};
  int opacityElement = -1;
  int maskElement = -1;
  uint8_t inversion[kMapSlotCount] = {};
  uint8_t opacityInversion = 0;
  uint8_t maskInversion = 0;
  friend bool operator==(const List&, const List&) = default;
};

class KERNEL_API Data {
 public:
  Data() = default;
  Data(const Data& other);
  Data& operator=(const Data& other);
  // A move takes the preview along: the store's list of maps moves its
  // entries when it grows, and a map whose picture is missing could not
  // render its preview again.
  Data(Data&& other) noexcept;
  Data& operator=(Data&& other) noexcept;
  virtual ~Data();

  uint16_t color = 0;
  uint16_t mixColor = 0;
  uint16_t alphaColor = 0;
  uint16_t parameterSet = 0;
  uint8_t screenReduction = 1;
  tilepoi* rgbTiles = nullptr;        // screen RGB cache, shared by copies
  uint16_t* rgbLruEntries = nullptr;  // its LRU entry numbers, shared by copies
  int rgbTileCount = 0;               // entries of both arrays (bounds their indexes)
  int list = 0;
  int screenElement = 0;
  QorSys::drapix* preview = nullptr;  // owned; not copied, moved
  int* conversionCache = nullptr;     // 65 ints
  int temporary = 0;
  int imageIdComputed = 0;
  std::string imageId;
  int derivedMap = 0;

 private:
  // Every field but the preview.
  void CopyFields(const Data& other);
};

class KERNEL_API Element {
 public:
  void chasetred(int reduction);
  void setfilind(const filindtyp& index);
  // Reductions 1 and 4 to the job's contone file, 2, 8 and 16 to the scratch
  // tile file.
  void setfilindict(const mapstr& store);
  bool isict() const { return current[0].isict(); }
  int getfilnum() const { return current[0].getfilnum(); }
  // Frees the tile numbers and work arrays of all fifteen tables.
  void FreeTables();

  int flags = 0;
  int channel = 0;
  int reduction = 1;
  int reductionIndex = 0;
  int rows = 0;
  int columns = 0;
  int resolutionNumerator = 0;
  int resolutionDenominator = 0;
  int resolutionSign = 1;
  std::string name;
  chatilarrtyp current[kReductionCount];
  chatilarrtyp undo[kReductionCount];
  chatilarrtyp revert[kReductionCount];
  QorSys::filref file;
  int externalIndex = -1;
  unsigned int externalStamp = 0;
  jobstr* job = nullptr;
  ChannelType channelType = 0;
};

}  // namespace Map

class KERNEL_API ChannelArray {
 public:
  Map::Element& operator[](size_t i) { return mElements[i]; }
  const Map::Element& operator[](size_t i) const { return mElements[i]; }
  size_t size() const { return mElements.size(); }
  void push_back(const Map::Element& e) { mElements.push_back(e); }
  void pop_back() { mElements.pop_back(); }
  Map::Element& back() { return mElements.back(); }

 private:
  std::vector<Map::Element> mElements;
};

// The job's two contone tile files (owned): 0 the job's contone file, 1 the
// scratch tile file.
class KERNEL_API IctFileArray {
 public:
  IctFileArray() = default;
  virtual ~IctFileArray();
  IctFileArray(const IctFileArray&) = delete;
  IctFileArray& operator=(const IctFileArray&) = delete;
  IctFileType* operator[](size_t i) const { return mFiles[i]; }
  size_t size() const { return mFiles.size(); }
  void push_back(IctFileType* file) { mFiles.push_back(file); }
  IctFileType* back() const { return mFiles.back(); }
  void clear();

 private:
  std::vector<IctFileType*> mFiles;
};

// The list of temporary contone files of a job, deleted when the job closes.
class KERNEL_API fildellisttyp {
 public:
  fildellisttyp() = default;
  fildellisttyp(const fildellisttyp&) = default;
  fildellisttyp& operator=(const fildellisttyp&) = default;
  virtual ~fildellisttyp();
  void AddFile(const QorSys::filref& ref);
  bool InList(const QorSys::filref& ref) const;
  // Deletes a listed file; it leaves the list when the deletion succeeds.
  void DeleteFile(const QorSys::filref& ref);
  void DeleteAllFiles();
  const std::vector<QorSys::filref>& Files() const { return mFiles; }

 private:
  std::vector<QorSys::filref> mFiles;
};

class KERNEL_API mapstr {
 public:
  mapstr() = default;
  ~mapstr();
  mapstr(const mapstr&) = delete;
  mapstr& operator=(const mapstr&) = delete;

  std::vector<Map::File> files;
  IctFileArray ictFiles;
  int flushCursor = 0;
  ChannelArray elements;
  std::vector<Map::List> lists;  // the last one is the builder's scratch list
  std::vector<Map::Data> maps;
  int currentContoneMap = -1;
  int counters[2] = {0, 0};
  double scales[2] = {1.0, 1.0};
  double offsets[2] = {0.0, 0.0};
  fildellisttyp deleteList;  // temporary contone files of the job
  int firstJobChannel = 0;
  int lastChannel = 0;
  uint16_t timeStamp = 0;
  uint16_t expectedChannelCount = 0;
  int jobChannelBase = 0;
  jobstr* job = nullptr;
};

extern "C" {
// The library's screen reduction (1, 2, 4, 8 or 16).
KERNEL_API extern int mapscrred;
}

// The job's map store, or null.
KERNEL_API mapstr* mapGetStore(const jobstr* job);

// Sets a new store up: the fixed picture-file entries, the two contone tile
// files, the fixed elements and the builder's scratch list.
KERNEL_API void mapstrini(mapstr* store, jobstr* job);

// ---- Queries -------------------------------------------------------------------------

// The element of a slot (0..63; -1 opacity, -2 mask) in the map's list; -1
// for an unknown map or slot.
KERNEL_API int mapelenum(const jobstr* job, int map, int slot);
// The channel parameter of a slot (0..63) from the map's parameter set: 0
// for an unknown map, slot or set.
KERNEL_API int mappicpar(const jobstr* job, int map, int slot);
KERNEL_API int mapfilelenum(const jobstr* job, int fileEntry, int channel);
KERNEL_API bool mapeleisint(const jobstr* job, int element);
// Slots in display order with an element no earlier slot gave; the count.
KERNEL_API int mapcha(const jobstr* job, int map, int slots[kMapSlotCount]);
// Process slots C, M, Y, K with an element, then the other slots with one in
// display order; the count.
KERNEL_API int mapGetOutputMapping(const jobstr* job, int map, int slots[kMapSlotCount]);
// The separations of mapGetOutputMapping, in that order, each with its
// description, then "Transparency" when the map has an opacity channel; the
// kind becomes 5 when all four process separations have a channel, else 1.
// Nothing for no job or an unknown map.
KERNEL_API void mapGetColorspaceInfo(const jobstr* job, int map, TivaneCore::ColorspaceInfo& info);
// The colour-list colours of a map (16-bit colour numbers): its channel
// colour (1: the image's channels at full strength), its mix colour and its
// opacity colour; 0 for no job, a negative map or one beyond the store.
KERNEL_API short mapcol(const jobstr* job, int map);
KERNEL_API short mapmix(const jobstr* job, int map);
KERNEL_API short mapalp(const jobstr* job, int map);
// Sets a map's mix colour in place; nothing for an unknown map.
KERNEL_API void mapmix(jobstr* job, int map, int color);
// Whether the map has an opacity channel; false for no job, no map store or a
// negative map.
KERNEL_API bool maphasopa(const jobstr* job, int map);
// Shortens a UTF-8 name in place to at most limit - 1 bytes, never cutting a
// character in two.
KERNEL_API void mapChannelNameCut(char* text, int limit);
KERNEL_API void mapChannelNameCut(std::string& text, int limit);
// "%u".
KERNEL_API std::string mapUnsignedText(unsigned int value);

// ---- Elements ------------------------------------------------------------------------

// A new internal element of the source's size, all tiles 1; its number, or -1
// when the source is not an element of the store.
KERNEL_API int mapelenew(jobstr* job, int sourceElement);
KERNEL_API int mapelefilini(jobstr* job, int sourceElement);
KERNEL_API void mapelecle(mapstr* store, int element, int rows, int columns, int numerator,
                          int denominator, int tileValue);
KERNEL_API void mapeleset(jobstr* job, int element, int tileValue);
KERNEL_API int mapeleinv(jobstr* job, int element);
KERNEL_API void mapelesetfil(jobstr* job, int element, const QorSys::filref& file,
                             int externalIndex, unsigned int externalStamp);

// ---- Map builder ---------------------------------------------------------------------

KERNEL_API void mapdatbeg(jobstr* job);
KERNEL_API void mapdatdo(jobstr* job, int element, int slot, int inversion);
KERNEL_API int mapdatend(jobstr* job, const uint8_t colors[kMapSlotCount],
                         const uint8_t alphas[kMapSlotCount], const uint8_t mixes[kMapSlotCount],
                         const int parameters[kMapSlotCount]);

// Finds an equal channel list or turns the scratch list into a real one and
// appends a new scratch list; the list's index.
KERNEL_API int maplisnew(jobstr* job);
// Finds or appends a set of 64 parameter ids in the job's list (0 for no
// job, or when the list is full).
KERNEL_API int mapparnew(jobstr* job, const int parameters[kMapSlotCount]);
