/*
 * Enforces the order of calls for writing an image row by row: Begin, WriteRow exactly as often as
 * the height, then Finish. The output itself is left to AppendRow, Complete and Drop. A surplus
 * row, a missing row or a failed append drops the image and keeps the reason in mError.
 */
#include <imagelib/image_row_writer.h>

#include <utility>

namespace QorSys {

ImageRowWriter::ImageRowWriter() = default;

// The derived writer's members release an open image and its partial file.
ImageRowWriter::~ImageRowWriter() = default;

bool ImageRowWriter::WriteRow(const uint8_t* row) {
  // A closed image repeats the earlier message, so the first cause is not lost.
  if (!mOpen) return Fail(mError.empty() ? "no image is open" : mError);
  if (mRow >= mHeight) {
    Abandon();
    return Fail("more rows than the image has");
  }
  std::string error;
  if (!AppendRow(row, mRow, error)) {
    Abandon();
    return Fail("cannot write row " + std::to_string(mRow) + ": " + error);
  }
  ++mRow;
  return true;
}

bool ImageRowWriter::Finish() {
  if (!mOpen) return Fail(mError.empty() ? "no image is open" : mError);
  if (mRow != mHeight) {
    Abandon();
    return Fail("the image ended after " + std::to_string(mRow) + " of " + std::to_string(mHeight) +
                " rows");
  }
  std::string error;
  const bool completed = Complete(error);
  mOpen = false;
  // Drop also follows a successful Complete.
  Drop();
  return completed || Fail(error);
}

void ImageRowWriter::Abandon() {
  mOpen = false;
  Drop();
}

void ImageRowWriter::Reset() {
  Abandon();
  mError.clear();
  mRow = 0;
  mHeight = 0;
}

void ImageRowWriter::Begin(uint32_t height) {
  mOpen = true;
  mHeight = height;
  mRow = 0;
}

bool ImageRowWriter::Fail(std::string message) {
  mError = std::move(message);
  return false;
}

}  // namespace QorSys
