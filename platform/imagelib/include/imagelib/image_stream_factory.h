// Full-resolution line streams of picture files that have no reader of their
// own (Photoshop documents; separated and Photoshop EPS files come with
// their own streams), made by one factory that keeps the last file it opened.
#pragma once

#include <imagelib/image_resolution.h>
#include <imagelib/image_resources.h>
#include <imagelib/image_stream.h>
#include <imagelib/imagelib_export.h>
#include <syslib/uni16.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace QorSys {

// What a stream holds. Lines carry `planes` 8-bit samples per pixel,
// interleaved; ink samples (CMYK, multichannel and spot channels) hold 255
// minus the ink, grey and RGB samples their light (255 white).
class IMAGELIB_API QorImageInfo {
 public:
  // A channel the caller describes before the stream is made (separations
  // of an EPS file), or that the file names (extra channels).
  struct Channel {
    Uni16String name;
    double cmyk[4] = {0, 0, 0, 0};  // 0 to 2.55 (byte / 100)
    double rgb[3] = {0, 0, 0};
    int type = 0;  // 5 process ink, 2 spot ink
    double last = 0.0;
  };

  int width = 0;
  int height = 0;
  int planes = 0;
  // 0 and 1 grey, 2 RGB, 5 CMYK, 6 multichannel.
  int colourKind = 0;
  // Colour channels before the extra ones: 1 grey, 3 RGB, 4 CMYK, 0
  // multichannel.
  int processChannels = 0;
  int bitsPerSample = 8;
  int compression = 0;
  // Divisor 0 when the file gives none.
  ImageResolution resolution{72, 0};
  // Names and display colours of the extra channels.
  ImageResources resources;
  std::vector<uint8_t> iccProfile;
};

class IMAGELIB_API QorImageFileStreamFactory {
 public:
  // Why a stream could not be made: 1 unreadable, 2 no Photoshop
  // signature, 3 unknown version, 4 bit depth, 5 colour mode, 6 compression,
  // 7 a kind the factory has no stream for.
  class IMAGELIB_API Error {
   public:
    explicit Error(int code) : mCode(code) {}
    int GetCode() const { return mCode; }

   private:
    int mCode;
  };

  QorImageFileStreamFactory();
  ~QorImageFileStreamFactory();
  QorImageFileStreamFactory(const QorImageFileStreamFactory&) = delete;
  QorImageFileStreamFactory& operator=(const QorImageFileStreamFactory&) = delete;

  // The size in inches and the separations of the next EPS stream.
  void SetSize(double widthInches, double heightInches);
  double GetWidthInches() const { return mWidthInches; }
  double GetHeightInches() const { return mHeightInches; }
  std::vector<QorImageInfo::Channel>& Channels() { return mChannels; }

  // A stream of the file at `path` of `kind` (4 Photoshop document, 5 DCS,
  // 6 Photoshop EPS, 7 contone file); `kind` may come back changed. Throws
  // Error when the file cannot be streamed. `info` receives what the stream
  // holds.
  std::unique_ptr<QorImageStreamBase> CreateImageStream(const std::filesystem::path& path,
                                                        int& kind,
                                                        std::unique_ptr<QorImageInfo>& info,
                                                        bool fullResolution);
  // Forgets the file opened last.
  void ResetCache();
  // The file opened last; empty after ResetCache.
  const std::filesystem::path& GetCachedPath() const { return mCachedPath; }

 private:
  double mWidthInches = 0;
  double mHeightInches = 0;
  std::vector<QorImageInfo::Channel> mChannels;
  std::filesystem::path mCachedPath;
};

}  // namespace QorSys
