// What the image writers share: an image of a known number of rows written
// row by row into a file that appears under its name only when complete.
#pragma once

#include <imagelib/imagelib_export.h>

#include <cstdint>
#include <string>

namespace QorSys {

class IMAGELIB_API ImageRowWriter {
 public:
  ImageRowWriter(const ImageRowWriter&) = delete;
  ImageRowWriter& operator=(const ImageRowWriter&) = delete;
  virtual ~ImageRowWriter();

  // Appends the next row (the derived writer says how many bytes). False
  // after an error, when no image is open, or when all rows were written
  // already (the image is then abandoned).
  bool WriteRow(const uint8_t* row);
  // Completes the file. False when rows are missing or the file cannot be
  // completed; the image is then abandoned.
  bool Finish();
  // Drops the image written so far: an earlier file of its name stays as it
  // was and nothing partial is left.
  void Abandon();

  uint32_t RowsWritten() const { return mRow; }
  const std::string& ErrorMessage() const { return mError; }

 protected:
  ImageRowWriter();
  // Called by the derived Open: drops any open image and clears the error.
  void Reset();
  // Called by the derived Open once the image is ready for its rows.
  void Begin(uint32_t height);
  // Sets the error message; answers false.
  bool Fail(std::string message);

  // The file format's side. AppendRow writes row `index`; Complete ends the
  // file and moves it under its name; Drop releases an open image and its
  // partial file. The first two answer false with a message.
  virtual bool AppendRow(const uint8_t* row, uint32_t index, std::string& error) = 0;
  virtual bool Complete(std::string& error) = 0;
  virtual void Drop() = 0;

 private:
  bool mOpen = false;
  uint32_t mHeight = 0;
  uint32_t mRow = 0;
  std::string mError;
};

}  // namespace QorSys
