// Reading the rows of a placed raster picture, optionally through a colour
// link, as colour conversion of pictures needs.
#pragma once

#include <genlib/colour_link.h>

#include <cstdint>
#include <memory>
#include <vector>

class jobstr;

namespace QorSys {
class fil;
}

// Whole rows of a picture in interleaved CMYK (mode -4 of the pixel
// readers), for the conversion of colour-managed pictures; every format the
// pixel readers read.
class PictureRowReader {
 public:
  virtual ~PictureRowReader();
  // 1 grey, 2 RGB, 5 CMYK.
  virtual int GetType() const = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual int GetXResolution() const = 0;
  virtual int GetYResolution() const = 0;
  // Channels of the rows pixrealin delivers: 4.
  virtual int GetOutputChannels() const = 0;
  // Rows are converted through `link` from now on (when `convert` is set);
  // false when the link does not start in the picture's colour space.
  virtual bool pixcolsynini(std::shared_ptr<QorGen::colsynlnk> link, bool convert, int mode) = 0;
  // The next row; false at the end or when it cannot be read.
  virtual bool pixrealin(std::vector<uint8_t>& row) = 0;
};

// A reader of the picture open in `file`; null when the file is not a
// picture this reader reads.
std::unique_ptr<PictureRowReader> pixreabeg(jobstr* job, QorSys::fil* file, int mode, int type);
