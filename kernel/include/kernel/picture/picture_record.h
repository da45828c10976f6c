// The base record of every placed picture (`picturetyp`) and the header
// record that the header readers of placed files fill (`PictureHeader`).
//
// Page-box kinds: 0 MediaBox, 1 CropBox, 2 BleedBox, 3 ArtBox, 4 TrimBox. A
// kind a file does not carry falls back to 0 -> none, 1 -> 0, 2 -> 1, 3 -> 1,
// 4 -> 1.
#pragma once

#include <kernel/creator/nested_parameters.h>
#include <kernel/kernel_export.h>

#include <sysio/drapix.h>
#include <sysio/filref.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class jobstr;
namespace QorDB {
class Object;
}
namespace Xml {
class Element;
}

inline constexpr int kPageBoxKindCount = 5;
inline constexpr int kPictureSeparationCount = 64;

// The kind a missing page-box kind falls back to; 0 for 0 and for kinds out
// of range.
KERNEL_API int PageBoxFallback(int kind);

// A rectangle of doubles in points; the order of the four values is the one
// of the kind that stores it.
using PictureRect = std::array<double, 4>;

class KERNEL_API picturetyp {
 public:
  picturetyp();
  // Copies take deep copies of the previews and page boxes: every buffer has
  // one owner.
  picturetyp(const picturetyp& other);
  picturetyp& operator=(const picturetyp& other);
  virtual ~picturetyp();

  void setdefaultcolor(uint8_t red, uint8_t green, uint8_t blue);
  void getdefaultcolor(uint8_t* red, uint8_t* green, uint8_t* blue) const;
  // Builds the reduced preview again from the composite preview (null when
  // there is none).
  void RebuildPreview();
  int getPageCount() const { return pageCount; }
  int getPageWanted() const { return pageWanted; }

  // Takes ownership of a composite preview (the old one is freed).
  void SetPreview(QorSys::drapix* pix);
  void SetReducedPreview(QorSys::drapix* pix);
  // Stores a page box (kind 0 to 4) or clears it (nullopt).
  void SetPageBox(int kind, const std::optional<PictureRect>& rect);
  const PictureRect* GetPageBox(int kind) const;

  QorSys::filref fileRef;
  QorSys::drapix* preview = nullptr;         // owned: composite preview
  QorSys::drapix* reducedPreview = nullptr;  // owned: thumbnail kept in the job file
  std::array<QorSys::drapix*, kPictureSeparationCount> separationPreviews{};  // owned
  QorSys::drapix* defaultColorPixel = nullptr;  // owned: 1 x 1, bytes 0, r, g, b
  std::array<uint8_t, 3> defaultColor{128, 128, 128};
  PictureRect boundingBox{};
  std::array<PictureRect*, kPageBoxKindCount> pageBoxes{};  // owned, null when absent
  int separationCount = 0;
  int fileExists = -1;  // -1 not yet asked, 0 missing, 1 present
  int pageCount = 1;
  int pageWanted = 0;
  int originalOriginV = 0;
  int originalOriginH = 0;
  bool invalid = false;
  int creator = 0;  // application class that wrote a raster file

 private:
  void FreeBuffers();
  void CopyBuffersFrom(const picturetyp& other);
  void DrawDefaultPixel();
};

class KERNEL_API PictureHeader {
 public:
  PictureHeader();
  PictureHeader(const PictureHeader&) = delete;
  PictureHeader& operator=(const PictureHeader&) = delete;
  virtual ~PictureHeader();

  bool mustReadPreview() const { return mReadPreview; }
  void setReadPreview(bool on) { mReadPreview = on; }
  bool mustReadPageBoxes() const { return mReadPageBoxes; }
  void setReadPageBoxes(bool on) { mReadPageBoxes = on; }
  bool mustReadNestedParameters() const { return mReadNestedParameters; }
  void setReadNestedParameters(bool on) { mReadNestedParameters = on; }
  bool mustReadJobTicket() const { return mReadJobTicket; }
  void setReadJobTicket(bool on) { mReadJobTicket = on; }

  // Not owned: handed on to the record.
  QorSys::drapix* getPreview() const { return mPreview; }
  void setPreview(QorSys::drapix* pix) { mPreview = pix; }
  // Slot i (0 to 63; others ignored) with the separation's name.
  void setSeparatedPreview(int index, QorSys::drapix* pix, const std::string& name);
  // The preview of the first slot whose name equals `name` ignoring case;
  // null when none does.
  QorSys::drapix* getSeparatedPreview(const std::string& name) const;
  // The preview of slot `index`; null for an empty slot or one out of range.
  QorSys::drapix* getSeparatedPreviewAt(int index) const;

  void setSize(int height, int width, int top, int bottom, int left, int right);
  void getSize(int* height, int* width, int* top, int* bottom, int* left, int* right) const;

  int getPageCount() const { return mPageCount; }
  void setPageCount(int count) { mPageCount = count; }
  int getSeparationCount() const { return mSeparationCount; }
  void setSeparationCount(int count) { mSeparationCount = count; }
  int getResolution() const { return mResolution; }
  void setResolution(int resolution) { mResolution = resolution; }

  void setSeparationMapping(const int* mapping);
  // Entry i of the mapping; -1 for an index out of range.
  int getMappedSeparation(int index) const;
  void setSeparationUsage(const unsigned char* usage);
  void getSeparationUsage(unsigned char* usage) const;

  void setPageBox(int kind, const PictureRect& rect);
  std::optional<PictureRect> getPageBox(int kind) const;
  // Follows the fallback table from `kind` to a present box or kind 0.
  int getDefaultPageBoxType(int kind) const;

  void setNestedParameters(const NestedParameters& parameters) { mNested = parameters; }
  NestedParameters getNestedParameters() const { return mNested; }

  // Takes ownership and frees the previous element.
  void setJobTicket(std::unique_ptr<Xml::Element> ticket);
  // Hands ownership to the caller and leaves null.
  std::unique_ptr<Xml::Element> getJobTicket();

  QorDB::Object* getClippingPath() const { return mClippingPath; }
  void setClippingPath(QorDB::Object* path) { mClippingPath = path; }

  void setColorProfileData(bool colorManaged, const std::string& profileName);
  bool hasColorProfileData() const { return mColorProfileData; }
  bool isColorManaged() const { return mColorManaged; }
  const std::string& getProfileName() const { return mProfileName; }

  bool hasSeparatedPreview() const { return mHasSeparatedPreview; }
  void setHasSeparatedPreview(bool on) { mHasSeparatedPreview = on; }
  int getFileVersion() const { return mFileVersion; }
  void setFileVersion(int version) { mFileVersion = version; }

  void getOriginalOrigin(int* v, int* h) const;
  // Stores the origin; with `shift` also moves every present page box (v
  // added to top and bottom, h subtracted from left and right) and the
  // visible box (v and h subtracted).
  void setOriginalOrigin(int v, int h, bool shift);

  int getPreviewBox() const { return mPreviewBox; }
  void setPreviewBox(int kind) { mPreviewBox = kind; }
  bool SeparationsFound() const { return mSeparationsFound; }
  void SetSeparationsFound() { mSeparationsFound = true; }
  int getRotationType() const { return mRotationType; }
  void setRotationType(int type) { mRotationType = type; }
  std::shared_ptr<std::string> GetXMPData() const { return mXmpData; }
  void SetXMPData(std::shared_ptr<std::string> data) { mXmpData = std::move(data); }

  // Compares the header's colour management with the job's and tells the
  // user when they differ.
  void runColorProfilesCheck(jobstr* job) const;

 private:
  bool mReadPreview = true;
  bool mReadPageBoxes = true;
  bool mReadNestedParameters = true;
  bool mReadJobTicket = false;
  QorSys::drapix* mPreview = nullptr;
  std::array<QorSys::drapix*, kPictureSeparationCount> mSeparatedPreviews{};
  std::array<std::string, kPictureSeparationCount> mSeparationNames;
  int mHeight = 0;
  int mWidth = 0;
  int mVisibleTop = 0;
  int mVisibleBottom = 0;
  int mVisibleLeft = 0;
  int mVisibleRight = 0;
  int mPageCount = 0;
  int mSeparationCount = 0;
  int mResolution = 0;
  std::array<int, kPictureSeparationCount> mSeparationMapping{};
  std::array<unsigned char, kPictureSeparationCount> mSeparationUsage{};
  std::array<std::optional<PictureRect>, kPageBoxKindCount> mPageBoxes;
  NestedParameters mNested;
  std::unique_ptr<Xml::Element> mJobTicket;
  QorDB::Object* mClippingPath = nullptr;
  bool mColorProfileData = false;
  bool mColorManaged = false;
  std::string mProfileName;
  bool mHasSeparatedPreview = false;
  int mFileVersion = 0;
  int mOriginalOriginV = 0;
  int mOriginalOriginH = 0;
  int mPreviewBox = 0;
  bool mSeparationsFound = false;
  int mRotationType = 0;
  std::shared_ptr<std::string> mXmpData;
};
