/*
 * Remembers the original file behind a colour-converted picture and tells whether a conversion is
 * out of date. convert writes the converted TIFF to the flow folder and notes the original's date,
 * size, checksum and profiles as stored values. writeToFile and the reading constructor carry
 * these through a length-prefixed record. After reading, runFileCheck determines the current
 * values, which fileHasChanged compares with the stored ones; wsProfileHasChanged compares the
 * stored working space name with the job's present one.
 */
#include <kernel/picture/picture_colour_sync_services.h>
#include <kernel/separation/original_picture.h>

#include <kernel/job/jobstr.h>
#include <kernel/separation/color_sync.h>

#include <kernel/job/flow_folder.h>

#include <kernel/output/tiff_output.h>

#include <appcore/base_color_list.h>
#include <appcore/color_profile.h>
#include <appcore/pixel_readers.h>
#include <sysio/fil.h>
#include <syslib/debug.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kPictureProfileNameLimit = 1024;
// With the 7 characters of "_CM.tif" a name reaches at most 1023 bytes, which leaves one for the
// terminator in a buffer of 1024.
constexpr size_t kConvertedNameLimit = 1016;
constexpr size_t kChecksumBlock = 64 * 1024;

std::string ReadOriginalText(QorSys::fil* file) {
  // The buffer is filled with zeros, so a read that delivers nothing gives an empty text.
  std::vector<char> buffer(kPictureProfileNameLimit, '\0');
  QorSys::filreastrnul(file, buffer.data(), kPictureProfileNameLimit);
  return buffer.data();
}

}  // namespace

// Reads the fields in the order in which writeToFile puts them; a change to one must be made in
// the other.
OriginalPicture::OriginalPicture(QorSys::fil* file) {
  QorSys::FileErrorScope scope(file, nullptr);
  const uint32_t length = static_cast<uint32_t>(QorSys::FilRead32(file));
  const long start = QorSys::filpos(file);
  // The record's length is not relied on: end never passes the read limit or the end of the file.
  // With 200 bytes left, a length of 500 ends at the limit, and so does a negative one, which is
  // huge as an unsigned number.
  const long limit = std::min(QorSys::filreadlimit(file), QorSys::filgeteof(file));
  const long end = length > static_cast<uint32_t>(std::max(0L, limit - start))
                       ? limit
                       : start + static_cast<long>(length);
  if (file->GetErrorCode() == 0) {
    QorSys::FileReadLimit bounded(file, end);
    QorSys::filref ref;
    if (QorSys::filrearefrel(file, &ref) == 0) mFile = ref;
    mStoredChecksum = static_cast<int32_t>(QorSys::FilRead32(file));
    mStoredDate = static_cast<uint32_t>(QorSys::FilRead32(file));
    mStoredSize = QorSys::FilRead32(file);
    mValidated = QorSys::FilRead8(file) != 0;
    mImageProfile = ReadOriginalText(file);
    mWsProfile = ReadOriginalText(file);
    // The embedded profile and the rendering intent are optional at the end of the record: a
    // shorter one leaves these members at their initial values.
    if (file->GetErrorCode() == 0 && QorSys::filpos(file) < end) mEmbeddedProfile = ReadOriginalText(file);
    if (file->GetErrorCode() == 0 && QorSys::filpos(file) < end) {
      mRenderingIntent = QorSys::FilRead32(file);
    }
  }
  // A damaged record keeps what was read before the damage; the reader after
  // it goes on at the record's end.
  QorSys::ClearFileError(file);
  QorSys::filpos(file, end);
  // If even the move to the record's end fails, the original is not examined.
  if (file->GetErrorCode() != 0) return;
  runFileCheck();
}

OriginalPicture::OriginalPicture(const QorSys::filref& file,
                                 const TivaneCore::ColorProfile* profile)
    : mFile(file) {
  if (profile) mEmbeddedProfile = getProfileName(*profile);
}

OriginalPicture::OriginalPicture(const OriginalPicture&) = default;
OriginalPicture& OriginalPicture::operator=(const OriginalPicture&) = default;
OriginalPicture::~OriginalPicture() = default;

void OriginalPicture::writeToFile(QorSys::fil* file) const {
  // The token marks where the length goes; filwrilen fills it in once the fields are written, and
  // the reading constructor uses it to find the record's end.
  const long token = QorSys::filwripos(file);
  QorSys::filwrirefrel(file, mFile);
  // Only the low 32 bits are kept. Reading extends the sign, as getCRC does, so a checksum with
  // the top bit set still compares equal.
  QorSys::FilWrite32(file, static_cast<int32_t>(mStoredChecksum & 0xFFFFFFFF));
  QorSys::FilWrite32(file, static_cast<int32_t>(mStoredDate));
  QorSys::FilWrite32(file, mStoredSize);
  QorSys::FilWrite8(file, mValidated ? 1 : 0);
  QorSys::filwristrnul(file, mImageProfile.c_str());
  QorSys::filwristrnul(file, mWsProfile.c_str());
  QorSys::filwristrnul(file, mEmbeddedProfile.c_str());
  QorSys::FilWrite32(file, mRenderingIntent);
  QorSys::filwrilen(file, token);
}

// "photo.tif" becomes "photo_CM.tif" and "a.b.tif" becomes "a.b_CM.tif". A dot in first place does
// not start an extension, so ".scan" becomes ".scan_CM.tif".
std::string OriginalPicture::ConvertedName(const std::string& name) {
  std::string stem = name;
  const size_t dot = stem.rfind('.');
  if (dot != std::string::npos && dot != 0) stem.resize(dot);
  if (stem.size() > kConvertedNameLimit) stem.resize(kConvertedNameLimit);
  return stem + "_CM.tif";
}

// Returns true only when the whole TIFF has been written and closed. On failure neither out nor
// the members change, so the record still describes the earlier state.
bool OriginalPicture::convert(jobstr* job, QorSys::filref& out, int type,
                              TivaneCore::ColorProfile* profile) {
  if (!job || !job->colorSyncData) return false;
  QorSys::fil source;
  if (QorSys::filope(&source, nullptr, mFile) != 0) return false;
  if (psflowref.isEmpty()) return false;
  QorSys::filref target;
  if (QorSys::filrefnew(&target, psflowref, ConvertedName(mFile.getNameAsUtf8()).c_str(), 0) != 0) {
    return false;
  }
  // Checked before the target is opened for writing, since the original must not be its own
  // output.
  if (target == mFile) return false;
  QorSys::fil written;
  if (QorSys::filsav(&written, nullptr, target, QorSys::kFileTypeTiff) != 0) return false;
  // From here on a failure discards what was written: a file of that name
  // that existed before stays as it was.
  if (!profile) {
    written.Discard();
    return false;
  }
  std::unique_ptr<PictureRowReader> reader = pixreabeg(job, &source, -4, type);
  if (!reader) {
    written.Discard();
    return false;
  }
  const uint32_t space = TivaneCore::ColourLinkSpaceOfKind(reader->GetType());
  if (space == 0) {
    written.Discard();
    return false;
  }
  auto link = std::make_shared<QorGen::colsynlnk>();
  // The link needs both steps: colsynimgini builds it from the profile for the reader's colour
  // space, and pixcolsynini makes the reader apply it, so that pixrealin delivers converted rows.
  if (job->colorSyncData->colsynimgini(job, profile, link.get(), static_cast<int>(space)) != 1 ||
      !reader->pixcolsynini(link, true, -4)) {
    QorSys::debug("Initialization of Color Linkprofile failed");
    written.Discard();
    return false;
  }
  const TivaneCore::ColorspaceInfo outputSpace(5);
  const bool headerWritten = TivaneLib::tifouthea(
      &written, 0, reader->GetWidth(), reader->GetHeight(), 8, reader->GetOutputChannels(), outputSpace,
      reader->GetXResolution(), 1, 0, 1, TivaneCore::kTiffCompressionNone, nullptr, nullptr, nullptr);
  std::vector<uint8_t> row;
  bool rowsWritten = headerWritten;
  for (int y = 0; rowsWritten && y < reader->GetHeight(); ++y) {
    // The first row that cannot be read or written ends the loop, and the flag leads to the
    // Discard below.
    rowsWritten = reader->pixrealin(row) && TivaneLib::tifoutrow(&written, row);
  }
  // Closing counts as part of writing: an error reported only by Close also makes the conversion
  // fail.
  if (!rowsWritten || !TivaneLib::tifoutend(&written) || written.Close() != 0) {
    written.Discard();
    return false;
  }
  source.Close();
  out = target;
  const TivaneCore::ColorProfile* ws =
      job->colorSyncData->mManager.GetProfileWithIdentifier(TivaneCore::kProfileWorkingSpace);
  mImageProfile = getProfileName(*profile);
  mWsProfile = ws->GetName();
  mRenderingIntent = ws->GetRenderingIntent();
  // Stored and current values are set together, so fileHasChanged answers false right after a
  // conversion.
  mStoredDate = mCurrentDate = QorSys::filmoddat(mFile);
  QorSys::fil sized;
  mStoredSize = mCurrentSize =
      QorSys::filope(&sized, nullptr, mFile) == 0 ? static_cast<int32_t>(QorSys::filgeteof(&sized)) : 0;
  mStoredChecksum = mCurrentChecksum = getCRC();
  mValidated = false;
  return true;
}

// A validated record counts as unchanged whatever the file looks like. Otherwise size and checksum
// must both match.
bool OriginalPicture::fileHasChanged() const {
  if (mValidated) return false;
  // The date only saves recomputing the checksum: a file touched without
  // changing its bytes (as the checksum sees them) is not changed.
  return !(mStoredSize == mCurrentSize && mStoredChecksum == mCurrentChecksum);
}

namespace {

// A profile name as the identity it stands for: a path counts by its file
// name, and surrounding spaces do not count.
std::string NormalisedProfileName(const std::string& name) {
  // The path is cut off before the spaces are trimmed, so "/profiles/ Press.icc " becomes
  // "Press.icc". A name of blanks alone, or one ending in a slash, becomes empty.
  const size_t slash = name.find_last_of("/\\");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t first = base.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return base.substr(first, base.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Without a job, colour data or a working space profile there is nothing to compare with, and the
// answer is false.
bool OriginalPicture::wsProfileHasChanged(jobstr* job) const {
  if (!job || !job->colorSyncData) return false;
  const TivaneCore::ColorProfile* ws =
      job->colorSyncData->mManager.GetProfileWithIdentifier(TivaneCore::kProfileWorkingSpace);
  if (!ws) return false;
  // The stored name is the profile's own name as the settings held it (a
  // description, a file name or a full path): the profile is the same when
  // that names its file or its own name.
  const std::string stored = NormalisedProfileName(mWsProfile);
  const std::string file =
      ws->GetFileRef().isEmpty() ? std::string() : NormalisedProfileName(ws->GetFileRef().getNameAsUtf8());
  const std::string own = NormalisedProfileName(ws->GetName());
  // With no stored name, the working space counts as changed as soon as the present one has any
  // name at all.
  if (stored.empty()) return !file.empty() || !own.empty();
  return stored != file && stored != own;
}

void OriginalPicture::runFileCheck() {
  mCurrentDate = QorSys::filmoddat(mFile);
  // An equal date is enough to take over the stored size and checksum, which spares opening the
  // file. With another date the file is opened for its size and read in full for the checksum.
  if (mCurrentDate == mStoredDate) {
    mCurrentSize = mStoredSize;
  } else {
    QorSys::fil file;
    mCurrentSize = QorSys::filope(&file, nullptr, mFile) == 0
                       ? static_cast<int32_t>(QorSys::filgeteof(&file))
                       : -1;
  }
  if (mCurrentDate == mStoredDate && mCurrentSize == mStoredSize) {
    mCurrentChecksum = mStoredChecksum;
  } else {
    mCurrentChecksum = getCRC();
  }
}

// Despite its name this is an XOR of shifted bytes, not a polynomial CRC. Stored checksums are
// compared with its result, so another method would make unchanged originals look changed. Returns
// -1 when the file cannot be opened or read.
int64_t OriginalPicture::getCRC() const {
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, mFile) != 0) return -1;
  QorSys::FileErrorScope scope(&file, nullptr);
  uint32_t accumulator = 0;
  const long size = QorSys::filgeteof(&file);
  std::vector<uint8_t> block(kChecksumBlock);
  long position = 0;
  while (position < size) {
    const long count = std::min<long>(static_cast<long>(block.size()), size - position);
    if (QorSys::filrea(&file, block.data(), count) != 0) return -1;
    for (long i = 0; i < count; ++i) {
      // The shift follows the offset in the file, not in the block, so the block size has no
      // influence on the result. The byte at offset 10 is shifted by 16 bits, like the one at
      // offset 2.
      const int shift = static_cast<int>(((position + i) % 8) * 8);
      accumulator ^= static_cast<uint32_t>(static_cast<uint64_t>(block[static_cast<size_t>(i)]) << shift);
    }
    position += count;
  }
  return static_cast<int32_t>(accumulator);
}

// The file name goes before the profile's own name, which serves only profiles without a file.
std::string OriginalPicture::getProfileName(const TivaneCore::ColorProfile& profile) {
  if (!profile.GetFileRef().isEmpty()) return profile.GetFileRef().getNameAsUtf8();
  return profile.GetName();
}

// The name must have the form getProfileName gives, as the comparison is exact. Of several
// profiles with one name the lowest index is returned, and -1 when there is none.
int OriginalPicture::getProfileIndex(jobstr* job, const std::string& name) {
  if (!job || !job->colorProfiles) return -1;
  for (int i = 0; i < job->colorProfiles->GetProfileCount(); ++i) {
    if (getProfileName(*job->colorProfiles->GetProfileByIndex(i)) == name) return i;
  }
  return -1;
}
