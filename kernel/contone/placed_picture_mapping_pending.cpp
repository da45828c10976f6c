#include "kernel/contone/placed_picture_mapping_pending_p.h"

int mapPlacedTiffOrJpeg(jobstr* /*job*/, QorDB::Object* /*object*/, const uint8_t* /*mix*/,
                        const uint8_t* /*colour*/, const std::vector<int>* /*channelMapping*/,
                        int /*channelCount*/, int /*slots*/) {
  // Pending: mapping placed TIFF and JPEG pictures into contone tiles comes
  // with the contone maps of placed pictures; until then no picture is
  // mapped.
  return -1;
}
