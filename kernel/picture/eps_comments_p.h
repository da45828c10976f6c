// The comment reader of placed EPS files: in normal mode the bounding box,
// page boxes, page count, inks, fonts, creator and DCS marks, link-file type
// and embedded XML; in Photoshop mode the image resources Photoshop writes
// into the comments, and the clipping path they hold.
#pragma once

#include <appcore/ps_comments_parser.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class jobstr;
class XmlIn;
namespace QorDB {
class Object;
class Sequence;
}  // namespace QorDB
namespace QorSys {
class fil;
}

class epsreatyp : public TivaneCore::PSCommentsParser {
 public:
  static constexpr int kSeparationListSize = 64;
  // Font-comment kinds: document, needed, supplied fonts, supplied and
  // needed resources.
  static constexpr int kFontKinds = 5;

  // Every argument but the file may be null. A separation list has
  // kSeparationListSize entries, all set to -1 here.
  epsreatyp(QorSys::fil* file, jobstr* job, int* separations,
            std::vector<std::string>* documentFonts, std::vector<std::string>* neededFonts,
            std::vector<std::string>* suppliedFonts);
  ~epsreatyp() override;

  void SetPhotoshopMode(bool on) { mPhotoshopMode = on; }

  // Results.
  // 0 go on, 1 failed, 2 finished (Photoshop mode).
  int GetStopState() const { return mStopState; }
  // True when the parse failed: a stop state of 1, or no header line read.
  bool Failed() const { return mStopState == 1 || mHeaderExpected; }
  // Lower-left x, lower-left y, upper-right x, upper-right y.
  const std::array<double, 4>& GetBoundingBox() const { return mBoundingBox; }
  // Page boxes (0 media, 1 crop, 2 bleed, 3 art, 4 trim), each upper-right
  // y, lower-left x, lower-left y, upper-right x.
  const std::array<double, 4>& GetPageBox(int slot) const { return mPageBoxes[slot]; }
  bool HasPageBox(int slot) const { return mPageBoxPresent[slot]; }
  double GetPageCount() const { return mPageCount; }
  // 0, 1 Scitex Brisque, 2 Drev RIP.
  int GetCreatorKind() const { return mCreatorKind; }
  bool IsDCS() const { return mDCS; }
  int GetLinkFileType() const { return mLinkFileType; }
  int GetSeparationCount() const { return mSeparationCount; }
  int GetImageColumns() const { return mImageColumns; }
  int GetImageRows() const { return mImageRows; }
  // 0 none, 2 collecting, 1 done.
  int GetPhotoshopState() const { return mPhotoshopState; }
  // The embedded XML collected, owned by the caller from now on (or null).
  std::unique_ptr<XmlIn> TakeXml();
  // The clipping path built in Photoshop mode, owned by the caller from now
  // on (or null).
  QorDB::Object* TakeClippingPath();

  // Reads one number of a comment the way the comments write them, from the
  // front of `rest`, which is shortened.
  static double ReadNumber(std::string_view& rest);

 protected:
  void HandleLine(std::string_view line) override;
  void Reset() override;
  QorSys::fil* GetFile() const override { return mFile; }
  bool IsDone() const override { return mStopState != 0; }

 private:
  void HandleNormalLine(std::string_view line);
  void HandlePhotoshopLine(std::string_view line);
  bool HandleFontLine(std::string_view line);
  void AddSeparation(int index);
  void ReadCustomColours(std::string_view line);
  void ReadCmykColour(std::string_view line);
  // Reads four numbers into the bounding box; true when all four are 0.
  bool ReadBoundingBox(std::string_view rest);
  void ReadImageData(std::string_view line);
  void DecodeHexLine(std::string_view line);
  void ReadImageResources();
  void BuildClippingPath(const unsigned char* data, size_t size, double resolution);

  QorSys::fil* mFile;
  jobstr* mJob;
  int* mSeparations;
  std::array<std::vector<std::string>*, 3> mFontLists{};
  bool mPhotoshopMode = false;

  bool mHeaderExpected = true;
  bool mHighResolutionBox = false;
  bool mCmykContinuation = false;
  bool mCustomContinuation = false;
  int mStopState = 0;
  int mCreatorKind = 0;
  bool mDCS = false;
  std::array<double, 4> mBoundingBox{};
  std::array<std::array<double, 4>, 5> mPageBoxes{};
  std::array<bool, 5> mPageBoxPresent{};
  double mPageCount = 1.0;
  int mNesting = 0;
  std::unique_ptr<XmlIn> mXml;
  int mImageColumns = -1;
  int mImageRows = -1;
  int mLinkFileType = 0;
  int mSeparationCount = 0;
  std::array<bool, kFontKinds> mFontFlags{};

  bool mCreatorSeen = false;
  int mPhotoshopState = 0;
  std::vector<unsigned char> mPhotoshopData;
  size_t mPhotoshopFill = 0;
  QorDB::Sequence* mClippingPath = nullptr;
};

// The clipping path of a Photoshop EPS file as a compound owned by the
// caller; null when the file names none or its data is damaged.
QorDB::Object* epsreaclipat(jobstr* job, QorSys::fil* file);
