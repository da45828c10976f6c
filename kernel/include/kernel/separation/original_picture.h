// The unconverted picture behind a colour-converted one: its file, the
// profiles used, and the date, size and checksum that tell whether the file
// changed since.
//
// Record in the job file (big-endian): uint32 length of what follows; the
// file reference relative to the job file; uint32 checksum (low 32 bits);
// uint32 modification date; uint32 size; 1 byte validated; image profile
// name, working-space profile name (NUL-terminated, 1024-byte limit); then,
// when the record has bytes left, the embedded profile name and, after it,
// uint32 rendering intent.
#pragma once

#include <kernel/kernel_export.h>

#include <sysio/filref.h>

#include <cstdint>
#include <string>

class jobstr;

namespace QorSys {
class fil;
}
namespace TivaneCore {
class ColorProfile;
}

class KERNEL_API OriginalPicture {
 public:
  // Reads a record at the file's position and checks the file; the file is
  // left at the record's end (at the end of what can be read for a record
  // whose length runs past it).
  explicit OriginalPicture(QorSys::fil* file);
  // A record for a file not yet converted; the embedded profile name is the
  // profile's name when one is given.
  OriginalPicture(const QorSys::filref& file, const TivaneCore::ColorProfile* profile);
  OriginalPicture(const OriginalPicture&);
  OriginalPicture& operator=(const OriginalPicture&);
  ~OriginalPicture();

  void writeToFile(QorSys::fil* file) const;
  // Converts the unconverted file into the CMYK working space of the job as
  // a TIFF file named after it with "_CM.tif" in the conversion folder;
  // `out` becomes its reference. False when nothing usable was written (a
  // file written before the failure is deleted).
  bool convert(jobstr* job, QorSys::filref& out, int type, TivaneCore::ColorProfile* profile);

  QorSys::filref& getFile() { return mFile; }
  std::string& getImageProfile() { return mImageProfile; }
  std::string& getWsProfile() { return mWsProfile; }
  std::string& getEmbeddedProfile() { return mEmbeddedProfile; }
  int getRenderingIntent() const { return mRenderingIntent; }

  bool fileHasChanged() const;
  bool wsProfileHasChanged(jobstr* job) const;
  void runFileCheck();
  void validate() { mValidated = true; }

  static std::string getProfileName(const TivaneCore::ColorProfile& profile);
  static int getProfileIndex(jobstr* job, const std::string& name);
  // The name of the converted file for an unconverted one: cut before the
  // last '.' that is not the first character, at most 1016 characters, then
  // "_CM.tif".
  static std::string ConvertedName(const std::string& name);

 private:
  int64_t getCRC() const;

  QorSys::filref mFile;
  uint32_t mStoredDate = 0;
  uint32_t mCurrentDate = 0;
  int32_t mStoredSize = 0;
  int32_t mCurrentSize = 0;
  int64_t mStoredChecksum = 0;
  int64_t mCurrentChecksum = 0;
  bool mValidated = false;
  std::string mImageProfile;
  std::string mWsProfile;
  std::string mEmbeddedProfile;
  int32_t mRenderingIntent = 0;
};
