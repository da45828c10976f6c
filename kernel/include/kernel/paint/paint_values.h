// Typed views of a job's colour list and paint table: a colour with its
// 16-bit values, a paint number with its properties and derived paints, and
// the image behind a mapped-image paint. They hold references into the job
// only; every derived colour or paint is registered in its table.
#pragma once

#include <kernel/kernel_export.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <objectdb/objectdb_fwd.h>

#include <cstdint>

class jobstr;

using QorColorStyle = int32_t;
using QorPaintStyle = int32_t;

inline constexpr QorPaintStyle kPaintStyleFlat = 0x1000000;
inline constexpr QorPaintStyle kPaintStyleComplex = 0x2000000;
inline constexpr QorPaintStyle kPaintStyleGradient = 0x2000200;
inline constexpr QorPaintStyle kPaintStyleImage = 0x2000100;
inline constexpr QorPaintStyle kPaintStylePattern = 0x2000400;
inline constexpr QorPaintStyle kPaintStyleVirtual = 0x2000800;

// The 2 x 2 factors and the offset of a paint geometry.
struct KERNEL_API PaintTransformation {
  double a = 1.0, b = 0.0, c = 0.0, d = 1.0;
  int32_t offsetV = 0, offsetH = 0;
};

class KERNEL_API QorColor {
 public:
  explicit QorColor(jobstr* job);
  QorColor(jobstr* job, uint16_t color);
  QorColor(jobstr* job, const uint8_t values[64]);
  QorColor(jobstr* job, const uint16_t values[64]);
  QorColor(const QorColor&) = default;
  QorColor& operator=(const QorColor&) = default;

  jobstr* GetJob() const { return mJob; }
  uint16_t GetColorID() const { return static_cast<uint16_t>(mColor); }
  const uint16_t* GetValues() const { return mValues; }
  static constexpr int GetSize() { return 64; }
  bool IsOverprint(int i) const { return mValues[i] == 0xFF00; }

  float GetLuminance() const;
  QorColorStyle GetColorStyle(float a, float b) const;
  bool operator==(const QorColor& other) const;
  bool operator<(const QorColor& other) const { return GetLuminance() < other.GetLuminance(); }

  static QorColor CreateAverageColor(const QorColor& first, const QorColor& second);
  static QorColor CreateKeepAwayColor(const QorColor& color);
  static QorColor CreatePlainColor(const QorColor& color);
  static bool IsVarnishColor(const QorColor& color);
  static bool IsTechnicalColor(const QorColor& color);
  static bool IsTransparentColor(const QorColor& color) { return color.mColor == 2; }

 private:
  jobstr* mJob = nullptr;
  int32_t mColor = 0;
  const uint16_t* mValues = nullptr;
};

class QorMappedImage;

class KERNEL_API QorPaint {
 public:
  explicit QorPaint(jobstr* job);
  QorPaint(jobstr* job, uint16_t paint);
  explicit QorPaint(const QorColor& color);
  QorPaint(const QorPaint&) = default;
  QorPaint& operator=(const QorPaint&) = default;
  virtual ~QorPaint();

  jobstr* GetJob() const { return mJob; }
  uint16_t GetPaintID() const { return mPaint; }
  bool operator==(const QorPaint& other) const { return mPaint == other.mPaint; }
  bool operator<(const QorPaint& other) const { return GetLuminance() < other.GetLuminance(); }

  paiflag GetType() const;
  paiextraflag GetFlags() const;
  BlendMode GetBlendMode() const;
  bool IsOpaque() const;
  QorColor GetAverageColor() const;
  float GetLuminance() const;
  QorPaintStyle GetPaintStyle(float a, float b) const;
  QorMappedImage GetImage() const;
  PaintTransformation GetTransformation() const;
  bool HasOpacityMask() const;
  // The mask's group, null for none or a missing mask.
  QorDB::Object* GetOpacityMask() const;
  // 1 without a mask (also for a missing one), else the mask's flags.
  paimaskflag GetOpacityMaskFlags() const;
  QorPaint ClearOpacityMask() const;
  bool HasTransparency() const;
  QorPaint GetTransparency() const;
  QorPaint ClearTransparency() const;

  static QorPaint CreateKeepAwayPaint(const QorPaint& paint);

 private:
  jobstr* mJob = nullptr;
  uint16_t mPaint = 0;
};

KERNEL_API bool IsVarnishPaint(const QorPaint& paint);
KERNEL_API bool IsTechnicalPaint(const QorPaint& paint);
KERNEL_API bool IsTransparentPaint(const QorPaint& paint);

// The image of a mapped-image paint, read from the job's map store: the
// size of the map's channel list, its channels per display position and its
// opacity channel with their inversion flags; the colours come from the
// map's colour-list colours.
class KERNEL_API QorMappedImage {
 public:
  QorMappedImage(jobstr* job, uint16_t map);
  // Pixels of the map's channel list (0 for an unknown map).
  int GetWidth() const;
  int GetHeight() const;
  bool HasOpacityChannel() const;
  bool IsOpacityChannelInverted() const;
  // The buffers below are new, width x height bytes, made with the C
  // allocator: the caller owns them and frees them with `free`. Null when
  // there is no such channel or the size cannot be held.
  // The opacity channel of an internal map (tile by tile from the job's
  // contone file, a tile that cannot be read left 0); null for an external
  // map.
  uint8_t* GetOpacityChannel() const;
  bool HasChannel(int position) const;
  bool IsChannelInverted(int position) const;
  // The channel of the separation at display position `position`: gathered
  // from the tiles of an internal map, else read row by row from the
  // channel's picture file with the pixel reader.
  uint8_t* GetChannel(int position) const;
  int GetIntensity(int position) const;
  int GetMinimum(int position) const;
  int GetOpacity(int position) const;

 private:
  jobstr* mJob = nullptr;
  uint16_t mMap = 0;
};
