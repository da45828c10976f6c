/*
 * Turns a placed TIFF or JPEG picture into a mapped one, whose file channels print through
 * separations of the job. MapImages::MapPlacedImage runs the sequence: mapPlacedJpeg or
 * mapPlacedTiff builds the map and a paint with the placed paint's other attributes, then a copy
 * of the object takes that paint and replaces the old object. Where spot or alpha channels meet a
 * transparent background, PictureGroup builds a group with opacity masks instead. Negative results
 * report failure all the way up. mapAllPictures first collects the job's pictures and then maps
 * them one by one.
 */
#include <kernel/contone/placed_picture_mapping.h>

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_data_copy.h>
#include <kernel/contone/map_psd_queries.h>
#include <kernel/contone/map_rebuild.h>
#include <kernel/contone/map_store.h>
#include <kernel/creator/creator.h>
#include <kernel/creator/creator_services.h>
#include <kernel/creator/strokes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/softmask_visitors.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/picture/paimap_group_creator.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_usage.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/object_properties.h>
#include <objectdb/placement.h>
#include <objectdb/visitor.h>
#include <sysio/filref.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

// Zero keeps mapPlacedTiff from turning the first alpha channel into an opacity mask; the mapped
// paint then keeps the mask of the placed one.
int tiffRecognizeOpacityChannels = 1;

namespace {

// Lets mapPlacedTiff take the caller's mapping over assigned channels even when the channel counts
// differ, and keeps MapPlacedImage from building a group.
constexpr int kMapImagesAcceptMapping = 0x4;
constexpr int kMapImagesOpacityFrom63 = 0x8;
constexpr int kMapImagesNoSoftMask = 0x10;
// Raster pictures are numbered from here while getTiffInstance counts from 0, so picture 10003 is
// record 3.
constexpr int kMapImagesFirstRaster = 10000;
// The kind under which a mapped copy is recorded as the replacement of its
// picture: not 0, the shape is the same.
constexpr int kMapSameShapeReplacement = 1;

// The separation of process colour `index` (0 cyan .. 3 black), created
// when the job has none.
int MapImagesProcessSeparation(jobstr* job, int index) {
  if (sepgetcmyk(job, index) < 0) sepnewcmyk(job, index, true);
  return sepgetcmyk(job, index);
}

// An empty list gives -1, the value channelMap uses for a channel without a slot. Later entries of
// a list are dropped here and reach mapdevicen through `further`.
int MapImagesFirstEntry(const std::vector<int>& list) { return list.empty() ? -1 : list.front(); }

void MapImagesSay(const char* key) {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key), 2, 1);
}

}  // namespace

// The pointers are kept, not what they point to, so the arrays must outlive the object. Unless
// null, `mapping` has to hold kMapSlotCount lists, because that many are copied for mapdevicen.
MapImages::MapImages(jobstr* job, QorDB::Object** objectSlot, const uint8_t* mix,
                     const uint8_t* colour, const std::vector<int>* mapping, int channelCount,
                     int options)
    : mJob(job),
      mObjectSlot(objectSlot),
      mMix(mix),
      mColour(colour),
      mMapping(mapping),
      mChannelCount(channelCount),
      mOptions(options) {}

MapImages::~MapImages() = default;

// Has to be called before MapPlacedImage. With `import` set, the copy goes to the callback and the
// old object is removed outright, with no ReplaceObject, undo step or window update.
void MapImages::SetForPSImport(bool import, ImportCallback callback) {
  mImport = import;
  mCallback = std::move(callback);
}

// Shown at most once per MapPlacedImage call, which resets the flag. The callers also set mMapping
// to null, so the refused lists do not reach mapdevicen.
void MapImages::BadPaintMapping() {
  if (mMessageShown) return;
  mMessageShown = true;
  MapImagesSay("UNABLE TO RESTORE ORIGINAL PAINT MAPPING");
}

// The caller's object wins; the tree is searched only when the slot is missing or empty. The
// answer can be null, which the callers turn into -2.
QorDB::Object* MapImages::PictureObject(uint32_t m2) const {
  if (mObjectSlot && *mObjectSlot) return *mObjectSlot;
  QorDB::SpatialTree* tree = jobGetSpahan(mJob);
  if (!tree) return nullptr;
  QorDB::ListScan scan(tree, 0x80000008, 0x8830000, 0x10000, m2, 0);
  return scan.nexhig();
}

// A map of one channel, `element`, printing black at 100 %.
int MapImages::OneChannelBlackMap(int element) {
  const int black = MapImagesProcessSeparation(mJob, 3);
  if (black < 0 || element < 0) return -1;
  uint8_t colours[kMapSlotCount];
  uint8_t alphas[kMapSlotCount];
  uint8_t mixes[kMapSlotCount] = {};
  int parameters[kMapSlotCount] = {};
  std::fill(std::begin(colours), std::end(colours), 255);
  std::fill(std::begin(alphas), std::end(alphas), 100);
  colours[black] = 100;
  mapdatbeg(mJob);
  mapdatdo(mJob, element, black, 0);
  return mapdatend(mJob, colours, alphas, mixes, parameters);
}

// A new group holding a copy of `object` painted with `paint`.
QorDB::Object* MapImages::PaintedCopyInGroup(QorDB::Object* object, uint16_t paint) const {
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::Object* copy = QorDB::objdup(object);
  copy->setPaint(paint, true);
  QorDB::objins(group, copy);
  return group;
}

// Returns the new paint, -2 without an object or paint, -3 without a record, file or map, and -4
// for a colour kind it cannot map. Kinds 0 and 1 take one channel and kind 5 takes four; a mapping
// with another count gives way to the process separations.
int MapImages::mapPlacedJpeg(int picture, QorDB::Object** object) {
  const tfftyp* record = getTiffInstance(mJob, picture - kMapImagesFirstRaster);
  const QorSys::filref* ref = picfilref(mJob, picture);
  if (!record || !ref) return -3;
  std::array<uint8_t, kMapSlotCount> percents;
  for (int i = 0; i < kMapSlotCount; ++i)
    percents[static_cast<size_t>(i)] = mColour ? mColour[i] : 100;
  std::vector<int> slots(kMapSlotCount, -1);
  const int kind = record->colourKind;
  if (kind < 0) return -4;
  if (kind == 0 || kind == 1) {
    if (mChannelCount == 1 && mMapping) {
      slots[0] = MapImagesFirstEntry(mMapping[0]);
    } else {
      if (mMapping) {
        BadPaintMapping();
        mMapping = nullptr;
      }
      slots[0] = MapImagesProcessSeparation(mJob, 3);
    }
  } else if (kind == 5) {
    if (mChannelCount == 4 && mMapping) {
      for (size_t c = 0; c < 4; ++c) slots[c] = MapImagesFirstEntry(mMapping[c]);
    } else {
      if (mMapping) {
        BadPaintMapping();
        mMapping = nullptr;
      }
      for (int c = 0; c < 4; ++c)
        slots[static_cast<size_t>(c)] = MapImagesProcessSeparation(mJob, c);
    }
  } else {
    return -4;
  }
  std::vector<std::vector<int>> further;
  if (mMapping) further.assign(mMapping, mMapping + kMapSlotCount);
  const int map = mapdevicen(mJob, *ref, percents.data(), slots, record->channelNames, mMix,
                             mMapping ? &further : nullptr);
  if (map < 0) return -3;
  *object = PictureObject(0);
  if (!*object) return -2;
  const paityp* placed = paipoi(mJob, (*object)->getPaint());
  if (!placed) return -2;
  return painewmap(mJob, 0, static_cast<uint16_t>(map), placed->mat, placed->opa, placed->blendmode,
                   placed->maskref, placed->scr);
}

// Same result codes as mapPlacedJpeg, but the channel assignment lives in the picture's record: it
// is reused when suitable, and a new one is written back there.
int MapImages::mapPlacedTiff(int picture, QorDB::Object** object) {
  tfftyp* record = getTiffInstance(mJob, picture - kMapImagesFirstRaster);
  const QorSys::filref* ref = picfilref(mJob, picture);
  if (!record || !ref) return -3;
  const int type = static_cast<int>(GetPictureType(*ref));
  // The options are compared as a whole value here, not as bits: 1 makes a TIFF or JPEG start a
  // fresh assignment, while 5 (1 with kMapImagesAcceptMapping) can still reuse the old one and
  // leaves transparentBackground true.
  const bool reuse = !(mOptions == 1 && (type == static_cast<int>(kPictureTypeTiff) ||
                                         type == static_cast<int>(kPictureTypeJpeg)));
  bool transparentBackground = mOptions != 1 && mOptions != 2;
  std::array<uint8_t, kMapSlotCount> percents;
  for (int i = 0; i < kMapSlotCount; ++i)
    percents[static_cast<size_t>(i)] = mColour ? mColour[i] : 100;
  const bool assigned = std::any_of(record->channelMap.begin(), record->channelMap.end(),
                                    [](int slot) { return slot != -1; });
  // The leading valid entries of alphaList are taken off the caller's count: 5 channels with one
  // alpha give 4, which is then compared with the record's channelCount. A count of -1 stays as it
  // is.
  int count = mChannelCount;
  if (mMapping && count >= 0) {
    for (const int extra : record->alphaList) {
      if (extra < 0) break;
      --count;
    }
  }
  if (reuse && (assigned || (mMapping && count == record->channelCount))) {
    if (mMapping) {
      if (count == record->channelCount || (mOptions & kMapImagesAcceptMapping)) {
        for (size_t c = 0; c < kRasterChannelSlots; ++c) {
          record->channelMap[c] = MapImagesFirstEntry(mMapping[c]);
        }
      } else {
        // The record's own channelMap stays in force, so the mix and percentages that came with
        // the refused mapping are dropped as well.
        BadPaintMapping();
        mMapping = nullptr;
        mMix = nullptr;
        percents.fill(100);
      }
    }
  } else {
    const int kind = record->colourKind;
    // percents is indexed by separation slot, not by channel: file channel 2 assigned to slot 7
    // sets percents[7]. A slot of -1 is stored but sets no percentage.
    const auto assign = [&](size_t channel, int slot) {
      record->channelMap[channel] = slot;
      if (slot >= 0 && slot < kMapSlotCount) percents[static_cast<size_t>(slot)] = 100;
    };
    // Tested before channelMap is cleared, so a refused picture keeps its assignment.
    if (kind < 0 || (kind != 0 && kind != 1 && kind != 5)) return -4;
    // Starting from zero leaves slots without a channel at 0; mColour has no effect in this
    // branch.
    percents.fill(0);
    record->channelMap.fill(-1);
    if (kind == 0 || kind == 1) {
      if (count == 1 && mMapping) {
        assign(0, MapImagesFirstEntry(mMapping[0]));
      } else {
        if (mMapping) {
          BadPaintMapping();
          mMapping = nullptr;
        }
        assign(0, MapImagesProcessSeparation(mJob, 3));
      }
    } else if (count == 4 && mMapping) {
      for (size_t c = 0; c < 4; ++c) assign(c, MapImagesFirstEntry(mMapping[c]));
    } else {
      if (mMapping) {
        BadPaintMapping();
        mMapping = nullptr;
      }
      for (int c = 0; c < 4; ++c)
        assign(static_cast<size_t>(c), MapImagesProcessSeparation(mJob, c));
    }
  }
  const std::vector<int> slots(record->channelMap.begin(), record->channelMap.end());
  std::vector<std::vector<int>> further;
  if (mMapping) further.assign(mMapping, mMapping + kMapSlotCount);
  int map = mapdevicen(mJob, *ref, percents.data(), slots, record->channelNames, mMix,
                       mMapping ? &further : nullptr);
  if (map < 0) return -3;
  const uint8_t* mix = colsep(mJob, static_cast<uint16_t>(mapmix(mJob, map)));
  if (mix) {
    const int copied = mapdatcop(mJob, map, mix, percents.data());
    if (copied >= 0) map = copied;
  }
  // alphaList holds file channel numbers, so the separation slot is found through channelMap. The
  // result is -1 for no alpha channel as well as for one without a slot.
  const int firstExtra = record->alphaList[0];
  const int extraSlot =
      firstExtra >= 0 && firstExtra < kRasterChannelSlots ? record->channelMap[firstExtra] : -1;
  if (extraSlot >= 0 && mapElenumIsTransparentBackground(mJob, mapelenum(mJob, map, extraSlot))) {
    transparentBackground = true;
  }
  *object = PictureObject(0x8820000);
  if (!*object) return -2;
  const paityp* placedRecord = paipoi(mJob, (*object)->getPaint());
  if (!placedRecord) return -2;
  // A copy of the record, because painewmap and masknew below create paints while its fields are
  // still needed.
  const paityp placed = *placedRecord;
  uint16_t mask = placed.maskref;
  // The alpha channel becomes the soft mask: a copy of the object painted with that channel in
  // black goes into a group, which masknew takes. Without a slot, OneChannelBlackMap gets -1 and
  // returns -1, and the placed mask stays.
  if (transparentBackground && (!mMapping || (mOptions & kMapImagesOpacityFrom63)) &&
      firstExtra >= 0 && tiffRecognizeOpacityChannels != 0) {
    const int slot = (mOptions & kMapImagesOpacityFrom63) ? 63 : extraSlot;
    const int alphaMap = OneChannelBlackMap(slot >= 0 ? mapelenum(mJob, map, slot) : -1);
    if (alphaMap >= 0) {
      const uint16_t alphaPaint = painewmap(mJob, 0, static_cast<uint16_t>(alphaMap), placed.mat,
                                            kOpaque, Normal, kNoSoftMask, kPaintNoScreen);
      mask = masknew(mJob, PaintedCopyInGroup(*object, alphaPaint), 2);
    }
  }
  return painewmap(mJob, 0, static_cast<uint16_t>(map), placed.mat, placed.opa, placed.blendmode,
                   mask, placed.scr);
}

// The group of a mapped picture with spot or alpha channels: the picture
// without its spot channels, each spot channel as a flat paint of its
// separation through an opacity mask of the channel, the whole under the
// mask channel. The group goes to `mGroup`; the answer is the picture's own
// paint.
uint16_t MapImages::PictureGroup(QorDB::Object* object, uint16_t paint) {
  const paityp* record = paipoi(mJob, paint);
  if (!record) return paint;
  const paityp p = *record;
  const int map = p.ref;
  QorDB::Sequence* group = QorDB::gronew();
  const int withoutSpots = mapResetSpotChannels(mJob, map);
  const uint16_t first =
      painewmap(mJob, 0, static_cast<uint16_t>(withoutSpots >= 0 ? withoutSpots : map), p.mat,
                p.opa, p.blendmode, p.maskref, p.scr);
  QorDB::Object* picture = QorDB::objdup(object);
  picture->setPaint(first, true);
  QorDB::objins(group, picture);
  MapImagesProcessSeparation(mJob, 3);
  std::vector<std::pair<int, int>> spots;
  mapGetSpotChannels(mJob, map, spots);
  for (const auto& [slot, element] : spots) {
    // A channel whose mask map cannot be built is left out, and the loop goes on with the others.
    const int spotMap = OneChannelBlackMap(element);
    if (spotMap < 0) continue;
    const uint16_t spotPaint = painewmap(mJob, 0, static_cast<uint16_t>(spotMap), p.mat, kOpaque,
                                         Normal, kNoSoftMask, kPaintNoScreen);
    const uint16_t spotMask = masknew(mJob, PaintedCopyInGroup(object, spotPaint), 6);
    uint8_t values[kMapSlotCount];
    std::fill(std::begin(values), std::end(values), 255);
    // The channel's pixels sit in the mask and its separation in the flat paint: for a spot in
    // slot 7, values[7] is 100 and the other entries stay 255.
    values[slot] = 100;
    QorDB::Object* spot = QorDB::objdup(object);
    spot->setPaint(painewflat(mJob, 0, values, kOpaque, Normal, spotMask, p.scr, false), true);
    QorDB::objins(group, spot);
  }
  uint16_t groupPaint = 3;
  // Without a mask channel the group keeps plain paint 3; with one, that paint gets the channel as
  // its soft mask and the user is told.
  const int maskChannel = mapGetFirstMaskChannel(mJob, map);
  if (maskChannel >= 0) {
    const int maskMap = OneChannelBlackMap(maskChannel);
    if (maskMap >= 0) {
      const uint16_t maskPaint = painewmap(mJob, 0, static_cast<uint16_t>(maskMap), p.mat, kOpaque,
                                           Normal, kNoSoftMask, kPaintNoScreen);
      groupPaint =
          paintAdjustSoftMask(mJob, 3, masknew(mJob, PaintedCopyInGroup(object, maskPaint), 2));
      MapImagesSay("PLACE PICTURE/PLACED PSD CONTAINS ALPHA CHANNEL");
    }
  }
  group->setPaint(groupPaint, false);
  group->setObjectCreator(new PaimapGroupCreator(mJob));
  mGroup = group;
  return first;
}

// Returns the mapped paint, 0 without a job or when picistif refuses the picture, or a negative
// code. The object is replaced after its new paint exists, so a failed mapping leaves it in place.
// On success the caller's slot points at what took over: the copy or the group.
int MapImages::MapPlacedImage(int picture) {
  mMessageShown = false;
  mGroup = nullptr;
  if (!mJob || !picistif(picture)) return 0;
  QorDB::Object* object = nullptr;
  int result = picrefisjpeg(mJob, picture) ? mapPlacedJpeg(picture, &object)
                                           : mapPlacedTiff(picture, &object);
  if (result < 0) return result;
  if (!object) return -2;
  uint16_t paint = static_cast<uint16_t>(result);
  if (mOptions & kMapImagesNoSoftMask) paint = paintAdjustSoftMask(mJob, paint, kNoSoftMask);
  // par1 is read from the old paint here and written into the parameters of the new map further
  // down, so the mapped picture keeps it.
  const paityp* placed = paipoi(mJob, object->getPaint());
  const int parameter = placed ? placed->par1 : 0;
  QorDB::Object* copy = QorDB::objdup(object);
  // The mapped copy is the same object with another paint: it keeps the
  // object's marks, named properties and creator (a stroke made from a
  // picture stays a stroke, with a creator of its own so that relinking it
  // leaves the old object's alone).
  QorDB::copyObjectProperties(copy, object);
  SeparateStrokeCreator(copy);
  copy->setPaint(paint, false);
  // A compound's members share its paint; a group's members keep their own.
  if (!copy->hasProperties(QorDB::kPropGroup, true)) copy->propagatePaint();
  if (mImport) {
    if (mCallback) mCallback(copy);
    QorDB::objrem(object);
  } else {
    // If the replacement is refused, the copy is removed and the caller's slot still points at the
    // old object.
    if (!ReplaceObject(mJob, object, copy, 1, true)) {
      QorDB::objrem(copy);
      return -2;
    }
    // The old object stays right below the copy, removed at the step's
    // level: the undo shows it again and a redo hides it again.
    QorDB::insertbefore(copy, object);
    QorDB::remove(object, true);
  }
  if (mObjectSlot) *mObjectSlot = copy;
  // What now stands for the picture in the job: the copy, or the picture
  // inside the group that replaces the copy.
  QorDB::Object* successor = copy;
  const int map = paimapget(mJob, paint);
  int ids[kMapSlotCount];
  std::fill(std::begin(ids), std::end(ids), parameter);
  if (map >= 0) mapSetParameters(mJob, map, ids);
  // A group is built when the file has spot or alpha channels and the paint's mask matches an
  // alpha channel of the transparent background type.
  if (!(mOptions & kMapImagesAcceptMapping) && map >= 0 && paifla(mJob, paint) == kPaintMapped) {
    std::vector<std::pair<int, int>> spots;
    mapGetSpotChannels(mJob, map, spots);
    const uint16_t mask = paipoi(mJob, paint)->maskref;
    int channelType = 0;
    int element = -1;
    if ((!spots.empty() || mapFileHasAlphaChannels(mJob, map)) && mask != kNoSoftMask &&
        softmaskHasCompatibleAlphaChannel(mJob, map, mask, &channelType, &element) &&
        mapChannelTypeIsTransparentBackground(channelType)) {
      paint = PictureGroup(copy, paint);
      if (mGroup && (mImport || ReplaceObject(mJob, copy, mGroup, 1, true))) {
        // The copy was never part of a step: it goes for good.
        QorDB::objrem(copy);
        if (mObjectSlot) *mObjectSlot = mGroup;
        successor = mGroup->asList() ? mGroup->asList()->getHeader() : nullptr;
      } else if (mGroup) {
        QorDB::objrem(mGroup);
      }
    }
  }
  if (!mImport) {
    // Same shape: the strokes made from the picture follow what stands for
    // it now. The old object carries the deletion mark, which is what tells
    // them to.
    if (successor) replaceparent(mJob, object, successor, kMapSameShapeReplacement, 0);
    AddActionToHistoryList(mJob, 2);
    winupd(mJob);
  }
  return paint;
}

// Runs one mapping outside import mode, so the object is replaced through an undo step.
// `objectSlot` may be null; the object is then searched for.
int mapPlacedTiffOrJpeg(jobstr* job, int picture, QorDB::Object** objectSlot, const uint8_t* mix,
                        const uint8_t* colour, const std::vector<int>* mapping, int channelCount,
                        int options) {
  MapImages images(job, objectSlot, mix, colour, mapping, channelCount, options);
  return images.MapPlacedImage(picture);
}

namespace {

// Collects the placed raster pictures found on disk; they are mapped after
// the walk, which must not see the tree change under it.
class MapPicturesVisitor final : public SoftmaskVisitor {
 public:
  MapPicturesVisitor(jobstr* job, bool skipParameterLinked)
      : SoftmaskVisitor(job, 0x8820000, 0, nullptr, 0x8820000, 0),
        mSkipParameterLinked(skipParameterLinked) {}
  // Keeps objects whose paint is a placed raster picture with its file present. When
  // parameter-linked pictures are to be skipped, a par1 other than 0 excludes the object.
  void ObjectOperations(QorDB::Object* object) override {
    if (!object || paifla(mJob, object->getPaint()) != kPaintPlaced) return;
    const paityp* paint = paipoi(mJob, object->getPaint());
    if (!paint || !picistif(paint->ref) || !picfound(mJob, paint->ref)) return;
    if (mSkipParameterLinked && paint->par1 != 0) return;
    found.emplace_back(object, paint->ref);
  }
  std::vector<std::pair<QorDB::Object*, int>> found;

 private:
  bool mSkipParameterLinked;
};

}  // namespace

// Returns true when at least one picture was mapped. A picture that fails is counted for the
// message at the end and does not stop the others.
bool mapAllPictures(jobstr* job, bool skipParameterLinked) {
  if (!job) return false;
  TivaneLib::ProcessingMode scope(job, GetActionString("MAP PICTURES"), 0, false);
  MapPicturesVisitor visitor(job, skipParameterLinked);
  if (QorDB::SpatialTree* tree = jobGetSpahan(job)) QorDB::AcceptVisitor(visitor, tree);
  int mapped = 0;
  int unsuitable = 0;
  for (auto& [object, picture] : visitor.found) {
    // The filled slot makes PictureObject return this very object; an empty one would start a tree
    // search that could hit another picture. The -1 and null arrays mean there is no earlier
    // mapping to carry over.
    QorDB::Object* slot = object;
    if (mapPlacedTiffOrJpeg(job, picture, &slot, nullptr, nullptr, nullptr, -1, 0x40) < 0) {
      ++unsuitable;
    } else {
      ++mapped;
    }
  }
  if (unsuitable > 0) {
    std::string text = TivaneCore::GetLocalizedUTF8String(
        "FOUND %D PICTURES IN COLORSPACE UNSUITABLE FOR MAPPING");
    const size_t at = text.find("%D");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(unsuitable));
    QorGen::message(2, 1, text.c_str());
  }
  if (mapped > 0) {
    replaceall(job);
    updateSeparationUsage(job);
  }
  return mapped > 0;
}
