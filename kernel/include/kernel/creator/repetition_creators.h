// Repetition creators: the fill of one file or of a list of pictures
// (`crefil` with `FillPics`), a table of repetition definitions
// (`TabularCreator`) and a nested repeat (`NestedCreator`). The step and
// repeat library fills their values; this system stores, copies and saves
// them and reads the size, the box and the pictures.
//
// Bodies in the job file are big-endian; optional trailing groups are read
// only while the file position is below the end of the body.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/kernel_export.h>

#include <sysio/filref.h>
#include <syslib/geometry.h>

#include <cstdint>
#include <string>
#include <vector>

using IntRect = QorSys::tn_rectangle<int32_t>;

// One picture entry of a fill.
class KERNEL_API FillPic {
 public:
  virtual ~FillPic() = default;
  int32_t picture = -1;
  IntRect clipRect;
  IntRect pictureRect;
  int32_t box = 0;
  int32_t rotation = 0;
  bool flag1 = false;
  bool flag2 = false;
  std::string name;  // not saved; empty means none
};

// The pictures of a fill with their order of filling (snake, start corner,
// rotation). Owns its entries; a null entry is a blank. Holds the position
// of one filling run: a copy starts a new run.
class KERNEL_API FillPics {
 public:
  FillPics() = default;
  // One picture handed out for every label.
  FillPics(int picture, int rotation, bool flag1, bool flag2, const IntRect& pictureRect,
           const IntRect& clipRect, int box);
  FillPics(const FillPics& other);
  FillPics& operator=(const FillPics& other);
  virtual ~FillPics();

  void addPicture(int picture, int rotation, bool flag1, bool flag2, const IntRect& pictureRect,
                  const IntRect& clipRect, int box, const std::string& name);
  void addPicture(int picture, int rotation, bool flag1, bool flag2, const IntRect& pictureRect,
                  const IntRect& clipRect, int box, const std::string& name, int count);
  void addBlank(int count = 1);
  void movePictureTo(int from, int to);
  IntRect getPictureClipRect(int picture) const;
  int getBoxForPicture(int picture) const;
  int getPictureCount() const { return static_cast<int>(mEntries.size()); }
  // Null for a blank or an index out of range.
  const FillPic* getRefOfPictureAt(int index) const;
  // 0 out of range, and for a single entry without optimal layout.
  int getCountOfPictureAt(int index) const;
  void setCountOfPictureAt(int count, int index);

  void useOptimalLayout(int on) { mOptimalLayout = on; }
  int usesOptimalLayout() const { return mOptimalLayout; }
  void maximumLines(int lines) { mMaximumLines = lines; }
  void maximumLabels(int labels) { mMaximumLabels = labels; }
  void useSnake(int on) { mSnake = on; }
  int usesSnake() const { return mSnake; }
  void useCorner(int corner) { mCorner = corner; }
  int usesCorner() const { return mCorner; }
  void useRotation(int on) { mRotation = on; }
  int usesRotation() const { return mRotation; }
  void setVerticalAlignment(int alignment) { mVerticalAlignment = alignment; }
  int getVerticalAlignment() const { return mVerticalAlignment; }
  void setHorizontalAlignment(int alignment) { mHorizontalAlignment = alignment; }
  int getHorizontalAlignment() const { return mHorizontalAlignment; }
  void setBasePictureSize(int height, int width) {
    mBaseHeight = height;
    mBaseWidth = width;
  }
  int getBasePictureHeight() const { return mBaseHeight; }
  int getBasePictureWidth() const { return mBaseWidth; }

  // Starts a line of `labels` labels.
  void nextLine(int labels);
  // The entry of the next label (null for a blank or past the entries).
  const FillPic* getNextPicture();

  // The layout and the additional information; blanks are left out (the
  // layout has no form for them). Reading is bounded by `end`; false when
  // the layout cannot be read.
  void writeTo(const jobstr* job, QorSys::fil* file) const;
  bool readFrom(jobstr* job, QorSys::fil* file, long end);
  void writeAdditionalInfoTo(QorSys::fil* file) const;
  void readAdditionalInfoFrom(QorSys::fil* file, long end);

 private:
  void CopyEntriesFrom(const FillPics& other);
  void Clear();
  std::vector<const FillPic*> NonBlankEntries() const;

  std::vector<int32_t> mCounts;
  std::vector<FillPic*> mEntries;  // owned; null for a blank
  int32_t mOptimalLayout = 0;
  int32_t mPosition = 0;
  int32_t mTotal = 0;
  int32_t mMaximumLines = 0;
  int32_t mMaximumLabels = 0;
  int32_t mLineStart = 0;
  bool mDirection = false;
  int32_t mLabelsInLine = 1;
  int32_t mSnake = 0;
  int32_t mCorner = 0;
  int32_t mRotation = 0;
  int32_t mVerticalAlignment = 2;
  int32_t mHorizontalAlignment = 0;
  int32_t mBaseHeight = 0;
  int32_t mBaseWidth = 0;
};

// The fill of one file, or of a list of pictures. The values A to Z2 are
// the step and repeat library's; their meaning is its own.
class KERNEL_API crefil : public Creator {
 public:
  explicit crefil(jobstr* job);
  crefil(const crefil& other);
  crefil& operator=(const crefil& other);
  ~crefil() override;

  void Delete() override;
  Creator* Clone() const override;
  Creator* Copy(cliboatyp* context) override;
  void GetSize(int& v, int& h) const override;
  int GetBoxForPicture(int picture) const override;
  void SetFile(const QorSys::filref& file) { mFile = file; }
  const QorSys::filref& GetFile() const { return mFile; }
  // Takes ownership (null: none).
  void SetPictures(FillPics* pictures);
  const FillPics* GetPictures() const { return mPictures; }
  void WriteToFile(QorSys::fil* file, creiotyp& context) override;
  void ReadFromFile(QorSys::fil* file, creiotyp& context) override;

  // The values of the step and repeat parameters that made the fill, with
  // the defaults of a new fill.
  struct Values {
    int32_t A = 1, B = 1;          // repeats in the two directions
    int32_t vSize = 0, hSize = 0;  // the size `GetSize` answers
    int32_t box = 4;               // page box of the repeated file
    int32_t C = 0, D = 0;
    int32_t E = 0, F = 0;  // step distances
    int32_t G = 0;         // rotation of the repeated file
    int32_t H = 0, I = 0;  // extra gaps after every J-th / K-th step
    int32_t J = 1, K = 1;
    int32_t L = 0, M = 0;  // start offsets of the round staggers
    int32_t N = 0;
    int32_t O = 0;                // stagger pattern
    int32_t P = 0, Q = 0, R = 0;  // stagger every line, stagger switch, -
    int32_t S = 0;                // stagger offset when T is off
    int32_t T = 1;                // stagger by half a step
    int32_t U = 0, V = 0, W = 0, X = 0, Y = 0;
    int32_t Z1 = 0, Z2 = 0;
  };
  Values values;

 private:
  void reset();

  QorSys::filref mFile;
  FillPics* mPictures = nullptr;  // owned
};

// One repetition definition of a `TabularCreator`.
class KERNEL_API repdeftyp {
 public:
  repdeftyp() { reset(); }
  repdeftyp(const repdeftyp&) = default;
  repdeftyp& operator=(const repdeftyp&) = default;
  virtual ~repdeftyp() = default;
  // Clears the values, the file and its name; the rectangles stay.
  void reset();

  int32_t values[8] = {};
  QorSys::filref file;
  std::string name;
  int32_t unsaved = -1;
  int32_t extra[3] = {};
  int32_t box = 4;
  IntRect rects[5];
};

class KERNEL_API TabularCreator : public Creator {
 public:
  explicit TabularCreator(jobstr* job);
  TabularCreator(jobstr* job, const repdeftyp* definitions, int count);
  TabularCreator(const TabularCreator& other) = default;
  TabularCreator& operator=(const TabularCreator& other) = default;

  Creator* Clone() const override;
  Creator* Copy(cliboatyp* context) override;
  void WriteToFile(QorSys::fil* file, creiotyp& context) override;
  void ReadFromFile(QorSys::fil* file, creiotyp& context) override;

  std::vector<repdeftyp> definitions;
};

class KERNEL_API NestedCreator : public Creator {
 public:
  explicit NestedCreator(jobstr* job);
  NestedCreator(jobstr* job, int centerOnBox, int angle);
  NestedCreator(const NestedCreator& other) = default;
  NestedCreator& operator=(const NestedCreator& other) = default;

  Creator* Clone() const override;
  Creator* Copy(cliboatyp* context) override;
  void WriteToFile(QorSys::fil* file, creiotyp& context) override;
  void ReadFromFile(QorSys::fil* file, creiotyp& context) override;
  int GetCenterOnBox() const { return mCenterOnBox; }
  void SetCenterOnBox(int box) { mCenterOnBox = box; }
  int GetAngle() const { return mAngle; }
  void SetAngle(int angle) { mAngle = angle; }

 private:
  int32_t mCenterOnBox = 4;
  int32_t mAngle = 0;
};

// The page box of a picture in the fill that made the object: 4 for a null
// object or one without a fill creator.
KERNEL_API int getBoxFromCreator(const QorDB::Object* object, int picture);
// Registers the prototypes of the three creators (without a job).
KERNEL_API void registerRepetitionCreator();
