// Scan lines: the target into which the objects of one pixel row are
// composited. Per pixel N channel bytes (C) plus group alpha (ag), group
// shape (fg) and backdrop alpha (a0); the backdrop colours (C0) are a shared
// constant buffer or a position in a parent line. Ranges are [first, end)
// in pixels of the line.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace SC {

class KERNEL_API ScanLineInterface {
 public:
  // Registers one user of the constant-buffer cache; the destructor
  // unregisters it.
  ScanLineInterface();
  virtual ~ScanLineInterface();
  ScanLineInterface(const ScanLineInterface&) = delete;
  ScanLineInterface& operator=(const ScanLineInterface&) = delete;

  virtual void Prepare(int first, int end) = 0;
  virtual void Finish(int first, int end) = 0;
  virtual bool IsConstant() const = 0;
};

class KERNEL_API ScanLineImpl : public ScanLineInterface {
 public:
  struct Buffers {
    std::vector<uint8_t> C;
    const uint8_t* C0 = nullptr;
    ScanLineImpl* parent = nullptr;
    int offset = 0;
    std::vector<uint8_t> ag;
    std::vector<uint8_t> fg;
    std::vector<uint8_t> ownA0;
    const uint8_t* a0 = nullptr;
  };
  struct ColourBuffers {
    int x;
    uint8_t* C;
    const uint8_t* C0;
  };
  struct AlphaBuffers {
    int x;
    uint8_t* ag;
    uint8_t* fg;
    const uint8_t* a0;
  };

  int GetWidth() const { return mWidth; }
  int GetChannels() const { return mChannels; }
  bool IsKnockout() const { return mKnockout != 0; }

  // Pointers at pixel x (each null when its buffer is empty).
  ColourBuffers GetColourBuffers(int x);
  AlphaBuffers GetAlphaBuffers(int x);
  Buffers& GetBuffers() { return *mBuffers; }
  const Buffers& GetBuffers() const { return *mBuffers; }
  // Copies pixel x0 of C, ag and fg to the pixels x0 + 1 .. x1 - 1.
  void ReplicateFirstPixel(int x0, int x1);

 protected:
  ScanLineImpl(int width, int channels, bool knockout);
  // Sets ag and fg to 0 over the range and refreshes an own backdrop alpha
  // from the parent (the union of what the parent holds so far).
  void ClearAlpha(int first, int end);
  // The range limited to the line.
  bool Clip(int& first, int& end) const;

  std::shared_ptr<Buffers> mBuffers;
  int mWidth = 0;
  int mChannels = 0;
  uint8_t mKnockout = 0;
};

// The top line of a render: composes onto the opaque backdrop value b.
KERNEL_API std::shared_ptr<ScanLineImpl> CreateTopBackdrop(int width, int channels, uint8_t backdrop);
// A line of a transparency group inside `parent`, starting at its column
// `offset`: isolated groups start from 0, the others from the parent's colours.
KERNEL_API std::shared_ptr<ScanLineImpl> CreateGroupLine(int width,
                                                         const std::shared_ptr<ScanLineImpl>& parent,
                                                         int offset, bool isolated, bool knockout);
KERNEL_API std::shared_ptr<ScanLineImpl> CreateConstantLine(int width, int channels,
                                                            uint8_t backdrop, bool knockout);

// Buffers of one byte value shared by all lines of the process; valid while
// any scan line exists. When the last line goes, all buffers are freed.
class KERNEL_API ConstantBufferCache {
 public:
  // At least `length` bytes that all equal `value`.
  static const uint8_t* GetConstantBuffer(int length, uint8_t value);
  static void AddUser();
  static void RemoveUser();
  // The number of buffers held now.
  static std::size_t GetBufferCount();
};

}  // namespace SC
