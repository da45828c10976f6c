/*
 * Writes TIFF headers and plain rows for the output code. Both tifouthea overloads check their
 * file, wrap it in the matching stream class and pass on to tifoutheaToStream, which adds the clip
 * origin and software text before calling TiffOutputHeader. For uncompressed data the rows follow
 * through tifoutrow, and tifoutend gives the final verdict.
 */
#include <kernel/output/tiff_output.h>

#include <kernel/job/file_state.h>
#include <kernel/paint/paint_table.h>

#include <appcore/base_color_list.h>
#include <objectdb/object.h>
#include <sysio/fil.h>
#include <syslib/file_io.h>

#include <cstdio>

namespace TivaneLib {

// With filsavall at 0 the text is the bare name; otherwise a version is appended, which the format
// builds as "18.0b47 2".
std::string GetTiffVersionCounter() {
  if (filsavall == 0) return "Tivane";
  char text[64];
  std::snprintf(text, sizeof text, "Tivane %sb%d %d", "18.0", 47, 2);
  return text;
}

namespace {

// The body both overloads share: the clip origin, the software text, and
// the header itself.
bool tifoutheaToStream(TivaneCore::TiffOutStream& stream, int width, int height, int bitsPerSample,
                       int samplesPerPixel, const TivaneCore::ColorspaceInfo& space, int numerator,
                       int denominator, int passA, int passB,
                       TivaneCore::TiffCompression compression, TivaneCore::lzwouttyp* lzw,
                       QorDB::Object* clip, const jobstr* job) {
  // The origin comes from the first two matrix entries of the clip object's paint. It stays 0, 0
  // without a clip, a job or a paint record.
  double vertical = 0;
  double horizontal = 0;
  if (clip && job) {
    if (const paityp* paint = paipoi(job, clip->getPaint())) {
      vertical = paint->mat[0];
      horizontal = paint->mat[1];
    }
  }
  TivaneCore::TiffHeaderInfo info;
  return TivaneCore::TiffOutputHeader(stream, width, height, bitsPerSample, samplesPerPixel, space,
                                      numerator, denominator, passA, passB, compression, lzw, clip,
                                      vertical, horizontal, GetTiffVersionCounter(), info,
                                      std::string());
}

}  // namespace

bool tifouthea(QorSys::fil* file, int byteOrder, int width, int height, int bitsPerSample,
               int samplesPerPixel, const TivaneCore::ColorspaceInfo& space, int numerator,
               int denominator, int passA, int passB, TivaneCore::TiffCompression compression,
               TivaneCore::lzwouttyp* lzw, QorDB::Object* clip, const jobstr* job) {
  if (!file) return false;
  // Byte order 0 is passed to the stream as true, any other value as false; the FileIO overload
  // does the same.
  TivaneCore::FilTiffOutStream stream(file, byteOrder == 0);
  return tifoutheaToStream(stream, width, height, bitsPerSample, samplesPerPixel, space, numerator,
                           denominator, passA, passB, compression, lzw, clip, job);
}

bool tifouthea(QorSys::FileIO& file, int byteOrder, int width, int height, int bitsPerSample,
               int samplesPerPixel, const TivaneCore::ColorspaceInfo& space, int numerator,
               int denominator, int passA, int passB, TivaneCore::TiffCompression compression,
               TivaneCore::lzwouttyp* lzw, QorDB::Object* clip, const jobstr* job) {
  if (!file.IsOpen()) return false;
  TivaneCore::FileIOTiffOutStream stream(file, byteOrder == 0);
  return tifoutheaToStream(stream, width, height, bitsPerSample, samplesPerPixel, space, numerator,
                           denominator, passA, passB, compression, lzw, clip, job);
}

bool tifoutrow(QorSys::fil* file, const std::vector<uint8_t>& row) {
  if (!file) return false;
  // The result is judged by the handle's error code, so an error it still holds from earlier also
  // makes this row fail.
  QorSys::filwri(file, row.data(), static_cast<long>(row.size()));
  return file->GetErrorCode() == 0;
}

// Writes nothing and leaves the file open; closing it is up to the caller.
bool tifoutend(QorSys::fil* file) { return file && file->GetErrorCode() == 0; }

}  // namespace TivaneLib
