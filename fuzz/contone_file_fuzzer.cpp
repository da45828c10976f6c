// Fuzz target of opening a contone tile file ("noo2", and "noo1" through the
// converter). Input: a mode byte, a fill byte, then the info stream. The file
// is the stream in block 2 followed by up to three tile blocks filled from
// the fill byte. The mode chooses the low-resolution flag (bit 0), the
// channel count the job expects (bits 1 to 3), the tile blocks (bits 4 and
// 5), inserting into a job instead of opening (bit 6) and, after opening, a
// switch to a new file and a save (bit 7). Whatever the bytes, opening must
// refuse or succeed without a crash, a hang or a leak, and every tile it
// names must be readable or fail cleanly.

#include "fuzz/contone_fuzz_input.h"

#include <kernel/contone/ict_file.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_cache.h>

#include <genlib/message.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/debug.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

class ContoneFileSink : public QorGen::MessageSink {
 public:
  void Show(const QorGen::MessageRecord&) override {}
};

void Quiet() {
  static const bool done = [] {
    static ContoneFileSink sink;
    QorGen::SetMessageSink(&sink);
    QorSys::SetDebugSink([](std::string_view) {});
    return true;
  }();
  (void)done;
}

// Reads every full-resolution tile of the store's internal channels.
void ReadTiles(mapstr* store) {
  for (size_t index = 2; index < store->elements.size(); ++index) {
    const chatilarrtyp& table = store->elements[index].current[0];
    for (int p = 0; p < table.numtil() && p < 64; ++p) {
      const tilindtyp tile = table.gettilind(p);
      for (int attempt = 0; attempt < 3; ++attempt) {
        if (maptilrea(store, tile, static_cast<int>(index), p, false, 0)) break;
        if (IctFileType* file = tile.getictfil()) file->mapasywai();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quiet();
  if (size < 2 || size > 70000) return 0;
  static ContoneFuzz::InputFile input("contone_file_fuzzer");
  static const ContoneFuzz::InputFile output("contone_file_fuzzer_out");
  const uint8_t mode = data[0];
  const uint8_t fill = data[1];
  const int tiles = (mode >> 4) & 3;
  if (!input.Write(data + 2, size - 2, tiles, 65536, fill)) return 0;
  QorSys::filref ref;
  QorSys::filrefnew(&ref, input.Path().c_str());
  {
    mapstr store;
    mapstrini(&store, nullptr);
    store.expectedChannelCount = static_cast<uint16_t>((mode >> 1) & 7);
    const bool low = mode & 1;
    int rc = -1;
    if (mode & 0x40) {
      QorSys::filref work;
      QorSys::filrefnew(&work, output.Path().c_str());
      QorSys::fil empty;
      if (QorSys::filsavmod(&empty, nullptr, work) == 0) {
        QorSys::SetFileEnd(&empty, 0);
        mapfilemp(&empty);
        empty.Close();
        if (mapfilnew(&store, work) == 0) rc = mapfilins(&store, ref, low);
      }
    } else {
      rc = mapfilope(&store, ref, low);
    }
    if (rc == 0) {
      ReadTiles(&store);
      // A switch and a save are tried on small stores only, so that one
      // input stays quick (a save samples every reduced tile).
      int entries = 0;
      for (size_t index = 2; index < store.elements.size(); ++index) {
        entries += store.elements[index].current[0].numtil();
      }
      if ((mode & 0x80) && entries <= 64) {
        QorSys::filref next;
        QorSys::filrefnew(&next, output.Path().c_str());
        QorSys::fil empty;
        if (QorSys::filsavmod(&empty, nullptr, next) == 0) {
          QorSys::SetFileEnd(&empty, 0);
          mapfilemp(&empty);
          empty.Close();
          if (mapfilnex(&store, next) == 0) store.ictFiles[0]->mapfilsav(&store, false);
        }
      }
    }
    mapfilclo(&store);
  }
  return 0;
}
