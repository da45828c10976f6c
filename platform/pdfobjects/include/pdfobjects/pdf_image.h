// Image samples: expansion of packed samples (1 to 16 bits per component) to
// one byte each, and row-by-row reading of an image XObject's data.
#pragma once

#include <pdfobjects/pdf_colour.h>
#include <pdfobjects/pdf_document.h>
#include <pdfobjects/pdfobjects_export.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Expands rows of packed samples to bytes: 1, 2 and 4-bit samples are scaled
// to 0..255, 16-bit samples keep their high byte.
class PDFOBJECTS_API GImageBitExpander {
 public:
  // False for an unsupported depth.
  static bool IsSupportedDepth(int bitsPerComponent);
  GImageBitExpander(int bitsPerComponent, size_t samplesPerRow);
  // Bytes of one packed row.
  size_t GetPackedRowBytes() const { return mPackedRowBytes; }
  // Expands one packed row (GetPackedRowBytes bytes) into `out`.
  void ExpandRow(const uint8_t* packed, std::vector<uint8_t>& out) const;

 private:
  int mBits;
  size_t mSamples;
  size_t mPackedRowBytes;
};

// An image XObject as the content interpreter meets it.
struct PDFOBJECTS_API GOImageResource {
  GAObject stream;
  std::shared_ptr<const GOColorSpace> space;  // null for image masks
  int width = 0;
  int height = 0;
  int bitsPerComponent = 0;
  bool isMask = false;
  std::vector<double> decode;  // as in the dictionary, may be empty

  // Reads the image's decoded rows, each expanded to one byte per sample
  // (width x components). `row` returns false to stop. False when the data
  // ended early, could not be decoded or the sizes are unusable.
  bool ReadRows(const std::function<bool(const std::vector<uint8_t>&)>& row) const;
};

// The image resource of an image XObject stream (resources name the colour
// space); none for objects that are not usable images.
PDFOBJECTS_API std::optional<GOImageResource> GOReadImageResource(GAObject stream,
                                                                  GAObject resources);
