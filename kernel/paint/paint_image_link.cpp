/*
 * Decides whether the image that paints an object may be passed on as a link. The paint record
 * picks the test: a mapped paint with a suitable soft mask is judged as a soft-mask image, other
 * mapped paints by mapYelkImageLinkPossible, and placed pictures by file type, colour and
 * compression. Other kinds are refused.
 */
#include <kernel/paint/paint_image_link.h>

#include <kernel/contone/map_image_link.h>
#include <kernel/contone/map_psd_queries.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>

#include <objectdb/object.h>
#include <sysio/filref.h>

namespace {

bool PaintLinkPlacedPicture(const jobstr* job, int picture, bool strict) {
  const QorSys::filref* file = picfilref(job, picture);
  if (!file || file->isEmpty()) return false;
  if (strict && picCreator(job, picture) != 0) return false;
  switch (GetPictureType(*file)) {
    case kPictureTypeTiff:
    case kPictureTypePsd:
    case kPictureTypeContone:
      break;
    case kPictureTypeEps:
    case kPictureTypeDcs:
    case kPictureTypePhotoshopEps:
    case kPictureTypeJpeg:
      if (strict) return false;
      break;
    default:
      return false;
  }
  const int colour = piccol(job, picture, nullptr);
  // Refuses 2, 3, 4 and everything from 6 up, so 0, 1 and 5 pass.
  if (colour >= 2 && colour != 5) return false;
  const int compression = picCompression(job, picture);
  // Compression 2 to 4 rules the link out: 1 and 5 pass, 3 does not.
  return compression < 2 || compression > 4;
}

}  // namespace

bool paintYelkImageLinkPossible(jobstr* job, QorDB::Object* object, bool noMix, bool strict) {
  if (!job || !object) return false;
  const paityp* found = paipoi(job, object->getPaint());
  if (!found) return false;
  const paityp paint = *found;
  if (paint.fla == kPaintMapped && paint.maskref != kNoSoftMask) {
    int channelType = 0;
    // Without a matching transparent-background channel the paint goes on to the general mapped
    // test below.
    if (softmaskHasCompatibleAlphaChannel(job, paint.ref, paint.maskref, &channelType, nullptr) &&
        mapChannelTypeIsTransparentBackground(channelType)) {
      return CanOutputAsSoftmaskImage(job, object, paint, nullptr);
    }
  }
  switch (paint.fla) {
    case kPaintMapped:
      return mapYelkImageLinkPossible(job, paint.ref, paint.maskref,
                                      paintHasTransparency(job, object->getPaint()), noMix, strict);
    case kPaintPlaced:
      return PaintLinkPlacedPicture(job, paipicget(job, object->getPaint()), strict);
    default:
      return false;
  }
}
