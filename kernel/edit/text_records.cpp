
#include <kernel/edit/text_records_services.h>
#include <kernel/edit/texts.h>

#include <appcore/font_caching.h>
#include <appcore/logger.h>
#include <appcore/text_parameters.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/system_info.h>
#include <kernel/paint/paint_records_services.h>
#include <kernel/parameters/parameter_file.h>
#include <objectdb/objectdb.h>
#include <objectdb/units.h>
#include <syslib/numbers.h>
#include <sysio/fil.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The text record of an object record (big-endian):
//
//   int32 origin v minus the border top, int32 origin h minus the border left
//   int32 box height (version 6 on), int32 box width (version 8 on)
//   4 x int32 matrix a, b, c, d times 65535, rounded (version 6 on)
//   items: a character is one byte other than 0 and 31; a parameter change is
//     0, the code, then its value: code 0 a paint record, 49 a parameter
//     reference, 3 an int32 font number and (version 9 on) the font's name
//     with a NUL, any other code an int32
//   31
//
// Up to version 7 a byte from 0 to 18 is itself a parameter code.

namespace {

constexpr uint8_t kEndByte = 31;
constexpr int kMatrixScale = 65535;
constexpr int kObsoleteTextOnPath = 10000000;
constexpr int kCodePaint = 0;
constexpr int kCodeSize = 1;
constexpr int kCodeFont = 3;
constexpr int kCodeMarginRight = 4;
constexpr int kCodeBaselineShift = 6;
constexpr int kCodeTracking = 7;
constexpr int kCodeMarginLeft = 12;
constexpr int kCodeSpacing = 30;
constexpr int kCodeObsolete47 = 47;
constexpr int kCodeVariable = 49;
constexpr int kFontNameMax = 255;
// A text stream longer than this is damage, whatever the block holds.
constexpr size_t kMaxTextStream = size_t{1} << 26;

// The reading state of one job file.
struct ReadState {
  int units = 0;
  int version = 20;
};

ReadState& TextRecordsState() {
  static ReadState state;
  return state;
}

// A stream that stops growing at kMaxTextStream.
class StreamBuilder : public QorDB::textyp {
 public:
  size_t size() const { return buffer.size(); }
};

int ScaledTextUnit(int32_t value) {
  const int units = TextRecordsState().units;
  const int database = QorDB::getppi();
  if (units <= 0 || units == database) return value;
  return QorSys::muldiv(value, database, units);
}

int Rounded(double value) {
  const double scaled = value * kMatrixScale;
  if (!(scaled > INT_MIN) || !(scaled < INT_MAX)) return scaled > 0 ? INT_MAX : INT_MIN;
  return static_cast<int>(std::lround(scaled));
}

TivaneCore::FontCaching* JobFonts(const jobstr* job) { return job ? job->fontCache : nullptr; }

// The default font of the job (the installed fonts are loaded on first
// use); -1 when no font is installed.
int DefaultFont(jobstr* job) {
  texfonini();
  return TivaneCore::fondef(JobFonts(job));
}

bool EndOfInput(QorSys::fil* file) {
  const long end = std::min(QorSys::filreadlimit(file), QorSys::filgeteof(file));
  return QorSys::filpos(file) >= end;
}

// The writer information says a version before 8.1.
bool WrittenBefore81(const jobstr* job) {
  if (!job || !job->systemInfo) return false;
  const int major = job->systemInfo->GetMajorVersion();
  return major < 8 || (major == 8 && job->systemInfo->GetMinorVersion() == 0);
}

bool WrittenIn80Or81(const jobstr* job) {
  if (!job || !job->systemInfo) return false;
  const int minor = job->systemInfo->GetMinorVersion();
  return job->systemInfo->GetMajorVersion() == 8 && (minor == 0 || minor == 1);
}

void WriteFontName(const jobstr* job, QorSys::fil* file, int font, WriteFontInfoData& fonts) {
  std::string name;
  if (fonts.marks.insert(font).second) {
    if (const TivaneCore::FontCaching* cache = JobFonts(job)) name = cache->GetFontName(font);
  }
  if (name.size() > kFontNameMax) name.resize(kFontNameMax);
  QorSys::filwri(file, name.c_str(), static_cast<long>(name.size() + 1));
}

std::string ReadFontName(QorSys::fil* file) {
  std::string name;
  for (int i = 0; i < kFontNameMax; ++i) {
    if (EndOfInput(file)) {
      QorSys::RaiseFileError(file, QorSys::kFilErrEOF);
      break;
    }
    const int c = QorSys::FilRead8(file);
    if (c == 0) return name;
    name.push_back(static_cast<char>(c));
  }
  // A name of the longest length: the rest up to its NUL is skipped.
  while (!EndOfInput(file) && QorSys::FilRead8(file) != 0) {
  }
  return name;
}

}  // namespace

void WriteText(const jobstr* job, QorSys::fil* file, const QorDB::Text* text,
               WriteFontInfoData& fonts) {
  const QorDB::Text::Header& header = text->getStreamHeader();
  QorSys::FilWrite32(file, header.originV - bortop(job));
  QorSys::FilWrite32(file, header.originH - borlef(job));
  QorSys::FilWrite32(file, header.boxHeight);
  QorSys::FilWrite32(file, header.boxWidth);
  for (const double m : {header.a, header.b, header.c, header.d}) {
    QorSys::FilWrite32(file, Rounded(m));
  }
  const std::vector<uint8_t>& stream = text->getStream();
  bool painted = false;
  for (size_t i = 0; i < stream.size() && stream[i] != kEndByte;) {
    if (stream[i] != 0) {
      if (!painted) {
        // The text's own paint goes ahead of its first character when its
        // items name none, so that a reader gets it back.
        QorSys::FilWrite8(file, 0);
        QorSys::FilWrite8(file, kCodePaint);
        paintWrite(job, file, text->getPaint(), nullptr);
        painted = true;
      }
      QorSys::FilWrite8(file, stream[i++]);
      continue;
    }
    if (i + 6 > stream.size()) break;  // a cut parameter change ends the items
    const int code = stream[i + 1];
    const int32_t value = QorDB::texparvalue(&stream[i], stream.data() + stream.size());
    i += 6;
    QorSys::FilWrite8(file, 0);
    QorSys::FilWrite8(file, code);
    switch (code) {
      case kCodePaint:
        paintWrite(job, file, static_cast<uint16_t>(value), nullptr);
        painted = true;
        break;
      case kCodeVariable:
        paridwri(job, file, value);
        break;
      case kCodeFont:
        QorSys::FilWrite32(file, value);
        WriteFontName(job, file, value, fonts);
        break;
      default:
        QorSys::FilWrite32(file, value);
        break;
    }
  }
  QorSys::FilWrite8(file, kEndByte);
}

void texfilreaini(QorSys::fil*, int units, int version) {
  TextRecordsState().units = units;
  TextRecordsState().version = version;
  TivaneCore::FontReplacementInitialize();
}

QorDB::Object* texfilrea(jobstr* job, QorSys::fil* file, QorDB::Path* path, QorDB::Object* hive,
                         std::shared_ptr<FontReplacementList> fonts, const ReadOptions& options) {
  const int version = TextRecordsState().version;
  // The installed fonts are loaded with the first text read, not with
  // every file.
  texfonini();
  QorDB::Text::Header header;
  const int32_t originV = QorSys::FilRead32(file);
  const int32_t originH = QorSys::FilRead32(file);
  if (originV == kObsoleteTextOnPath) {
    TivaneCore::Logger::Instance().Add(
        "Text on path in obsolete format detected. Please convert manually.");
    header.originV = job ? rulv(job) : 0;
    header.originH = job ? rulh(job) : 0;
  } else {
    // About the ruler origin, in 64 bits and kept in range: a damaged
    // origin never overflows.
    const auto about = [](int value, int origin) {
      return static_cast<int>(std::clamp<int64_t>(int64_t{value} + origin, INT32_MIN, INT32_MAX));
    };
    header.originV = about(ScaledTextUnit(originV), job ? rulv(job) : 0);
    header.originH = about(ScaledTextUnit(originH), job ? rulh(job) : 0);
  }
  if (version >= 6) {
    header.boxHeight = ScaledTextUnit(QorSys::FilRead32(file));
    header.boxWidth = version >= 8 ? ScaledTextUnit(QorSys::FilRead32(file)) : 0;
    header.a = QorSys::FilRead32(file) / static_cast<double>(kMatrixScale);
    header.b = QorSys::FilRead32(file) / static_cast<double>(kMatrixScale);
    header.c = QorSys::FilRead32(file) / static_cast<double>(kMatrixScale);
    header.d = QorSys::FilRead32(file) / static_cast<double>(kMatrixScale);
  }

  StreamBuilder stream;
  if (version < 9) {
    stream.AddParameterValue(43, 0);
    stream.AddParameterValue(41, 0x640000);
    stream.AddParameterValue(42, 0x3E80000);
    if (WrittenIn80Or81(job)) stream.AddParameterValue(kCodeSpacing, 1);
  }
  bool fontSeen = false;
  bool anyCharacter = false;
  bool variableRun = false;
  bool damaged = false;
  bool noFonts = false;
  bool givesWay = false;     // a missing font: the stored contours stand for the text
  bool missingFont = false;  // a missing font was replaced
  int firstPaint = -1;
  int lastMarginRight = 0;  // the last code-4 value (up to version 7)
  int lastMarginLeft = 0;   // the last code-12 value (up to version 7)
  for (;;) {
    if (EndOfInput(file) || stream.size() > kMaxTextStream) {
      QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
      damaged = true;
      break;
    }
    const int byte = QorSys::FilRead8(file);
    const bool isCode = version >= 8 ? byte == 0 : byte <= 18;
    if (!isCode) {
      if (!fontSeen && byte != kEndByte) {
        const int font = DefaultFont(job);
        if (font < 0) {
          noFonts = true;
          break;
        }
        stream.AddParameterValue(kCodeFont, font);
        fontSeen = true;
      }
      stream.AddChar(static_cast<uint8_t>(byte));
      if (byte == kEndByte) break;
      anyCharacter = true;
      continue;
    }
    int code = version >= 8 ? QorSys::FilRead8(file) : byte;
    if (version <= 7 && (code == kCodeMarginRight || code == kCodeMarginLeft)) {
      const int x = ScaledTextUnit(QorSys::FilRead32(file));
      // W - r + i in 64 bits, clamped: the values come from the file.
      const auto margin = [](int64_t width, int64_t right, int64_t left) {
        return static_cast<int32_t>(std::clamp<int64_t>(width - right + left, INT32_MIN, INT32_MAX));
      };
      if (code == kCodeMarginRight) {
        lastMarginRight = x;
        if (!anyCharacter) {
          header.boxWidth = x;
          stream.AddParameterValue(kCodeMarginLeft, lastMarginLeft);
        } else {
          stream.AddParameterValue(kCodeMarginLeft, margin(header.boxWidth, x, lastMarginLeft));
        }
      } else {
        lastMarginLeft = x;
        stream.AddParameterValue(kCodeMarginLeft, margin(header.boxWidth, lastMarginRight, x));
      }
      continue;
    }
    switch (code) {
      case kCodePaint: {
        bool unmapped = false;
        const uint16_t paint = paintRead(job, nullptr, file, fonts, options, &unmapped);
        if (firstPaint < 0) firstPaint = paint;
        stream.AddParameterValue(kCodePaint, paint);
        break;
      }
      case kCodeSize: {
        const int size = ScaledTextUnit(QorSys::FilRead32(file));
        if (size != 0) stream.AddParameterValue(code, size);
        break;
      }
      case 2:
      case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 18:
      case 29:
      case 32: case 33: case 34: case 35:
      case 38:
      case 40:
        stream.AddParameterValue(code, ScaledTextUnit(QorSys::FilRead32(file)));
        break;
      case kCodeFont: {
        const int number = QorSys::FilRead32(file);
        int font = number;
        if (version < 9) {
          const TivaneCore::FontCaching* cache = JobFonts(job);
          if (!cache || !cache->HasFont(number)) font = DefaultFont(job);
        } else {
          const std::string name = ReadFontName(file);
          bool replaced = false;
          int missing = -1;
          font = TivaneCore::FontCheck(JobFonts(job), number, name, hive != nullptr, fonts.get(),
                                       replaced, missing);
          if (font < 0) {
            givesWay = true;
            break;
          }
          if (replaced) {
            stream.AddParameterValue(TivaneCore::kTextMissingFont, missing);
            missingFont = true;
          }
        }
        stream.AddParameterValue(kCodeFont, font);
        fontSeen = true;
        break;
      }
      case kCodeBaselineShift: {
        const int value = QorSys::FilRead32(file);
        const QorDB::List* group = path ? path->getParent() : nullptr;
        const bool dropped = group && group->hasProperties(0x400000, true) && WrittenBefore81(job);
        if (!dropped) stream.AddParameterValue(code, value);
        break;
      }
      case kCodeTracking: {
        const int value = QorSys::FilRead32(file);
        if (value != 0) stream.AddParameterValue(code, value);
        break;
      }
      case kCodeVariable:
        if (artque == 2) {
          QorSys::FilRead32(file);
        } else {
          stream.AddParameterValue(kCodeVariable, paridrea(job, file));
          variableRun = true;
        }
        break;
      case kCodeMarginRight:
      case kCodeObsolete47:
        QorSys::FilRead32(file);
        break;
      default:
        stream.AddParameterValue(code, QorSys::FilRead32(file));
        break;
    }
  }
  if (damaged) return nullptr;
  // The stored contours stand for the outlines the text builds, whose group
  // takes the text's paint: a print paints the group through that paint's
  // soft mask, opacity and blend. The list of the record holds no group
  // paint, so the contours take the text's paint here, also where they give
  // way for the text.
  const auto paintContours = [hive](uint16_t paint) {
    if (hive && !hive->getParent()) hive->setPaint(paint);
  };
  if (firstPaint >= 0) paintContours(static_cast<uint16_t>(firstPaint));
  if (givesWay) return hive && !hive->getParent() ? hive : nullptr;
  if (noFonts) {
    if (!hive) {
      TivaneCore::Logger::Instance().Add("Can not use fonts, no fonts on system");
      return nullptr;
    }
    return hive->getParent() ? nullptr : hive;
  }
  if (!anyCharacter && !variableRun) return nullptr;
  stream.header = header;
  if (missingFont) {
    stream.AddEndMarker();
    stream.AddEndMarker();
  }
  auto* owned = new QorDB::textyp(std::move(static_cast<QorDB::textyp&>(stream)));
  QorDB::Text* text = texcre(job, owned, path);
  if (!text) {
    delete owned;
    return nullptr;
  }
  if (firstPaint >= 0) text->setPaint(static_cast<uint16_t>(firstPaint));
  paintContours(text->getPaint());
  if (hive && !hive->getParent()) {
    if (fonts && !fonts->empty()) {
      fonts->RetainContoursObject(text, hive);
    } else {
      QorDB::texvecset(text, hive);
    }
  }
  return text;
}
