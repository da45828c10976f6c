// Readers of the pixel rows of raster picture files: one interface
// (`pixreatyp`), a reader for TIFF files, one for JPEG files and one over the
// line streams of the image layer (Photoshop documents, separated and
// Photoshop EPS files).
//
// Rows, by the mode given to `pixreaini`:
// - -1: four bytes per pixel, 0, red, green, blue (255 white);
// - a channel index 0 or more: one byte per pixel, 255 where the channel has
//   no ink (light for grey and RGB channels);
// - -3 (kPixelModeAllChannels): every channel of the file per pixel, one
//   byte each, as decoded (ink amounts for ink channels, light for grey and
//   RGB; extra channels as the file stores them);
// - -4: cyan, magenta, yellow, black per pixel, 255 full ink;
// - -6: only the clipping path is wanted; no rows.
// Every reader refuses -2 and -5 and channels it does not have.
#pragma once

#include <appcore/appcore_export.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QorSys {
class fil;
class QorImageStreamBase;
class QorImageInfo;
}  // namespace QorSys
namespace QorDB {
class Object;
}
namespace QorGen {
class colsynlnk;
}

namespace TivaneCore {

// The row mode that delivers every channel of the file.
inline constexpr int kPixelModeAllChannels = -3;

// How the file shows an extra channel: colour space (0 RGB, 1 HSB, 2 CMYK,
// 7 Lab, 8 grey), four 16-bit components, opacity and kind (0 selected
// areas, 1 masked areas, 2 spot colour).
struct PixelChannelDisplay {
  int colourSpace = 0;
  uint16_t components[4] = {0, 0, 0, 0};
  int opacity = 100;
  int kind = 0;
};

// The separations a separated file describes, in order.
struct PixelColorspaceInfo {
  struct Separation {
    std::string name;
    uint8_t cmyk[4] = {0, 0, 0, 0};
  };
  std::vector<Separation> separations;
};

// The colour-link space (QorGen::kSpaceGray, kSpaceRGB, kSpaceCMYK) of a
// picture's colour kind (0 and 1 grey, 2 RGB, 5 CMYK); 0 for the kinds a
// colour link does not convert.
TIVANECORE_API uint32_t ColourLinkSpaceOfKind(int colourKind);

// Frees the decoded lines of the row cache.
TIVANECORE_API void pixcachefree();

// The display link of colour-managed pictures: while one is set, composite
// rows (mode -1) of grey, RGB and CMYK pictures whose colour space it starts
// in go through it into red, green and blue. Null ends it. The link is not
// owned: the caller keeps it alive while it is set.
TIVANECORE_API void tifcolsynset(QorGen::colsynlnk* link);
TIVANECORE_API QorGen::colsynlnk* tifcolsynget();

class TIVANECORE_API pixreatyp {
 public:
  // Pixel format numbers: 1 TIFF, 2 JPEG, 3 foreign raster, 4 Photoshop
  // document, 5 DCS, 6 Photoshop EPS, 7 contone file.
  explicit pixreatyp(int format);
  pixreatyp(const pixreatyp&) = delete;
  pixreatyp& operator=(const pixreatyp&) = delete;
  virtual ~pixreatyp();

  // The next row into `row` (`length` bytes as the mode gives them; a null
  // row skips one). 1 when a row was delivered, 0 when none was.
  virtual int pixrealin(unsigned char* row, int length);
  // Reads the header: resolution numerator (negative when the file gives
  // none) and denominator, rows and columns. 1 refuses the file or the mode;
  // 0 and 2 accept it (2: the TIFF file has no resolution tag).
  virtual int pixreaini(int* numerator, int* denominator, int* rows, int* columns, int mode,
                        unsigned int offset);
  virtual void pixreaend();
  virtual int pixbitspersample();
  // The TIFF compression tag; -1 when unknown.
  virtual int GetImageCompression();
  // The clipping path the file names, as a new DETACHED compound in units
  // about (5000000, 5000000) that the caller owns; null when it names none.
  virtual QorDB::Object* GetClippingPath();
  virtual void pixImageID(std::string& id);
  // Name of extra channel `channel` (0 the first after the process
  // channels); null when it has none.
  virtual const char* pixchannelname(int channel);
  virtual const PixelChannelDisplay* pixchannelDisplayInfo(int channel);
  virtual const PixelColorspaceInfo* getColorspaceInfo();
  virtual bool getChannelName(int channel, std::string& name);
  // Whether extra channel `channel`, which the file neither names nor
  // describes, is an alpha channel. The inks of a picture of several inks
  // (its colour channels, see ColourChannels) are none, named or not, and
  // the extra samples of a TIFF of several inks only when its ExtraSamples
  // tag calls them alpha. Of other files such a channel is one (placed
  // pictures have always taken it for one, and the jobs that place them
  // rely on it).
  bool UnnamedChannelIsAlpha(int channel) const;

  // Rows of mode -4 go through `link` from now on when `convert` is set
  // (the picture's own grey, RGB or CMYK samples become CMYK; a null link or
  // `convert` off ends it). False, and no link, when the link does not start
  // in the picture's colour space or `mode` is not -4.
  bool pixcolsynini(std::shared_ptr<QorGen::colsynlnk> link, bool convert, int mode);

  // Starts the row cache for one channel. The decoded lines of the file
  // read last with a row cache are kept (one file, up to 256 MB): a reader
  // that reads the file from its first row fills them, and once they are
  // complete later readers of the same file (same size and modification
  // time) take their rows from them instead of decoding the file again.
  void pixcachereabeg(QorSys::fil* file, int channel);
  int GetCacheChannel() const { return mCacheChannel; }

  int pixfmt;
  // Every channel of the file, process and extra ones.
  int channelCount = 0;
  // 0 and 1 grey, 2 RGB, 3 palette, 5 CMYK, 6 multichannel.
  int colourKind = 0;
  // The leading channels that carry the picture's colours, the others being
  // extra channels: 1 for grey, 3 for RGB, the four process inks of CMYK
  // and every ink of a TIFF of several inks (a separated file whose inks
  // are not CMYK), of a Photoshop document in multichannel mode and of a
  // DCS file of other inks (the channels before the first alpha channel),
  // whose samples are ink amounts as those of CMYK are.
  int ColourChannels() const;
  int creator = 0;
  bool missingResolutionTag = false;
  // Why pixreaini refused the file, or why a row could not be read, when it
  // knows; empty otherwise.
  std::string refusal;
  std::vector<uint8_t> embeddedProfile;
  // JPEG readers keep these at 0.
  float jpegHorizontal = 0.0f;
  float jpegVertical = 0.0f;

 protected:
  // Turns one decoded line (planes samples per pixel, ink samples as ink
  // amounts, grey and RGB as light) into the row of the mode.
  bool ConvertLine(const uint8_t* line, int planes, int processChannels, unsigned char* row,
                   int length) const;
  // Whether the mode is one this reader serves for a file of `planes`
  // channels.
  static bool ModeServed(int mode, int planes);
  // Row `row` of decoded lines of `pitch` bytes from the row cache; false
  // when the cache is not started, not complete or holds another file.
  bool CachedLine(int row, size_t pitch, uint8_t* line) const;
  // Hands the cache a freshly decoded line of a picture of `rows` rows;
  // lines are kept only in order from the first.
  void StoreCachedLine(int row, int rows, size_t pitch, const uint8_t* line) const;

  int mMode = -1;
  int mRows = 0;
  int mColumns = 0;
  double mResolution = 0.0;  // pixels per inch as handed out
  std::shared_ptr<QorGen::colsynlnk> mLink;
  mutable std::vector<uint8_t> mLinkInput;
  // The display link last looked at, whether it converts this picture, and
  // its red, green and blue output.
  mutable const QorGen::colsynlnk* mScreenLink = nullptr;
  mutable bool mScreenLinkUsable = false;
  mutable std::vector<uint8_t> mScreenRgb;
  int mCacheChannel = -1;
  std::string mCacheKey;  // the file as the cache knows it; empty: no cache
  unsigned int mOffset = 0;
  // The inks of a multichannel picture that are colour channels.
  int mInkChannels = 0;
  std::vector<std::string> mChannelNames;      // extra channels, "" unnamed
  std::vector<PixelChannelDisplay> mDisplays;  // extra channels
  std::vector<bool> mHasDisplay;
  // For each extra channel, whether it holds opacity, for a file that says
  // so of every one; empty otherwise.
  std::vector<bool> mExtraAlpha;
};

class TIVANECORE_API tifreatyp : public pixreatyp {
 public:
  explicit tifreatyp(QorSys::fil* file);
  ~tifreatyp() override;
  int pixrealin(unsigned char* row, int length) override;
  int pixreaini(int* numerator, int* denominator, int* rows, int* columns, int mode,
                unsigned int offset) override;
  void pixreaend() override;
  int pixbitspersample() override;
  int GetImageCompression() override;
  QorDB::Object* GetClippingPath() override;
  // The ImageID tag of the file (see QorSys::TIFFFileIO::GetImageID).
  void pixImageID(std::string& id) override;

 private:
  struct State;
  QorSys::fil* mFile;
  std::unique_ptr<State> mState;
};

class TIVANECORE_API jpegreatyp : public pixreatyp {
 public:
  explicit jpegreatyp(QorSys::fil* file);
  ~jpegreatyp() override;
  int pixrealin(unsigned char* row, int length) override;
  int pixreaini(int* numerator, int* denominator, int* rows, int* columns, int mode,
                unsigned int offset) override;
  void pixreaend() override;
  int pixbitspersample() override { return 8; }
  QorDB::Object* GetClippingPath() override;

 private:
  struct State;
  QorSys::fil* mFile;
  std::unique_ptr<State> mState;
};

class TIVANECORE_API ImageStreamPixelReader : public pixreatyp {
 public:
  ImageStreamPixelReader(int format, QorSys::fil* file,
                         std::unique_ptr<QorSys::QorImageStreamBase> stream,
                         std::unique_ptr<QorSys::QorImageInfo> info);
  ~ImageStreamPixelReader() override;
  int pixrealin(unsigned char* row, int length) override;
  int pixreaini(int* numerator, int* denominator, int* rows, int* columns, int mode,
                unsigned int offset) override;
  void pixreaend() override;
  int pixbitspersample() override;
  int GetImageCompression() override;
  QorDB::Object* GetClippingPath() override;
  const QorSys::QorImageStreamBase* GetStream() const { return mStream.get(); }

 private:
  std::unique_ptr<QorSys::QorImageStreamBase> mStream;
  std::unique_ptr<QorSys::QorImageInfo> mInfo;
  std::vector<uint8_t> mLine;
  int mNext = 0;     // the row delivered next
  int mDecoded = 0;  // the row the stream gives next
};

}  // namespace TivaneCore
