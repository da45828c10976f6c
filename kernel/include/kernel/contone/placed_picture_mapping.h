// Mapping placed raster pictures (TIFF and JPEG files) into maps of the job:
// the picture's channels become map channels assigned to separations, and
// its object gets a mapped-image paint that keeps the placement, blend mode,
// soft mask and screen of the placed paint. Spot channels and an alpha
// channel become extra objects grouped with the picture.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>
#include <functional>
#include <vector>

class jobstr;
namespace QorDB {
class Object;
}

// Whether an alpha channel of a placed TIFF becomes an opacity mask of the
// mapped picture (non-zero: yes).
KERNEL_API extern int tiffRecognizeOpacityChannels;

class KERNEL_API MapImages {
 public:
  using ImportCallback = std::function<void(QorDB::Object*&)>;

  // `objectSlot` holds the picture's object (null or empty: the first
  // selected object of the job) and receives the new object. `mix` (64
  // percents handed to the map) and `colour` (64 percents of the new
  // channels, 100 when null) may be null; `mapping` (64 lists: for each file
  // channel the separation slots it maps to, the first one used) with
  // `channelCount` the number of channels it was made for (-1: none).
  // Options: 0x4 accept a mapping of another channel count and leave spot
  // and alpha channels ungrouped; 0x8 take the opacity from channel 63 and
  // build the opacity mask even with a mapping; 0x10 no soft mask; the
  // whole value 1 or 2: no transparent-background mask (1 also ignores the
  // picture's own channel assignment).
  MapImages(jobstr* job, QorDB::Object** objectSlot, const uint8_t* mix, const uint8_t* colour,
            const std::vector<int>* mapping, int channelCount, int options);
  MapImages(const MapImages&) = default;
  MapImages& operator=(const MapImages&) = default;
  ~MapImages();

  // Import mode: the new object goes to the callback and into the slot
  // instead of replacing the old one in the job.
  void SetForPSImport(bool import, ImportCallback callback);
  // Maps raster picture `picture`: the new mapped-image paint, 0 when the
  // picture is no raster picture, -2 without a picture object, -3 when the
  // channels could not be mapped, -4 for a colour kind other than gray and
  // CMYK. A picture that fails keeps its placed paint.
  int MapPlacedImage(int picture);

 private:
  int mapPlacedTiff(int picture, QorDB::Object** object);
  int mapPlacedJpeg(int picture, QorDB::Object** object);
  void BadPaintMapping();
  QorDB::Object* PictureObject(uint32_t m2) const;
  int OneChannelBlackMap(int element);
  QorDB::Object* PaintedCopyInGroup(QorDB::Object* object, uint16_t paint) const;
  uint16_t PictureGroup(QorDB::Object* object, uint16_t paint);

  jobstr* mJob;
  QorDB::Object** mObjectSlot;
  const uint8_t* mMix;
  const uint8_t* mColour;
  const std::vector<int>* mMapping;
  int mChannelCount;
  int mOptions;
  bool mImport = false;
  bool mMessageShown = false;
  ImportCallback mCallback;
  // Set by the picture group: the group that replaces the picture object.
  QorDB::Object* mGroup = nullptr;
};

// `MapImages(...).MapPlacedImage(picture)` in one call.
KERNEL_API int mapPlacedTiffOrJpeg(jobstr* job, int picture, QorDB::Object** objectSlot,
                                   const uint8_t* mix, const uint8_t* colour,
                                   const std::vector<int>* mapping, int channelCount, int options);
// Maps every placed raster picture of the job found on disk (with
// `skipParameterLinked`, not those whose paint has a parameter id) as one
// undo step; says how many could not be mapped. True when one was mapped.
KERNEL_API bool mapAllPictures(jobstr* job, bool skipParameterLinked);
