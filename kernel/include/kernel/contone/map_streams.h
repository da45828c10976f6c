// Line streams over a job's maps: the chosen separations of one map, all
// channels of one picture file of the map store, and the opacity channel of
// one map. Each hands out its lines top to bottom, one byte per channel,
// the channels of a pixel side by side, on the map's own scale (the tile
// bytes). Lines are read once; `GetLine` points into the stream's own
// buffer, valid until the next call.
#pragma once

#include <kernel/kernel_export.h>

#include <imagelib/image_stream.h>

#include <cstdint>
#include <memory>
#include <vector>

class jobstr;

namespace TivaneLib {

class MappedPictureStreamImpl;

// The separations `separations` (slots 0 to 63, in output order) of map
// `map`, one output channel each. With `colours` the map's colour scales
// each channel, its mix colour gives each a floor and its inversion flags
// apply; without, the channels come as stored. A separation without a
// channel is a constant plane of its floor. Internal maps are read tile by
// tile from the job's contone file, external ones line by line from their
// picture files (each file read once per line).
class KERNEL_API MappedPictureStream : public QorSys::QorImagBasicStream {
 public:
  MappedPictureStream(jobstr& job, int map, const std::vector<int>& separations, bool colours);
  ~MappedPictureStream() override;
  MappedPictureStream(const MappedPictureStream&) = delete;
  MappedPictureStream& operator=(const MappedPictureStream&) = delete;

  int GetWidth() const override;
  int GetHeight() const override;
  int GetPlanes() const override;
  int GetImageFormat() const override { return 1; }
  int GetInterleaving() const override { return 0; }
  int GetPitch() const override;
  int GetLines() const override { return GetHeight(); }
  void SkipLines(int lines) override;
  // Skips `lines` lines: false when that passes the end or a picture file
  // could not be read (a later `GetLine` is then null).
  bool Skip(unsigned lines);
  // The next line, or null past the end, on a failed read, a failed tile
  // wait or a cancel.
  const uint8_t* GetLine() override;
  bool IsOneBit() const override;
  void Close() override;
  long GetResNumerator() const;
  long GetResDenumerator() const;

 protected:
  explicit MappedPictureStream(std::unique_ptr<MappedPictureStreamImpl> impl);
  const MappedPictureStreamImpl& Impl() const { return *mImpl; }

 private:
  std::unique_ptr<MappedPictureStreamImpl> mImpl;
};

// Every channel of picture file `fileNumber` of the job's map store, in the
// file's order, without the map's colours, on the scale of the tiles loaded
// from the file (the channels after the colour channels complemented). A
// file that cannot be opened, is no picture file or no longer matches its
// record (size or channels) gives no lines and is not open.
class KERNEL_API ExternalMappedPictureStream : public MappedPictureStream {
 public:
  ExternalMappedPictureStream(jobstr& job, int fileNumber);
  // The separations of external map `map` as `MappedPictureStream` gives
  // them; throws std::logic_error for an internal map.
  ExternalMappedPictureStream(jobstr& job, int map, const std::vector<int>& separations,
                              bool colours);
  bool IsOpen() const;
};

// The opacity channel of map `map`, one byte per pixel, scaled by `scale`
// (percent x 256, 25600 = 100 %), inverted by the map's opacity inversion
// flag. Throws std::logic_error for a map without an opacity channel.
class KERNEL_API OpacityPictureStream : public QorSys::QorImagBasicStream {
 public:
  OpacityPictureStream(jobstr& job, int map, uint16_t scale);
  ~OpacityPictureStream() override;
  OpacityPictureStream(const OpacityPictureStream&) = delete;
  OpacityPictureStream& operator=(const OpacityPictureStream&) = delete;

  int GetWidth() const override;
  int GetHeight() const override;
  int GetPlanes() const override { return 1; }
  int GetImageFormat() const override { return 1; }
  int GetInterleaving() const override { return 0; }
  int GetPitch() const override { return GetWidth(); }
  int GetLines() const override { return GetHeight(); }
  void SkipLines(int lines) override;
  bool Skip(unsigned lines);
  const uint8_t* GetLine() override;
  bool IsOneBit() const override { return false; }
  void Close() override;
  long GetResNumerator() const;
  long GetResDenumerator() const;

 private:
  std::unique_ptr<MappedPictureStreamImpl> mImpl;
};

// The floor byte of a 16-bit separation value (percent x 256).
constexpr uint8_t MappedFloorOf(uint16_t value) {
  return static_cast<uint8_t>((uint32_t{value} * 51 + 2560) / 5120);
}
// A byte scaled by a 16-bit separation value (percent x 256).
constexpr uint8_t MappedScale(uint8_t byte, uint16_t scale) {
  const uint32_t v = (uint32_t{byte} * scale + 12800) / 25600;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}
// Whether a stream byte is the complement of the stored byte: with the
// map's colours the separation's inversion flag says so.
constexpr bool MappedChannelInverted(bool colours, bool separationInverted) {
  return colours && separationInverted;
}

}  // namespace TivaneLib
