// File-information records: what an extractor found in a file (format, pages,
// sizes, boxes, separations, fonts, pictures, layers, texts, barcodes, keys,
// station number, trim and bleed, author, dates, XMP packet and preview).
//
// The records hold data and the small amount of logic that decides duplicates
// and separation order; they read no files. An extractor creates a
// `QorFileInfo` with `new`; the caller owns it and deletes it.
//
// Sizes are floats with a unit (`QorFileSizeUnits`); page boxes are in
// millimetres; points convert with 72 to the inch and 25.4 mm to the inch.
#pragma once

#include <fileinfo/fileinfo_export.h>
#include <fileinfo/imaging.h>
#include <syslib/metric.h>
#include <syslib/uni16.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace QorSys {

// Units of the sizes of file-information records.
enum QorFileSizeUnits : int32_t {
  kFileSizePixels = 0,
  kFileSizeMillimeters = 1,
  kFileSizeInches = 2,
};

// ---- List records ----------------------------------------------------------

class FILEINFO_API QorFileInfoSeparation {
 public:
  QorFileInfoSeparation() = default;
  // A separation of that name; the real-separation flag is set.
  explicit QorFileInfoSeparation(const Uni16String& wideName);
  // The image library's channel: its name, its transparency byte and its
  // seven colour bytes; the real-separation flag is set.
  explicit QorFileInfoSeparation(const QorImage::SeparationData& data);

  // The wide name is not empty.
  bool IsValid() const { return !mWideName.empty(); }
  // Exactly one of cyan, magenta, yellow and black is 100 and the others 0.
  bool IsCMYK() const;
  // Equal wide names (code unit for code unit) and equal colour bytes; the
  // narrow name, the angle and the flags are not compared.
  bool operator==(const QorFileInfoSeparation& other) const;

  // True when the names are the same ink name: case, spaces at either end and
  // runs of inner spaces do not count.
  static bool DoSeparationNamesMatch(const QorFileInfoSeparation& a,
                                     const QorFileInfoSeparation& b);
  static bool DoSeparationNamesMatch(const Uni16String& a, const Uni16String& b);

  std::string mName;      // 8-bit ink name (PDF only)
  Uni16String mWideName;  // the identity of the separation
  double mAngle = 0.0;
  double mSecondValue = -1.0;
  bool mOpaque = false;
  bool mTransparency = false;
  bool mRealSeparation = false;  // the colour values are known
  bool mAngleValid = false;
  bool mSkip = false;         // users of the record ignore it
  bool mSoftMaskInk = false;  // used only inside soft masks
  uint8_t mRed = 0;
  uint8_t mGreen = 0;
  uint8_t mBlue = 0;
  uint8_t mCyan = 0;  // percent 0..100, as the other three
  uint8_t mMagenta = 0;
  uint8_t mYellow = 0;
  uint8_t mBlack = 0;
};

class FILEINFO_API QorFileInfoFont {
 public:
  enum FontEmbedded : int32_t {
    kFontEmbeddingUnknown = 0,
    kFontEmbedded = 1,
    kFontNotEmbedded = 2,
  };
  QorFileInfoFont() = default;
  explicit QorFileInfoFont(const Uni16String& name) : mName(name) {}
  QorFileInfoFont(const Uni16String& name, FontEmbedded embedded)
      : mName(name), mEmbedded(embedded) {}

  bool IsValid() const { return !mName.empty(); }
  bool operator==(const QorFileInfoFont&) const = default;

  Uni16String mName;
  FontEmbedded mEmbedded = kFontEmbeddingUnknown;
};

class FILEINFO_API QorFileInfoBox {
 public:
  // The page boxes of PDF.
  enum Box : int32_t {
    kMediaBox = 0,
    kCropBox = 1,
    kBleedBox = 2,
    kTrimBox = 3,
    kArtBox = 4,
  };
  // Height first, then width, both in millimetres.
  QorFileInfoBox(Box type, float height, float width)
      : mType(type), mHeight(height), mWidth(width) {}

  Box GetType() const { return mType; }
  float GetHeight() const { return mHeight; }
  float GetWidth() const { return mWidth; }
  bool operator==(const QorFileInfoBox&) const = default;

 private:
  Box mType;
  float mHeight;
  float mWidth;
};

class FILEINFO_API QorFileInfoPicture {
 public:
  // 2 for an OPI image file name, 1 for every other reference.
  enum Kind : int32_t {
    kPictureReference = 1,
    kPictureOPIFileName = 2,
  };
  bool IsValid() const { return !mName.empty(); }
  bool operator==(const QorFileInfoPicture&) const = default;

  Uni16String mName;  // file name or identifier of the referenced picture
  int32_t mKind = 0;
  Uni16String mPlateName;  // PostScript: plate of a %%PlateFile reference, or "????"
};

class FILEINFO_API QorFileInfoLayer {
 public:
  bool IsValid() const { return !mName.empty(); }
  bool operator==(const QorFileInfoLayer&) const = default;

  Uni16String mName;
  bool mPrint = false;
  bool mView = false;
};

class FILEINFO_API QorFileInfoText {
 public:
  bool operator==(const QorFileInfoText&) const = default;

  Uni16String mText;
};

// No extractor of this library creates barcodes; callers fill the list.
class FILEINFO_API QorFileInfoBarcode {
 public:
  bool IsValid() const { return !mName.empty(); }
  bool operator==(const QorFileInfoBarcode&) const = default;

  Uni16String mName;
  Uni16String mIdentifier;  // identifies the barcode in its list
  Uni16String mValue;
  Uni16String mComment;
};

// No extractor of this library creates keys; callers fill the list.
class FILEINFO_API QorFileInfoKey {
 public:
  bool IsValid() const { return !mName.empty(); }
  bool operator==(const QorFileInfoKey&) const = default;

  Uni16String mName;  // the key's identity
  int32_t mValue = 0;
  Uni16String mDescription;
  Uni16String mComment;
};

class FILEINFO_API QorFileInfoStationNumber {
 public:
  // A 2-D affine matrix; the default is the identity.
  class FILEINFO_API Transformation {
   public:
    Transformation() = default;
    Transformation(double a, double b, double c, double d, double e, double f)
        : mA(a), mB(b), mC(c), mD(d), mE(e), mF(f) {}
    double mA = 1.0;
    double mB = 0.0;
    double mC = 0.0;
    double mD = 1.0;
    double mE = 0.0;
    double mF = 0.0;
  };

  // Inks and tints of the station-number text.
  class FILEINFO_API Color {
   public:
    using Entry = std::pair<std::string, double>;
    using const_iterator = std::vector<Entry>::const_iterator;
    void Add(const std::string& inkName, double tint) { mEntries.emplace_back(inkName, tint); }
    const_iterator Begin() const { return mEntries.begin(); }
    const_iterator End() const { return mEntries.end(); }

   private:
    std::vector<Entry> mEntries;
  };

  class FILEINFO_API TextParameters {
   public:
    enum Alignment : int32_t {
      kAlignment0 = 0,
    };
    TextParameters();

    const QorFileInfoFont& GetFont() const { return mFont; }
    void SetFont(const QorFileInfoFont& font) { mFont = font; }
    double GetSize() const { return mSize; }
    void SetSize(double size) { mSize = size; }
    double GetSpacing() const { return mSpacing; }
    void SetSpacing(double spacing) { mSpacing = spacing; }
    // Horizontal, then vertical.
    std::pair<Alignment, Alignment> GetAlignment() const { return mAlignment; }
    void SetAlignment(Alignment horizontal, Alignment vertical) {
      mAlignment = {horizontal, vertical};
    }

   private:
    QorFileInfoFont mFont;
    double mSize = 12.0;
    double mSpacing = 100.0;
    std::pair<Alignment, Alignment> mAlignment{kAlignment0, kAlignment0};
  };

  QorFileInfoStationNumber(const Transformation& transformation, const Color& color,
                           const TextParameters& textParameters)
      : mTransformation(transformation), mColor(color), mTextParameters(textParameters) {}

  const Transformation& GetTransformation() const { return mTransformation; }
  void SetTransformation(const Transformation& value) { mTransformation = value; }
  const Color& GetColor() const { return mColor; }
  void SetColor(const Color& value) { mColor = value; }
  const TextParameters& GetTextParameters() const { return mTextParameters; }
  void SetTextParameters(const TextParameters& value) { mTextParameters = value; }

 private:
  Transformation mTransformation;
  Color mColor;
  TextParameters mTextParameters;
};

class FILEINFO_API QorFileInfoTrimAndBleed {
 public:
  class FILEINFO_API Region {
   public:
    enum Type : int32_t {
      kBleedingFlap = 0,
      kTrimmableFlap = 1,
    };
    Region() = default;
    Region(double c0, double c1, double c2, double c3, Type type)
        : mCoordinates{c0, c1, c2, c3}, mType(type) {}
    void GetCoordinates(double& c0, double& c1, double& c2, double& c3) const;
    void SetCoordinates(double c0, double c1, double c2, double c3);
    Type GetType() const { return mType; }
    void SetType(Type type) { mType = type; }

   private:
    double mCoordinates[4] = {0.0, 0.0, 0.0, 0.0};
    Type mType = kTrimmableFlap;
  };
  using const_iterator = std::vector<Region>::const_iterator;

  void GetTrim(double& t0, double& t1, double& t2, double& t3) const;
  void SetTrim(double t0, double t1, double t2, double t3);
  double GetBleed() const { return mBleed; }
  void SetBleed(double bleed) { mBleed = bleed; }
  void AddRegion(const Region& region) { mRegions.push_back(region); }
  const_iterator GetRegionsBegin() const { return mRegions.begin(); }
  const_iterator GetRegionsEnd() const { return mRegions.end(); }

 private:
  double mTrim[4] = {0.0, 0.0, 0.0, 0.0};
  double mBleed = 0.0;
  std::vector<Region> mRegions;
};

// ---- Page record -------------------------------------------------------------

// One page. Extractors fill its lists only; sizes, resolutions and preview
// keep their defaults unless a whole page is assigned.
//
// The page owns its preview. A copy (construction or assignment) carries no
// preview: an assigned page drops the preview it had. Moves carry it.
class FILEINFO_API QorFilePageInfo {
 public:
  QorFilePageInfo() = default;
  QorFilePageInfo(const QorFilePageInfo& other);
  QorFilePageInfo(QorFilePageInfo&& other) noexcept;
  QorFilePageInfo& operator=(const QorFilePageInfo& other);
  QorFilePageInfo& operator=(QorFilePageInfo&& other) noexcept;
  virtual ~QorFilePageInfo();

  QorImage* GetPreview() const { return mPreview; }

  // The stored sizes converted to `unit` (see QorFileInfo::GetSizes), with
  // the page's resolutions as they are.
  void GetSizes(float& width, float& height, QorFileSizeUnits unit) const;
  void GetResolutions(uint32_t& horizontal, uint32_t& vertical) const;

  const std::vector<QorFileInfoPicture>& GetPictures() const { return mPictures; }
  const std::vector<QorFileInfoFont>& GetFonts() const { return mFonts; }
  const std::vector<QorFileInfoSeparation>& GetSeparations() const { return mSeparations; }
  std::vector<QorFileInfoSeparation>& GetSeparations() { return mSeparations; }
  const std::vector<QorFileInfoLayer>& GetLayers() const { return mLayers; }
  const std::vector<QorFileInfoText>& GetTexts() const { return mTexts; }
  const std::vector<QorFileInfoBarcode>& GetBarcodes() const { return mBarcodes; }
  const std::vector<QorFileInfoKey>& GetKeys() const { return mKeys; }
  const std::vector<QorFileInfoBox>& GetBoxes() const { return mBoxes; }
  void SetSeparations(const std::vector<QorFileInfoSeparation>& separations) {
    mSeparations = separations;
  }
  uint32_t GetSeparationCount() const { return static_cast<uint32_t>(mSeparations.size()); }
  bool AreSeparationsSorted() const { return mSeparationsSorted; }
  void SetSeparationsSorted(bool sorted) { mSeparationsSorted = sorted; }
  // The first box of that kind, or null.
  const QorFileInfoBox* GetBox(QorFileInfoBox::Box type) const;

  // Add operations: false when refused or, for pictures, fonts, keys and
  // boxes, when an equal item is already listed.
  bool AddPicture(const QorFileInfoPicture& picture);
  bool AddFont(const QorFileInfoFont& font);
  bool AddLayer(const QorFileInfoLayer& layer);
  bool AddKey(const QorFileInfoKey& key);
  bool AddBarcode(const QorFileInfoBarcode& barcode);
  bool AddText(const QorFileInfoText& text);
  bool AddBox(const QorFileInfoBox& box);
  bool AddSeparation(const QorFileInfoSeparation& separation);
  void ClearSeparations() { mSeparations.clear(); }

 private:
  friend class QorFileInfo;

  uint32_t mHorizontalResolution = 72;
  uint32_t mVerticalResolution = 72;
  float mHeight = 0.0f;
  float mWidth = 0.0f;
  QorFileSizeUnits mSizeUnit = kFileSizePixels;
  QorImage* mPreview = nullptr;  // owned
  bool mSeparationsSorted = false;
  std::vector<QorFileInfoPicture> mPictures;
  std::vector<QorFileInfoFont> mFonts;
  std::vector<QorFileInfoSeparation> mSeparations;
  std::vector<QorFileInfoLayer> mLayers;
  std::vector<QorFileInfoText> mTexts;
  std::vector<QorFileInfoBarcode> mBarcodes;
  std::vector<QorFileInfoKey> mKeys;
  std::vector<QorFileInfoBox> mBoxes;
};

// ---- File record -------------------------------------------------------------

// The record of one file. It owns its preview and its pages. A copy
// (construction or assignment) carries no preview and its pages none; moves
// carry them.
class FILEINFO_API QorFileInfo {
 public:
  // 0 unknown or mixed, 1 RGB, 2 CMYK, 3 separations, 4 bitmap, 5 greyscale,
  // 6 Lab, 7 indexed, 8 duotone.
  enum QorFileColorspace : int32_t {
    kColorspaceUnknown = 0,
    kColorspaceRGB = 1,
    kColorspaceCMYK = 2,
    kColorspaceSeparations = 3,
    kColorspaceBitmap = 4,
    kColorspaceGrayscale = 5,
    kColorspaceLab = 6,
    kColorspaceIndexed = 7,
    kColorspaceDuotone = 8,
  };

  // What a request asks for and what a record holds: one set of bits.
  enum QorFileInfoTypes : uint32_t {
    kInfoPreview = 0x1,
    kInfoSizes = 0x4,  // and for PostScript, EPS and PDF the bounding box
    kInfoFonts = 0x8,
    kInfoPictures = 0x10,
    kInfoTexts = 0x20,
    kInfoSeparations = 0x40,
    kInfoAuthor = 0x100,  // PostScript: also the media size of %%DocumentMedia
    kInfoStationNumber = 0x200,
    kInfoTrimAndBleed = 0x400,
    kInfoBoxes = 0x800,
    kInfoXMP = 0x1000,
    kInfoLayers = 0x2000,
    kInfoSoftMaskSeparations = 0x10000,          // request only (PDF)
    kInfoStationNumberTextParameters = 0x20000,  // found only (PDF)
    kInfoStationNumberColor = 0x40000,           // found only (PDF)
  };

  QorFileInfo();
  QorFileInfo(const QorFileInfo& other);
  QorFileInfo(QorFileInfo&& other) noexcept;
  QorFileInfo& operator=(const QorFileInfo& other);
  QorFileInfo& operator=(QorFileInfo&& other) noexcept;
  virtual ~QorFileInfo();

  QorPreviewGeneratorFromAnyFile::JobFormat GetFileFormat() const { return mFileFormat; }
  void SetFileFormat(QorPreviewGeneratorFromAnyFile::JobFormat format) { mFileFormat = format; }
  QorFileColorspace GetFileColorspace() const { return mFileColorspace; }
  void SetFileColorSpace(QorFileColorspace colorspace) { mFileColorspace = colorspace; }

  uint32_t GetAvailableInfoTypes() const { return mAvailableInfoTypes; }
  // ORs `types` into the available info types: they only ever grow.
  void SetInfoTypesAvailable(uint32_t types) { mAvailableInfoTypes |= types; }
  // True when any of `types` is available.
  bool IsInfoTypeAvailable(uint32_t types) const { return (mAvailableInfoTypes & types) != 0; }

  QorImage* GetPreview() const { return mPreview; }
  // Takes ownership of `image` and deletes the preview held before (unless it
  // is `image` itself).
  void SetPreview(QorImage* image);
  QorPreviewGeneratorBase::PreviewType GetPreviewType() const { return mPreviewType; }
  void SetPreviewType(QorPreviewGeneratorBase::PreviewType type) { mPreviewType = type; }

  uint32_t GetPageCount() const { return mPageCount; }
  // Resizes the page list to `count` records.
  void SetPageCount(uint32_t count);
  // Page `index`; std::out_of_range for an index at or beyond the count.
  QorFilePageInfo& GetPageInfo(uint32_t index);
  const QorFilePageInfo& GetPageInfo(uint32_t index) const;
  // Assigns `page` to page `index` (std::out_of_range as GetPageInfo).
  void SetPageInfo(uint32_t index, const QorFilePageInfo& page);

  void SetResolutions(uint32_t horizontal, uint32_t vertical);
  // The resolutions, each 72 when it is 0. Always true.
  bool GetResolutions(uint32_t& horizontal, uint32_t& vertical) const;
  // The same in pixels per inch (Metric::GetPixelsPerInchUnit). Always true.
  bool GetResolutions(Metric& horizontal, Metric& vertical) const;

  void SetSizes(float width, float height, QorFileSizeUnits unit);
  // The stored sizes converted to `unit`. False (and 0, 0) when sizes are not
  // available or either unit is unknown.
  bool GetSizes(float& width, float& height, QorFileSizeUnits unit) const;

  // The count the file announced, or else the size of the separation list.
  uint32_t GetSeparationCount() const;
  void SetSeparationCount(uint32_t count) { mSeparationCount = count; }

  QorFileInfoStationNumber& GetStationNumber() { return mStationNumber; }
  const QorFileInfoStationNumber& GetStationNumber() const { return mStationNumber; }
  void SetStationNumber(const QorFileInfoStationNumber& value) { mStationNumber = value; }
  QorFileInfoTrimAndBleed& GetTrimAndBleed() { return mTrimAndBleed; }
  const QorFileInfoTrimAndBleed& GetTrimAndBleed() const { return mTrimAndBleed; }
  void SetTrimAndBleed(const QorFileInfoTrimAndBleed& value) { mTrimAndBleed = value; }
  // Points.
  std::pair<double, double> GetTrimBoxCenter() const { return mTrimBoxCenter; }
  void SetTrimBoxCenter(double x, double y) { mTrimBoxCenter = {x, y}; }

  const std::vector<QorFileInfoPicture>& GetPictures() const { return mPictures; }
  const std::vector<QorFileInfoFont>& GetFonts() const { return mFonts; }
  const std::vector<QorFileInfoSeparation>& GetSeparations() const { return mSeparations; }
  std::vector<QorFileInfoSeparation>& GetSeparations() { return mSeparations; }
  const std::vector<QorFileInfoLayer>& GetLayers() const { return mLayers; }
  const std::vector<QorFileInfoText>& GetTexts() const { return mTexts; }
  std::vector<QorFileInfoText>& GetTexts() { return mTexts; }
  const std::vector<QorFileInfoBarcode>& GetBarcodes() const { return mBarcodes; }
  const std::vector<QorFileInfoKey>& GetKeys() const { return mKeys; }
  const std::vector<QorFileInfoBox>& GetBoxes() const { return mBoxes; }
  // The first box of that kind, or null.
  const QorFileInfoBox* GetBox(QorFileInfoBox::Box type) const;
  void SetSeparations(const std::vector<QorFileInfoSeparation>& separations) {
    mSeparations = separations;
  }

  // Add operations: false when refused (empty identity); see the page record
  // for what a duplicate does there. On the file record a duplicate picture,
  // font, layer or key is not added and the result is true; a barcode with the
  // identifier of a listed one replaces it; boxes and texts always append.
  bool AddPicture(const QorFileInfoPicture& picture);
  bool AddFont(const QorFileInfoFont& font);
  bool AddLayer(const QorFileInfoLayer& layer);
  bool AddKey(const QorFileInfoKey& key);
  bool AddBarcode(const QorFileInfoBarcode& barcode);
  bool AddText(const QorFileInfoText& text);
  bool AddBox(const QorFileInfoBox& box);
  // Appends a separation whose name is new (clearing the sorted flag). A name
  // already listed sets the duplicate flag; the listed separation is replaced
  // only when the new one is real and the listed one is neither real nor a
  // soft-mask ink.
  bool AddSeparation(const QorFileInfoSeparation& separation);
  // Empties the file's and every page's separation list.
  void ClearSeparations();

  bool AreSeparationsSorted() const { return mSeparationsSorted; }
  void SetSeparationsSorted(bool sorted) { mSeparationsSorted = sorted; }
  bool GetDuplicateSeparationFound() const { return mDuplicateSeparationFound; }
  bool GetIsSeparatedFile() const { return mIsSeparatedFile; }
  void SetIsSeparatedFile(bool value) { mIsSeparatedFile = value; }
  bool IsSeparationOrderApplied() const { return mSeparationOrderApplied; }

  // Moves the separations named in `names` to the front, in the order of the
  // names; true when every separation was named.
  static bool SortSeparationsUsingReference(std::vector<QorFileInfoSeparation>& separations,
                                            const std::vector<Uni16String>& names);
  // The same on the file-level list; the result becomes the sorted flag.
  void SortSeparationsUsingReference(const std::vector<Uni16String>& names);
  // Rebuilds the list with one entry per reference separation, in reference
  // order: the listed separation of that name, else the reference itself.
  static void SortSeparationsUsingReference(std::vector<QorFileInfoSeparation>& separations,
                                            const std::vector<QorFileInfoSeparation>& reference);
  // The previous operation on the file's and every page's list; sets the
  // separation-order-applied flag.
  void SetSeparationOrder(const std::vector<QorFileInfoSeparation>& reference);
  std::vector<Uni16String> GetSeparationOrder() const;
  bool HasSeparationOrder() const { return !mSeparations.empty(); }

  const Uni16String& GetDocumentAuthor() const { return mDocumentAuthor; }
  void SetDocumentAuthor(const Uni16String& author) { mDocumentAuthor = author; }
  // Dates as "year-month-day hour:minute:second" without leading zeros.
  const std::string& GetCreationDate() const { return mCreationDate; }
  void SetCreationDate(const std::string& date) { mCreationDate = date; }
  const std::string& GetLastModificationDate() const { return mLastModificationDate; }
  void SetLastModificationDate(const std::string& date) { mLastModificationDate = date; }
  uint64_t GetFileSize() const { return mFileSize; }
  void SetFileSize(uint64_t size) { mFileSize = size; }

  // The XMP packet as stored in the file.
  const std::string& GetXMPBlob() const { return mXMPBlob; }
  // Copies a NUL-terminated text; null or "" empties the blob.
  void SetXMPBlob(const char* blob);
  bool HasXMPData() const { return !mXMPBlob.empty(); }

 private:
  QorPreviewGeneratorFromAnyFile::JobFormat mFileFormat =
      QorPreviewGeneratorFromAnyFile::kJobFormatUnknown;
  QorFileColorspace mFileColorspace = kColorspaceUnknown;
  uint32_t mAvailableInfoTypes = 0;
  QorImage* mPreview = nullptr;  // owned
  QorPreviewGeneratorBase::PreviewType mPreviewType = QorPreviewGeneratorBase::kPreviewTypeDefault;
  uint32_t mPageCount = 0;
  std::vector<QorFilePageInfo> mPages;
  uint32_t mHorizontalResolution = 72;
  uint32_t mVerticalResolution = 72;
  float mHeight = 0.0f;
  float mWidth = 0.0f;
  QorFileSizeUnits mSizeUnit = kFileSizePixels;
  uint32_t mSeparationCount = 0;
  bool mSeparationOrderApplied = false;
  bool mSeparationsSorted = false;
  bool mIsSeparatedFile = false;
  bool mDuplicateSeparationFound = false;
  std::vector<QorFileInfoPicture> mPictures;
  std::vector<QorFileInfoFont> mFonts;
  std::vector<QorFileInfoSeparation> mSeparations;
  std::vector<QorFileInfoLayer> mLayers;
  std::vector<QorFileInfoText> mTexts;
  std::vector<QorFileInfoBarcode> mBarcodes;
  std::vector<QorFileInfoKey> mKeys;
  std::vector<QorFileInfoBox> mBoxes;
  std::pair<double, double> mTrimBoxCenter{0.0, 0.0};
  QorFileInfoStationNumber mStationNumber;
  QorFileInfoTrimAndBleed mTrimAndBleed;
  Uni16String mDocumentAuthor;
  std::string mLastModificationDate;
  std::string mCreationDate;
  uint64_t mFileSize = 0;
  std::string mXMPBlob;
};

}  // namespace QorSys
