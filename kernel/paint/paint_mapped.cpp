// Placed raster pictures turned into mapped-image paints, so that their
// pixels can be composited tile by tile with what lies above them, and
// raster files placed as paints.

#include <kernel/paint/paint_create.h>

#include <kernel/contone/map_channels.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>
#include <kernel/picture/pixel_readers.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_edit.h>

#include <appcore/pixel_readers.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/debug.h>

#include <array>
#include <string>
#include <vector>

namespace {

// The colour kind and channel count of a TIFF or JPEG file; false for any
// other file or one no reader takes.
bool RasterKind(jobstr* job, const QorSys::filref& ref, int& colourKind, int& channels) {
  // Kinds other than 1 and 2 are refused without starting a reader. A started reader is ended
  // before the file is closed, and the outputs are written only when a reader was obtained.
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, ref) != 0) return false;
  const int kind = PixelFileKind(&file, 0);
  bool known = false;
  if (kind == 1 || kind == 2) {
    TivaneCore::pixreatyp* reader = pixreabeg(job, &file, nullptr, nullptr, nullptr, nullptr,
                                              TivaneCore::kPixelModeAllChannels, 0);
    if (reader) {
      colourKind = reader->colourKind;
      channels = reader->channelCount;
      known = true;
      pixreaend(reader);
    }
  }
  QorSys::filclo(&file);
  return known;
}

}  // namespace

uint16_t paigetmapped(jobstr* job, uint16_t paint) {
  const paityp* record = paipoi(job, paint);
  if (!job || !record || record->fla != kPaintPlaced) return 0;
  // Copied because separations and a map are created before the fields are last used.
  const paityp placed = *record;
  const QorSys::filref* ref = picfilref(job, placed.ref);
  if (!ref) return 0;
  int colourKind = -1;
  int channels = 0;
  if (!RasterKind(job, *ref, colourKind, channels)) return 0;
  std::vector<int> slots;
  // Four channels of colour kind 5 become the four process inks in channel order, one slot each.
  // The ink values form a diagonal: i = 1 gives 0, 100, 0, 0 for Magenta.
  if (colourKind == 5 && channels == 4) {
    static const std::array<const char*, 4> kNames = {"Cyan", "Magenta", "Yellow", "Black"};
    for (int i = 0; i < 4; ++i) {
      slots.push_back(sepnew(job, kNames[static_cast<size_t>(i)], -360.0f, i == 0 ? 100 : 0,
                             i == 1 ? 100 : 0, i == 2 ? 100 : 0, i == 3 ? 100 : 0));
    }
  } else if ((colourKind == 0 || colourKind == 1) && channels == 1) {
    slots.push_back(sepnew(job, "Black", -360.0f, 0, 0, 0, 100));
  } else {
    return 0;
  }
  // Each slot in use is set to 100 and the rest stay 0. A slot number outside the table ends the
  // conversion with 0 before a map is made.
  uint8_t colours[kMapSlotCount] = {};
  for (int slot : slots) {
    if (slot < 0 || slot >= kMapSlotCount) return 0;
    colours[slot] = 100;
  }
  const int map = mapdevicen(job, *ref, colours, slots, {}, nullptr, nullptr);
  if (map < 0) return 0;
  return painewmap(job, placed.extfla, static_cast<uint16_t>(map), placed.mat, placed.opa,
                   placed.blendmode, placed.maskref, placed.scr);
}

// Unlike paigetmapped, it reports its own failures as -1, leaves the file's channels to mapdattif
// and asks for no separations itself. The geometry, extra flag, opacity, blend mode, soft mask and
// screen of the placed paint carry over; its colour, parameters and registration do not.
int paimapset(jobstr* job, uint16_t paint) {
  const paityp* record = paipoi(job, paint);
  if (!job || !record || record->fla != kPaintPlaced) return -1;
  const paityp placed = *record;
  if (!picistif(placed.ref) && !picisxfo(placed.ref)) return -1;
  const QorSys::filref* ref = picfilref(job, placed.ref);
  if (!ref || ref->isEmpty()) return -1;
  const int map = mapdattif(job, *ref);
  if (map < 0) return -1;
  return painewmap(job, placed.extfla, static_cast<uint16_t>(map), placed.mat, placed.opa,
                   placed.blendmode, placed.maskref, placed.scr);
}

uint16_t paigettif(jobstr* job, const QorSys::filref& ref, const int geometry[6],
                   uint16_t screen) {
  if (!job) return 0;
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, ref) != 0) {
    QorSys::debug("Cannot open tif/jpeg file %s", ref.getFullPathAsUtf8().c_str());
    return 0;
  }
  const int picture = picget(job, &file, false, 0, -1, true);
  // Closed before the picture number is judged, so the early return below leaves no file open.
  QorSys::filclo(&file);
  if (picture < 0 || pictureIsUnknown(picture)) return 0;
  uint8_t inks[64];
  sepsetdefink(job, inks);
  // This overload makes the paint opaque, with normal blending and no soft mask, and any ink value
  // of 254 is stored as 0.
  return painewepsf(job, 0, static_cast<uint16_t>(picture), inks, geometry, 0, screen, 0);
}
