/*
 * Picks a pixel reader for a picture file and drives it from opening to release. pixreabeg asks
 * formatget first and then the leading bytes of the file, turns the resulting kind into a reader
 * object and initialises it. The caller then pulls rows with pixrea and hands the reader to
 * pixreaend, which frees it. Kinds 4 to 7 go through one stream factory shared by the whole
 * process, so what is set on it for one file is still there for the next. Failure shows as a null
 * reader, and a reader's own reason for refusing stays readable until the next pixreabeg.
 */
#include <kernel/picture/pixel_readers.h>

#include "kernel/picture/foreign_raster_readers_p.h"

#include <kernel/job/run_mode.h>
#include <kernel/picture/raster_formats_services.h>

#include <appcore/localization.h>
#include <fileinfo/extractor_ps.h>
#include <fileinfo/file_info.h>
#include <genlib/message.h>
#include <imagelib/image_stream_factory.h>
#include <sysio/fil.h>
#include <syslib/progress.h>
#include <syslib/text.h>

#include <memory>

namespace {

constexpr unsigned long kEpsSizesAndSeparations = 0x44;

void ShowPictureMessage(const char* key, int severity) {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key), severity, 1);
}

// Gives 3 in a run with a user (artque is 0) and 2 in a run without one.
int InteractiveSeverity() { return artque == 0 ? 3 : 2; }

// The message of a failure while a stream of `kind` was made.
void ShowStreamFailure(int kind, int code) {
  switch (kind) {
    // Only this kind looks at the code. Codes 2 to 6 have their own text, while 1 (no stream or no
    // info) and 0 (an exception of another type) keep the general one.
    case 4: {
      const char* key = "UNKNOWN ERROR WHILE READING PHOTOSHOP FILE";
      switch (code) {
        case 2:
          key = "INCORRECT PHOTOSHOP FILE HEADER";
          break;
        case 3:
          key = "UNKNOWN PHOTOSHOP FILE FORMAT VERSION";
          break;
        case 4:
          key = "UNSUPPORTED BIT DEPTH IN PHOTOSHOP IMAGE";
          break;
        case 5:
          key = "UNSUPPORTED COLOR MODE IN PHOTOSHOP IMAGE";
          break;
        case 6:
          key = "UNSUPPORTED COMPRESSION IN PHOTOSHOP FILE";
          break;
        default:
          break;
      }
      ShowPictureMessage(key, 3);
      return;
    }
    case 5:
      ShowPictureMessage("MAPPING OF DCS FAILED, TRYING TO PLACE IT INSTEAD",
                         InteractiveSeverity());
      return;
    case 6:
      ShowPictureMessage("MAPPING OF PHOTOSHOP EPS FAILED, TRYING TO PLACE IT INSTEAD",
                         InteractiveSeverity());
      return;
    default:
      ShowPictureMessage("MAPPING OF THE PICTURE FAILED", InteractiveSeverity());
      return;
  }
}

// Hands the size and separations of an EPS file to the factory before its
// stream is made.
void DescribeEpsToFactory(const QorSys::FileSpec& location,
                          QorSys::QorImageFileStreamFactory& factory) {
  QorSys::QorFileInfoExtractorEPS extractor(location, nullptr);
  std::unique_ptr<QorSys::QorFileInfo> record(extractor.ExtractFileInfo(kEpsSizesAndSeparations));
  if (!record) return;
  float width = 0;
  float height = 0;
  record->GetSizes(width, height, QorSys::kFileSizeInches);
  factory.SetSize(width, height);
  auto& channels = factory.Channels();
  // The factory is shared, so channels of the file before would otherwise mix with those of this
  // one.
  channels.clear();
  for (const QorSys::QorFileInfoSeparation& separation : record->GetSeparations()) {
    QorSys::QorImageInfo::Channel channel;
    channel.name = separation.mWideName;
    // Percentages become fractions: a cyan of 75 is stored as 0.75.
    channel.cmyk[0] = separation.mCyan / 100.0;
    channel.cmyk[1] = separation.mMagenta / 100.0;
    channel.cmyk[2] = separation.mYellow / 100.0;
    channel.cmyk[3] = separation.mBlack / 100.0;
    channel.rgb[0] = separation.mRed / 100.0;
    channel.rgb[1] = separation.mGreen / 100.0;
    channel.rgb[2] = separation.mBlue / 100.0;
    channel.type = separation.IsCMYK() ? 5 : 2;
    channel.last = 0.0;
    channels.push_back(channel);
  }
  if (record->GetDuplicateSeparationFound()) {
    ShowPictureMessage("PLACE PICTURE/EPS WITH DUPLICATE SEPARATION NAMES DETECTED", 2);
  }
}

// The reader of a file of kind 4 to 7, through the shared factory.
TivaneCore::pixreatyp* StreamReader(QorSys::fil* file, int kind) {
  QorSys::QorImageFileStreamFactory& factory = PictureStreamFactory();
  try {
    const QorSys::FileSpec location = file->GetFileSpec();
    if (kind == 5 || kind == 6) DescribeEpsToFactory(location, factory);
    std::unique_ptr<QorSys::QorImageInfo> info;
    std::unique_ptr<QorSys::QorImageStreamBase> stream =
        factory.CreateImageStream(location.GetPath(), kind, info, true);
    // An empty result is thrown as a factory error so that it ends like a failure inside the
    // factory: message, cache reset, null.
    if (!stream || !info) throw QorSys::QorImageFileStreamFactory::Error(1);
    if (stream->IsDuotone()) ShowPictureMessage("DUOTONE EPS DETECTED", artque == 0 ? 2 : 4);
    // The stream and its info belong to the reader from here on.
    return new TivaneCore::ImageStreamPixelReader(kind, file, std::move(stream), std::move(info));
  } catch (const QorSys::QorImageFileStreamFactory::Error& error) {
    ShowStreamFailure(kind, error.GetCode());
  } catch (...) {
    ShowStreamFailure(kind, 0);
  }
  // Reached only after a failure, since success returns from inside the try block.
  factory.ResetCache();
  return nullptr;
}

}  // namespace

QorSys::QorImageFileStreamFactory& PictureStreamFactory() {
  static QorSys::QorImageFileStreamFactory factory;
  return factory;
}

// Answers -1 when two bytes cannot be read at the offset, 0 when they match no known start, and
// otherwise the kind. The position is back at the offset before the bytes are judged.
int PixelFileKind(QorSys::fil* file, unsigned int offset) {
  if (!file || QorSys::filpos(file, static_cast<long>(offset)) != 0) return -1;
  uint8_t bytes[2];
  if (QorSys::filrea(file, bytes, 2) != 0 ||
      QorSys::filpos(file) != static_cast<long>(offset) + 2) {
    QorSys::filpos(file, static_cast<long>(offset));
    return -1;
  }
  // A short read zero-fills: the file must hold both bytes.
  if (QorSys::filgeteof(file) < static_cast<long>(offset) + 2) return -1;
  QorSys::filpos(file, static_cast<long>(offset));
  // Only 'I' needs the second byte: a TIFF starting "II" gives 1, but "I1" gives 7. A JPEG starts
  // with 0xFF and a Photoshop file with "8BPS", so one byte is enough there.
  switch (bytes[0]) {
    case 'I':
      return bytes[1] == '1' ? 7 : 1;
    case 'M':
      return 1;
    case 0xFF:
      return 2;
    case '8':
      return 4;
    case '%':
    case 0xC5: {
      const QorSys::FileSpec location = file->GetFileSpec();
      if (!location.IsValid()) return 0;
      // DCS is asked first, so a file that passes both tests counts as kind 5.
      if (fileIsDCS(location) != 0) return 5;
      if (fileIsPhotoshopEPS(location) != 0) return 6;
      return 0;
    }
    default:
      return 0;
  }
}

namespace {

std::string gLastRefusal;

}  // namespace

// This refers to the shared string itself, so a caller that needs the text after another pixreabeg
// has to copy it.
const std::string& pixreaLastRefusal() { return gLastRefusal; }

TivaneCore::pixreatyp* pixreabeg(jobstr* job, QorSys::fil* file, int* numerator, int* denominator,
                                 int* rows, int* columns, int mode, unsigned int offset) {
  // Cleared before any early return, so an old reason is not taken for one about this file.
  gLastRefusal.clear();
  // Null result pointers are aimed here, so the code below can write through all four without
  // testing them.
  int scratch[4];
  if (!numerator) numerator = &scratch[0];
  if (!denominator) denominator = &scratch[1];
  if (!rows) rows = &scratch[2];
  if (!columns) columns = &scratch[3];
  *numerator = 1;
  *denominator = 1;
  *rows = 0;
  *columns = 0;
  if (!file) return nullptr;
  int kind = 0;
  if (formatget(job, file) > 0) {
    kind = 3;
  } else {
    kind = PixelFileKind(file, offset);
  }
  if (kind <= 0) return nullptr;
  TivaneCore::pixreatyp* reader = nullptr;
  switch (kind) {
    case 1:
      reader = new TivaneCore::tifreatyp(file);
      break;
    case 2:
      reader = new TivaneCore::jpegreatyp(file);
      break;
    case 3:
      reader = new xforeatyp(job, file, mode);
      break;
    default:
      reader = StreamReader(file, kind);
      break;
  }
  if (!reader) return nullptr;
  // Answer 1 means the reader refused the file. It is then deleted here and the caller gets null.
  const int answer = reader->pixreaini(numerator, denominator, rows, columns, mode, offset);
  if (answer == 1) {
    // A reader that knows why it refuses the file says so, naming the file:
    // a bare failure would leave the user guessing.
    if (!reader->refusal.empty()) {
      gLastRefusal = file->GetPathAsUtf8() + ": cannot be read: " + reader->refusal;
      QorGen::ShowInfoMessage(QorSys::UTF8ToUni16String(gLastRefusal), 3, 1);
    }
    delete reader;
    return nullptr;
  }
  if (answer == 2 && kind == 1) reader->missingResolutionTag = true;
  if (mode >= 0) reader->pixcachereabeg(file, mode);
  return reader;
}

int pixrea(unsigned char* row, int length, TivaneCore::pixreatyp* reader) {
  // Cancelling gives the same 1 as a missing reader, so a loop over rows needs one test for both.
  if (!reader || QorSys::Progress::isCanceled()) return 1;
  return reader->pixrealin(row, length);
}

void pixreaend(TivaneCore::pixreatyp* reader) {
  // Null is accepted, so the result of a failed pixreabeg can be passed on as it is.
  if (!reader) return;
  reader->pixreaend();
  delete reader;
}
