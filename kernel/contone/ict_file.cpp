#include "kernel/contone/ict_file.h"

#include <sysio/fil_async.h>

#include <algorithm>

#include <genlib/message.h>
#include <syslib/debug.h>

namespace {

long TileOffset(int number) { return static_cast<long>(number - 2) * kTileBytes; }

}  // namespace

int IctFileType::maptilalltyp() {
  // Every tile below the hint is in use, so a table that only grows costs one
  // step per new tile instead of a walk over the whole table.
  for (int n = std::max(freeHint, 3); n < tiltab.size(); ++n) {
    if (tiltab.get(n)->isfree()) {
      freeHint = n + 1;
      return n;
    }
  }
  const int n = tiltab.append();
  if (n >= 0) freeHint = n + 1;
  return n;
}

void IctFileType::mapasyrea(mapstr* store, int number, bool previous) {
  if (asyope != 0) return;  // an operation runs, or no file is open
  TileArray& table = previous ? tiltabpre : tiltab;
  maptile* t = table.get(number);
  if (!t || number < 3) return;
  if (!t->memory.hasmem()) {
    TilePool& pool = TilePool::instance();
    pool.reserveTile();
    if (!mapmemche() || asyope != 0) {
      pool.cancelReservation();
      return;
    }
    if (!t->memory.getmem()) {
      pool.cancelReservation();
      return;
    }
    t->lru =
        maplruTyp::instance().insert(previous ? maplruTyp::kKindPrevious : maplruTyp::kKindCurrent,
                                     store, 0, tilindtyp(filnum, this, number));
    if (t->lru == 0) {
      t->memory.freemem();
      return;
    }
  }
  maplruTyp::instance().touch(t->lru);
  if (t->isswapin()) {
    const int source = previous ? number : t->previousNumber;
    if (source < 3) {
      t->debugFSA("Cannot read tilfilpre");
      return;
    }
    t->startcopy();
    asyope = previous ? 2 : 1;
    asytil = number;
    if (QorSys::filasyrea(&tilfilpre, TileOffset(source), t->memory.getpoi(), kTileBytes) != 0) {
      // Nothing started: the tile stays where it was instead of passing for
      // copied with whatever the buffer held.
      t->debugFSA("Cannot read tilfilpre");
      t->action = maptile::idle;
      asyope = 0;
      if (!previous) failed.insert(number);
    }
  } else if (t->isswapout()) {
    t->startread();
    asyope = 1;
    asytil = number;
    if (QorSys::filasyrea(&tilfil, TileOffset(number), t->memory.getpoi(), kTileBytes) != 0) {
      t->debugFSA("Cannot read tilfil");
      t->action = maptile::idle;
      asyope = 0;
      failed.insert(number);
    }
  } else {
    t->debugFSA("startread: cannot read");
  }
}

void IctFileType::mapasywri(int number) {
  if (asyope != 0 || !wriok) return;
  maptile* t = tiltab.get(number);
  if (!t || number < 3 || !t->memory.hasmem()) return;
  if (!t->startwrite()) return;
  asyope = 1;
  asytil = number;
  const int rc = QorSys::filasywri(&tilfil, TileOffset(number), t->memory.getpoi(), kTileBytes);
  if (rc != 0) {
    QorSys::debug("Cannot write tilfil %d", rc);
    t->action = maptile::idle;  // still dirty: its pixels are not on disk
    asyope = 0;
  }
}

void IctFileType::mapasydon() {
  if (asyope < 1) return;
  const bool previous = asyope == 2;
  maptile* t = previous ? tiltabpre.get(asytil) : tiltab.get(asytil);
  QorSys::fil& handle = t && t->iscopying() ? tilfilpre : tilfil;
  const int rc = QorSys::filasydon(&handle);
  if (rc == 0) return;
  asyope = 0;
  if (!t) return;
  if (rc < 0) {
    if (!errsho) {
      QorGen::message(3, 1, QorSys::GetFileErrorMessage(&handle).c_str());
      errsho = 1;
    }
    // A failed transfer does not complete like a good one: a read or copy
    // leaves the tile where it was (its buffer holds nothing valid) and marks
    // it failed so that waits for it can give up; a write leaves it dirty so
    // its pixels are not dropped.
    t->action = maptile::idle;
    if (!previous && t->state != maptile::dirty) failed.insert(asytil);
    return;
  }
  if (!previous) failed.erase(asytil);
  if (t->iscopying()) {
    t->stopcopy(previous);
  } else if (t->isreading()) {
    t->stopread();
  } else if (t->iswriting()) {
    t->stopwrite();
  }
}

bool IctFileType::maptilflu(mapstr* store) {
  if (flucur < 3) flucur = 3;
  if (flucur >= tiltab.size()) {
    flucur = 3;
    return true;
  }
  maptilcle(store, tilindtyp(filnum, this, flucur));
  ++flucur;
  return false;
}

void mapasydontil(const tilindtyp& tile) {
  if (IctFileType* file = tile.getictfil()) file->mapasydon();
}

void mapasyreatil(mapstr* store, const tilindtyp& tile, bool previous) {
  if (IctFileType* file = tile.getictfil()) file->mapasyrea(store, tile.gettilind(), previous);
}

void mapasywritil(const tilindtyp& tile) {
  if (IctFileType* file = tile.getictfil()) file->mapasywri(tile.gettilind());
}

tilindtyp maptilalltyp(mapstr* store, int reduction) {
  if (!store || store->ictFiles.size() < 2) return tilindtyp::Constant(0);
  const bool jobFile = reduction <= 1 || reduction == 4;
  IctFileType* file = store->ictFiles[jobFile ? 0 : 1];
  const int number = file->maptilalltyp();
  if (number < 0) return tilindtyp::Constant(0);
  return tilindtyp(file->filnum, file, number);
}
