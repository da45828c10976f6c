// The libtiff client file of the TIFF writers: libtiff writes and seeks in a
// file that is only a position and a size; the writer's own write procedure
// sends the bytes on. A writer's state derives from it and is libtiff's
// handle (passed as a `TiffClientFile*`).
#pragma once

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace TivaneCore {

struct TiffClientFile {
  uint64_t size = 0;
  uint64_t position = 0;

  static TiffClientFile* Of(thandle_t handle) { return static_cast<TiffClientFile*>(handle); }
  static tmsize_t Read(thandle_t, void*, tmsize_t) { return 0; }
  static toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    TiffClientFile* f = Of(handle);
    uint64_t origin = 0;
    if (whence == SEEK_CUR) origin = f->position;
    if (whence == SEEK_END) origin = f->size;
    f->position = origin + offset;
    return f->position;
  }
  static int Close(thandle_t) { return 0; }
  static toff_t Size(thandle_t handle) { return Of(handle)->size; }
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}
  static int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

  // Opens `file` for writing in `mode` with `write` as libtiff's write
  // procedure; libtiff's errors and warnings are not printed. Null when it
  // does not open.
  static TIFF* Open(const char* name, const char* mode, TiffClientFile* file,
                    TIFFReadWriteProc write) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    TIFF* tiff =
        TIFFClientOpenExt(name, mode, file, Read, write, Seek, Close, Size, Map, Unmap, options);
    TIFFOpenOptionsFree(options);
    return tiff;
  }
};

}  // namespace TivaneCore
