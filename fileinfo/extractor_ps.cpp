/*
 * Collects what the structuring comments of a PostScript file tell about it (sizes, boxes, fonts,
 * inks, pictures, page count) into a QorFileInfo record, with a preview if one is asked for. The
 * extractor clears its requested, found and pending masks and starts a scan, which joins
 * continuation lines, splits each comment at its colon and passes the value to a handler for that
 * keyword. Handlers write to the record and set bits in the extractor's found mask; together with
 * the pending mask, that decides whether the scan may stop before the end of the file. Afterwards
 * the extractor derives colour space, separation count and available types from what was found.
 */
#include <fileinfo/extractor_ps.h>

#include <sysio/dsc_text_file.h>
#include <sysio/dsc_tokens.h>
#include "fileinfo/image_support_p.h"

#include <imagelib/image.h>
#include <imagelib/preview.h>

#include <sysio/fil.h>
#include <syslib/status_reporting.h>
#include <syslib/text.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace QorSys {

namespace {

using Info = QorFileInfo;

// Every page of a structured file is announced by a "%%Page:" line, at least
// 8 bytes with its line end; a page count above what the file can hold that
// way is a damaged count.
constexpr long kMinBytesPerPage = 8;
// Progress is reported when the bytes read reach a multiple of this.
constexpr uint64_t kProgressStep = 5120;
// The records look for a duplicate through their whole list on every
// addition. Real files name a few hundred fonts, inks or pictures at most;
// beyond this many the scan adds no more, so that a damaged file with an
// endless list costs bounded time.
constexpr size_t kMaxListEntries = 4096;

template <class T>
bool HasRoom(const std::vector<T>& list) {
  return list.size() < kMaxListEntries;
}

// Only "%%" and "%!" lines belong to the header. A line with a single "%", such as "%ImageData",
// ends the header, yet Run still passes it to ProcessComment.
bool IsHeaderComment(const std::string& line) {
  return line.size() >= 2 && line[0] == '%' && (line[1] == '%' || line[1] == '!');
}

void DropSpaces(std::string_view& rest) {
  size_t at = 0;
  while (at < rest.size() && rest[at] == ' ') ++at;
  rest.remove_prefix(at);
}

// Moves the caller's view forward in place. Used where the rest of the line is a name taken whole,
// so blanks inside the name stay.
void DropBlanks(std::string_view& rest) {
  size_t at = 0;
  while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\t')) ++at;
  rest.remove_prefix(at);
}

// A number of a comment as an unsigned count: negative, NaN and huge values
// are clamped rather than converted out of range.
uint32_t ToUnsigned(float value) {
  // Written as a negated comparison so that NaN, which compares false with everything, also gives
  // 0.
  if (!(value > 0.0f)) return 0;
  // As a float this constant rounds to 4294967296, so the test catches each value too large for 32
  // bits; converting such a value would be undefined behaviour.
  if (value >= 4294967295.0f) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

// int(value * scale + offset), clamped to 0..limit first.
uint8_t ScaledByte(float value, double scale, double offset, int limit) {
  // With scale 100 and offset 0.5 the result is rounded: 0.126 gives 13.1 and so 13. With scale
  // 255 and offset 0 it is cut off: 0.5 gives 127.5 and so 127.
  const double scaled = static_cast<double>(value) * scale + offset;
  if (!(scaled > 0.0)) return 0;
  if (scaled >= limit) return static_cast<uint8_t>(limit);
  return static_cast<uint8_t>(static_cast<int>(scaled));
}

// Four numbers, each 0 when it cannot be read.
void ReadFourNumbers(std::string_view value, float (&numbers)[4]) {
  for (float& number : numbers) {
    number = 0.0f;
    if (!DscTokens::GetNextFloat(value, number)) number = 0.0f;
  }
}

// The view is taken by value, so the caller can still read its numbers from the start after this
// test. The list handlers do not use it; they compare each name with "atend" themselves.
bool IsDeferred(std::string_view value) {
  std::string token;
  DscTokens::GetNextRawString(value, token);
  return token == "atend";
}

}  // namespace

// One scan of the comments of a PostScript section into a record.
class DscScan {
 public:
  // Keeps references only, so owner, file and record must outlive the scan. Results that the
  // extractor needs later go into the owner's masks and bounding box, the rest into the record.
  DscScan(QorFileInfoExtractorPS& owner, DscTextFile& file, QorFileInfo& info)
      : mOwner(owner), mFile(file), mInfo(info) {}

  void Run();

 private:
  bool Requested(uint32_t bits) const { return (mOwner.mRequested & bits) != 0; }
  // Does not look at the requested mask, so a bit may be set for something nobody asked for.
  void Found(uint32_t bits) { mOwner.mFound |= bits; }
  // A pending bit keeps Run from stopping early. Nothing in the scan clears it, so one deferred
  // comment of a requested kind makes the scan read on to the end of the file, where the trailer
  // is.
  void Defer(uint32_t bits) {
    if (Requested(bits)) mOwner.mPending |= bits;
  }
  bool ReadLine(std::string& line);
  void ProcessComment(const std::string& line);
  void ProcessKeyword(std::string_view keyword, std::string_view value);
  void ProcessBoundingBox(std::string_view keyword, std::string_view value);
  void ProcessImageData(std::string_view value);
  void ProcessPlateFile(std::string_view value);
  bool ProcessFontsList(std::string_view value);
  bool ProcessResourcesList(std::string_view value);
  bool ProcessColorsList(std::string_view value);
  bool ProcessCustomCMYKColor(std::string_view value);
  bool ProcessCustomRGBColor(std::string_view value);
  bool AddBox(std::string_view value, QorFileInfoBox::Box kind);

  QorFileInfoExtractorPS& mOwner;
  DscTextFile& mFile;
  QorFileInfo& mInfo;

  int mDepth = 0;  // nesting of embedded documents
  // Permits the early stop in Run; comments after the header are still processed.
  bool mHeaderDone = false;
  bool mCommentSeen = false;
  bool mPageSetup = false;
  // Holds until the first page setup has been examined or a "%%HiResBoundingBox" has given the
  // size, so that a page setup cannot replace the more exact box.
  bool mPageSizePending = true;
  std::vector<Uni16String> mPageLabels;
  std::set<Uni16String> mPageLabelSet;  // the same labels, for the lookup
  int mImageDataCount = 0;              // saturates at 2: only "exactly one" matters
  // The first six numbers of "%ImageData" in the order of the comment; the seventh is kept only as
  // mMode2 and mEncoded.
  uint32_t mImageNumbers[6] = {0, 0, 0, 0, 0, 0};
  bool mMode2 = false;
  bool mEncoded = false;
  // Text of the line after which the image data start, without its quotes.
  std::string mMarker;
  // Stays -1 when the marker line is not met.
  int64_t mDataPosition = -1;
  bool mDecode = false;
  bool mDuotone = false;
  uint64_t mByteCount = 0;
};

// Any result other than 1 from the file counts as the end of reading; the false return is what
// ends the continuation loop in Run at the end of the file.
bool DscScan::ReadLine(std::string& line) {
  if (mFile.Read8BitTextLine(line) != 1) return false;
  mByteCount += std::min<size_t>(line.size(), DscTextFile::kLineBufferSize);
  return true;
}

void DscScan::Run() {
  StatusReporting* status = mOwner.mStatusReporting;
  if (mFile.GetSize() == 0) return;
  if (status != nullptr) status->ProgressInitialize(static_cast<double>(mFile.GetSize()));

  std::string lookahead;
  ReadLine(lookahead);
  std::string logical;
  std::string line;
  bool ended = mFile.IsAtEndOfFile();
  while (!ended) {
    // The masks must be equal, not merely cover each other: a found bit that was not requested
    // keeps the scan going, as does a requested bit that no handler sets.
    if (mHeaderDone && mOwner.mPending == 0 && mOwner.mFound == mOwner.mRequested) break;

    // The logical line: the lookahead and its "%%+" continuation lines.
    logical.swap(lookahead);
    // After the swap this string holds the previous logical line. If the file has no further line,
    // nothing replaces it, and without the clear the old text would be examined again as the
    // lookahead.
    lookahead.clear();
    while (ReadLine(line)) {
      if (line.size() > 4 && line.compare(0, 3, "%%+") == 0) {
        // The three characters of "%%+" are dropped and the blank after them stays as separator:
        // "%%DocumentFonts: A" followed by "%%+ B" becomes "%%DocumentFonts: A B".
        logical.append(line, 3, std::string::npos);
      } else {
        lookahead.swap(line);
        break;
      }
    }

    // The first line after some comment that is not itself a header comment closes the header,
    // which covers files without "%%EndComments". Lines before the first comment do not count.
    if (mCommentSeen && !IsHeaderComment(logical)) mHeaderDone = true;

    bool process = true;
    // These tests look at the lookahead, not at the logical line. They apply while exactly one
    // "%ImageData" has been seen; a second one ends the search, as no preview is made then.
    if (mImageDataCount == 1) {
      if (lookahead == mMarker) {
        // The marker line has already been read as lookahead, so the file stands just behind it,
        // where the data begin.
        mDataPosition = mFile.GetPosition();
      } else if (lookahead.find("/DCTDecode filter def") != std::string::npos) {
        mEncoded = true;
        process = false;
      } else if (lookahead.find("/Decode [1 0 1 0 1 0 1 0] def") != std::string::npos) {
        mDecode = true;
        process = false;
      }
    } else if (mPageSetup && mPageSizePending && mDepth == 0 && Requested(Info::kInfoSizes)) {
      // The page size of the first page setup, looked for on the line after
      // the one that follows the setup comment.
      const size_t at = lookahead.find("/PageSize");
      if (at != std::string::npos) {
        std::string_view rest(lookahead);
        // Skips the 9 characters of "/PageSize" and 2 more for a blank and a bracket: "/PageSize
        // [612 792]" leaves "612 792]", which gives 8.5 by 11 inches. The minimum is needed
        // because remove_prefix must not go past the end of a short line.
        rest.remove_prefix(std::min(at + 11, rest.size()));
        float width = 0.0f;
        float height = 0.0f;
        DscTokens::GetNextFloat(rest, width);
        DscTokens::GetNextFloat(rest, height);
        mInfo.SetSizes(width / 72.0f, height / 72.0f, kFileSizeInches);
        Found(Info::kInfoSizes);
      }
      // Cleared whether or not a size was found: only this one line of the first page setup is
      // examined.
      mPageSetup = false;
      mPageSizePending = false;
      process = false;
    }

    if (process && logical.size() > 2 && logical[0] == '%') {
      mCommentSeen = true;
      ProcessComment(logical);
    }
    if (status != nullptr && mByteCount % kProgressStep == 0) {
      status->ProgressUpdate(static_cast<double>(mByteCount));
    }
    ended = mFile.IsAtEndOfFile();
  }

  if (status != nullptr) status->ProgressFinalize();
  // In a separated file each page may occur once for each plate, so distinct labels are counted.
  // Eight "%%Page" lines carrying the labels 1 and 2 four times each make 2 pages. Done after the
  // loop so that it replaces a count taken from "%%Pages".
  if (mOwner.mSupportSeparatedFiles && !mPageLabels.empty()) {
    mInfo.SetPageCount(static_cast<uint32_t>(mPageLabels.size()));
  }
  // With several "%ImageData" comments it would be unclear which image stands for the file, so a
  // preview needs exactly one.
  if (Requested(Info::kInfoPreview) && mImageDataCount == 1) {
    QorPreviewGeneratorFromPSFile generator(mOwner.mFileSpec);
    generator.SetStatusReporting(mOwner.mStatusReporting);
    generator.SetMaxPreviewSizes(mOwner.mMaxPreviewSizes[0], mOwner.mMaxPreviewSizes[1],
                                 mOwner.mMaxPreviewSizes[2]);
    // Takes the numbers in another order than the comment lists them; keep the indexes in step
    // with ProcessImageData.
    std::unique_ptr<QorImage> preview = generator.CreatePreview(
        mImageNumbers[3], mImageNumbers[0], mImageNumbers[1], mImageNumbers[2], mMode2, mEncoded,
        mImageNumbers[5], mImageNumbers[4], mDataPosition, mDecode, mDuotone);
    // The record receives the bare pointer; after the release nothing here deletes the image.
    mInfo.SetPreview(preview.release());
  }
}

void DscScan::ProcessComment(const std::string& line) {
  // Comments without a colon are matched as whole lines, so trailing text would prevent a match.
  // Otherwise the first colon divides the line, and the value keeps its leading blank: "%%Page: 1
  // 3" gives "%%Page" and " 1 3".
  const size_t colon = line.find(':');
  if (colon == std::string::npos) {
    if (line == "%%EndDocument") {
      // A stray end of an embedded document must not hide every comment
      // after it: the depth does not go below 0.
      if (mDepth > 0) --mDepth;
    } else if (line == "%%EndComments") {
      mHeaderDone = true;
    }
    if (mDepth == 0) {
      if (line == "%%BeginPageSetup") {
        mPageSetup = true;
      } else if (line == "%%EndPageSetup") {
        mPageSetup = false;
      }
    }
    return;
  }
  const std::string_view text(line);
  // Both views point into the line, which Run reuses for the next one, so handlers must copy
  // whatever they keep.
  ProcessKeyword(text.substr(0, colon), text.substr(colon + 1));
}

void DscScan::ProcessKeyword(std::string_view keyword, std::string_view value) {
  if (keyword == "%%BeginDocument") {
    // An embedded document brings a header of its own, so the early stop is held off until that
    // header has ended too.
    if (mDepth == 0) mHeaderDone = false;
    if (mDepth < INT_MAX) ++mDepth;
    return;
  }
  // Comments of embedded documents describe those documents, not this file, and are ignored down
  // to the matching "%%EndDocument".
  if (mDepth != 0) return;

  if (keyword == "%%For") {
    if (!Requested(Info::kInfoAuthor)) return;
    std::string author;
    DscTokens::GetNextRawString(value, author);
    mInfo.SetDocumentAuthor(PlatformToUni16String(author));
    Found(Info::kInfoAuthor);
  } else if (keyword == "%%DocumentMedia") {
    if (!Requested(Info::kInfoAuthor)) return;
    std::string name;
    DscTokens::GetNextRawString(value, name);
    float width = 0.0f;
    float height = 0.0f;
    DscTokens::GetNextFloat(value, width);
    DscTokens::GetNextFloat(value, height);
    mInfo.SetSizes(width / 72.0f, height / 72.0f, kFileSizeInches);
    Found(Info::kInfoSizes);
  } else if (keyword == "%%PlateFile") {
    ProcessPlateFile(value);
  } else if (keyword == "%DuotoneInks") {
    mDuotone = true;
  } else if (keyword == "%ImageData") {
    ProcessImageData(value);
  } else if (keyword == "%%MediaBox") {
    AddBox(value, QorFileInfoBox::kMediaBox);
  } else if (keyword == "%%CropBox") {
    AddBox(value, QorFileInfoBox::kCropBox);
  } else if (keyword == "%%BleedBox") {
    AddBox(value, QorFileInfoBox::kBleedBox);
  } else if (keyword == "%%TrimBox") {
    AddBox(value, QorFileInfoBox::kTrimBox);
  } else if (keyword == "%%ArtBox") {
    AddBox(value, QorFileInfoBox::kArtBox);
  } else if (keyword == "%%BoundingBox" || keyword == "%%PageBoundingBox" ||
             keyword == "%%HiResBoundingBox") {
    ProcessBoundingBox(keyword, value);
  } else if (keyword == "%%Page") {
    Uni16String label;
    DscTokens::GetNextString(value, label);
    // The insertion reports whether the label is new, so repeated labels reach the list once
    // without a search through it.
    if (mPageLabelSet.insert(label).second) mPageLabels.push_back(label);
  } else if (keyword == "%%Pages") {
    if (value.empty()) return;
    int count = 1;
    // An unreadable count is taken as one page, while zero or a negative count leaves the record
    // as it was.
    if (!DscTokens::ReadInt(value, count)) count = 1;
    if (count > 0) {
      // A damaged count must not make millions of page records.
      const long most = std::max(1L, mFile.GetSize() / kMinBytesPerPage);
      mInfo.SetPageCount(static_cast<uint32_t>(std::min<long>(count, most)));
    }
  } else if (keyword == "%%DocumentFonts" || keyword == "%%DocumentNeededFonts" ||
             keyword == "%%DocumentSuppliedFonts" || keyword == "%%PageFonts" ||
             keyword == "%%IncludeFont" || keyword == "%%BeginFont") {
    ProcessFontsList(value);
  } else if (keyword == "%%DocumentNeededResources" || keyword == "%%DocumentSuppliedResources") {
    ProcessResourcesList(value);
  } else if (keyword == "%ALDImageFileName" || keyword == "%ALDImageID") {
    // The name without the blanks that separate it from the colon.
    DropBlanks(value);
    QorFileInfoPicture picture;
    picture.mName = PlatformToUni16String(value);
    picture.mPlateName = UTF8ToUni16String("????");
    picture.mKind = keyword == "%ALDImageFileName" ? QorFileInfoPicture::kPictureOPIFileName
                                                   : QorFileInfoPicture::kPictureReference;
    if (HasRoom(mInfo.GetPictures())) mInfo.AddPicture(picture);
    Found(Info::kInfoPictures);
  } else if (keyword == "%%DocumentCustomColors" || keyword == "%%PageCustomColors" ||
             keyword == "%%PageProcessColors" || keyword == "%%DocumentProcessColors") {
    ProcessColorsList(value);
  } else if (keyword == "%%CMYKCustomColor") {
    ProcessCustomCMYKColor(value);
  } else if (keyword == "%%RGBCustomColor") {
    ProcessCustomRGBColor(value);
  } else if (keyword == "%%PlateColor" || keyword == "%%BeginSeparation") {
    if ((mOwner.mFound & Info::kInfoSeparations) == 0) return;
    QorFileInfoSeparation separation;
    DscTokens::GetNextString(value, separation.mWideName);
    if (HasRoom(mInfo.GetSeparations())) mInfo.AddSeparation(separation);
    mInfo.SetIsSeparatedFile(true);
    Found(Info::kInfoSeparations);
  }
}

// Points become inches at 72 to the inch: "0 0 612 792" gives 8.5 by 11. The box is also kept for
// GetBoundingBox, even if sizes were not requested, and each further box comment replaces it.
void DscScan::ProcessBoundingBox(std::string_view keyword, std::string_view value) {
  // "(atend)": the box is in the trailer. Reading it as 0 0 0 0 would place
  // the file at no size; the bit stays pending so the scan reads the trailer.
  if (IsDeferred(value)) {
    Defer(Info::kInfoSizes);
    return;
  }
  float box[4];
  ReadFourNumbers(value, box);
  mInfo.SetSizes((box[2] - box[0]) / 72.0f, (box[3] - box[1]) / 72.0f, kFileSizeInches);
  mOwner.mBoundingBoxType.assign(keyword);
  std::copy(std::begin(box), std::end(box), mOwner.mBoundingBox);
  Found(Info::kInfoSizes);
  if (keyword == "%%HiResBoundingBox") mPageSizePending = false;
}

void DscScan::ProcessImageData(std::string_view value) {
  // Counted before the early return, so a second comment is noticed although its numbers are not
  // read and those of the first remain.
  if (mImageDataCount < 2) ++mImageDataCount;
  if (mImageDataCount != 1) return;
  float numbers[7] = {0, 0, 0, 0, 0, 0, 0};
  for (float& number : numbers) DscTokens::GetNextFloat(value, number);
  for (int i = 0; i < 6; ++i) mImageNumbers[i] = ToUnsigned(numbers[i]);
  mMode2 = numbers[6] == 2.0f;
  mEncoded = numbers[6] > 2.0f;
  DscTokens::GetNextRawString(value, mMarker);
  if (!mMarker.empty() && mMarker.front() == '"') {
    // Removes the first and last character: "beginimage" in quotes has 12 characters, of which the
    // middle 10 are kept. A lone quote gives an empty marker, as the subtraction would otherwise
    // wrap around.
    mMarker = mMarker.size() >= 2 ? mMarker.substr(1, mMarker.size() - 2) : std::string();
  }
}

void DscScan::ProcessPlateFile(std::string_view value) {
  std::string first;
  Uni16String plate;
  std::string location;
  // Read only to move past it. The plate and the location follow, and the rest of the line is the
  // name, so "1 Cyan Local my file" gives plate "Cyan" and name "my file".
  DscTokens::GetNextString(value, first);
  DscTokens::GetNextString(value, plate);
  DscTokens::GetNextString(value, location);
  if (location != "Local") return;
  DropBlanks(value);
  QorFileInfoPicture picture;
  picture.mName = PlatformToUni16String(value);
  picture.mPlateName = plate;
  picture.mKind = QorFileInfoPicture::kPictureReference;
  if (HasRoom(mInfo.GetPictures())) mInfo.AddPicture(picture);
}

// Returns whether at least one name was taken. "(atend)" instead of a name defers the fonts to the
// trailer and ends the list.
bool DscScan::ProcessFontsList(std::string_view value) {
  if (value.empty()) return false;
  DropSpaces(value);
  bool took = false;
  for (;;) {
    Uni16String name;
    const bool more = DscTokens::GetNextString(value, name);
    if (name == u"atend") {
      Defer(Info::kInfoFonts);
      break;
    }
    took = true;
    // A full list drops the name, but the fonts still count as found.
    if (HasRoom(mInfo.GetFonts())) mInfo.AddFont(QorFileInfoFont(name));
    Found(Info::kInfoFonts);
    // Tested last because the final name arrives together with a false result and must still be
    // added.
    if (!more) break;
  }
  return took;
}

// Reads the value as pairs of type and name and keeps the names of fonts. In "procset Foo 1.0 0
// font Bar" the pairs are procset Foo, 1.0 0 and font Bar, so the version numbers drop out as a
// pair and Bar is added.
bool DscScan::ProcessResourcesList(std::string_view value) {
  if (value.empty()) return false;
  bool took = false;
  for (;;) {
    std::string type;
    if (!DscTokens::GetNextRawString(value, type)) break;
    bool more = false;
    if (type == "font") {
      Uni16String name;
      more = DscTokens::GetNextString(value, name);
      if (name != u"atend") {
        if (HasRoom(mInfo.GetFonts())) mInfo.AddFont(QorFileInfoFont(name));
        took = true;
      }
    } else {
      std::string dropped;
      more = DscTokens::GetNextString(value, dropped);
    }
    if (!more) break;
  }
  return took;
}

bool DscScan::ProcessColorsList(std::string_view value) {
  if (value.empty()) return false;
  DropSpaces(value);
  bool took = false;
  for (;;) {
    Uni16String name;
    const bool more = DscTokens::GetNextString(value, name);
    if (name == u"atend") {
      Defer(Info::kInfoSeparations);
      break;
    }
    took = true;
    QorFileInfoSeparation separation;
    separation.mWideName = name;
    // The position of the ink, or -1 for another name. "Magenta" gives 1, so only mMagenta becomes
    // 100 and the screen colour is computed from that. A name in neither group is added without
    // colour values.
    const int process = name == u"Cyan"      ? 0
                        : name == u"Magenta" ? 1
                        : name == u"Yellow"  ? 2
                        : name == u"Black"   ? 3
                                             : -1;
    const int screen = name == u"Red" ? 0 : name == u"Green" ? 1 : name == u"Blue" ? 2 : -1;
    if (process >= 0) {
      separation.mCyan = process == 0 ? 100 : 0;
      separation.mMagenta = process == 1 ? 100 : 0;
      separation.mYellow = process == 2 ? 100 : 0;
      separation.mBlack = process == 3 ? 100 : 0;
      ImageSupport::cmykrgbscr(separation.mCyan, separation.mMagenta, separation.mYellow,
                               separation.mBlack, separation.mRed, separation.mGreen,
                               separation.mBlue);
      // Set here for the four process inks only; Red, Green and Blue get their values without this
      // mark.
      separation.mRealSeparation = true;
    } else if (screen >= 0) {
      separation.mRed = screen == 0 ? 255 : 0;
      separation.mGreen = screen == 1 ? 255 : 0;
      separation.mBlue = screen == 2 ? 255 : 0;
      ImageSupport::rgbcmyk(separation.mRed, separation.mGreen, separation.mBlue, separation.mCyan,
                            separation.mMagenta, separation.mYellow, separation.mBlack, 1, 1);
    }
    if (HasRoom(mInfo.GetSeparations())) mInfo.AddSeparation(separation);
    Found(Info::kInfoSeparations);
    if (!more) break;
  }
  return took;
}

// Takes groups of four amounts and a name until the value is used up. "0 1 0.5 0 (Rose)" gives 0,
// 100, 50 and 0 percent. An unreadable amount ends the reading with false, but the colours added
// before it stay in the record.
bool DscScan::ProcessCustomCMYKColor(std::string_view value) {
  while (!value.empty()) {
    float inks[4] = {0, 0, 0, 0};
    for (float& ink : inks) {
      if (!DscTokens::GetNextFloat(value, ink)) return false;
    }
    std::string raw;
    DscTokens::GetNextRawString(value, raw);
    QorFileInfoSeparation separation;
    separation.mWideName = PlatformToUni16String(DscTokens::ConvertEncodedChars(raw));
    separation.mCyan = ScaledByte(inks[0], 100.0, 0.5, 100);
    separation.mMagenta = ScaledByte(inks[1], 100.0, 0.5, 100);
    separation.mYellow = ScaledByte(inks[2], 100.0, 0.5, 100);
    separation.mBlack = ScaledByte(inks[3], 100.0, 0.5, 100);
    ImageSupport::cmykrgbscr(separation.mCyan, separation.mMagenta, separation.mYellow,
                             separation.mBlack, separation.mRed, separation.mGreen,
                             separation.mBlue);
    separation.mRealSeparation = true;
    if (HasRoom(mInfo.GetSeparations())) mInfo.AddSeparation(separation);
    Found(Info::kInfoSeparations);
  }
  return true;
}

// Works like ProcessCustomCMYKColor with three amounts, scaled to 0..255 and cut off rather than
// rounded; the inks are then computed from the screen colour.
bool DscScan::ProcessCustomRGBColor(std::string_view value) {
  while (!value.empty()) {
    float screen[3] = {0, 0, 0};
    for (float& channel : screen) {
      if (!DscTokens::GetNextFloat(value, channel)) return false;
    }
    std::string raw;
    DscTokens::GetNextRawString(value, raw);
    QorFileInfoSeparation separation;
    separation.mWideName = PlatformToUni16String(DscTokens::ConvertEncodedChars(raw));
    separation.mRed = ScaledByte(screen[0], 255.0, 0.0, 255);
    separation.mGreen = ScaledByte(screen[1], 255.0, 0.0, 255);
    separation.mBlue = ScaledByte(screen[2], 255.0, 0.0, 255);
    ImageSupport::rgbcmyk(separation.mRed, separation.mGreen, separation.mBlue, separation.mCyan,
                          separation.mMagenta, separation.mYellow, separation.mBlack, 0, 1);
    separation.mRealSeparation = true;
    if (HasRoom(mInfo.GetSeparations())) mInfo.AddSeparation(separation);
    Found(Info::kInfoSeparations);
  }
  return true;
}

bool DscScan::AddBox(std::string_view value, QorFileInfoBox::Box kind) {
  float box[4];
  ReadFourNumbers(value, box);
  constexpr float kMillimetersPerPoint = 25.4f / 72.0f;
  // Boxes are stored in millimetres, unlike the sizes in inches, and the vertical extent is passed
  // first: "0 0 612 792" gives 279.4 and then 215.9.
  mInfo.AddBox(QorFileInfoBox(kind, (box[3] - box[1]) * kMillimetersPerPoint,
                              (box[2] - box[0]) * kMillimetersPerPoint));
  Found(Info::kInfoBoxes);
  return true;
}

// ---- QorFileInfoExtractorPS ---------------------------------------------------------

QorFileInfoExtractorPS::QorFileInfoExtractorPS(const FileSpec& fileSpec, StatusReporting* status)
    : QorFileInfoExtractorFromFile(fileSpec, status) {}

QorFileInfoExtractorPS::~QorFileInfoExtractorPS() = default;

// The caller owns the returned record, which is never null: a file that cannot be opened gives an
// empty one. The text reader works on the open file, so the scan must finish before the close.
QorFileInfo* QorFileInfoExtractorPS::ExtractFileInfo(unsigned long flags) {
  fil file;
  if (openFile(&file, nullptr, mFileSpec) < 0) return new QorFileInfo;
  DscTextFile text(&file, 0, filgeteof(&file));
  QorFileInfo* info = ExtractFileInfo(&text, flags);
  file.Close();
  return info;
}

// Resets the results of an earlier scan, so one extractor can be used repeatedly. A null or empty
// file gives a record without even a file format.
QorFileInfo* QorFileInfoExtractorPS::ExtractFileInfo(DscTextFile* file, unsigned long flags) {
  mRequested = static_cast<uint32_t>(flags);
  mFound = 0;
  mPending = 0;
  mBoundingBoxType = "none";
  // Held by a smart pointer so that an exception during the scan does not leak the record;
  // ownership passes to the caller on return.
  auto info = std::make_unique<QorFileInfo>();
  if (file == nullptr || file->GetSize() == 0) return info.release();

  // The scanner lives for this statement only, so depth, labels and image data start afresh each
  // time, while the masks remain in the extractor for the lines below.
  DscScan(*this, *file, *info).Run();

  info->SetFileFormat(QorPreviewGeneratorFromAnyFile::kJobFormatPostScript);
  info->SetFileColorSpace((mFound & QorFileInfo::kInfoSeparations) != 0
                              ? QorFileInfo::kColorspaceSeparations
                              : QorFileInfo::kColorspaceUnknown);
  info->SetSeparationCount(static_cast<uint32_t>(info->GetSeparations().size()));
  // Reports what was found, which may be less or more than the flags asked for.
  info->SetInfoTypesAvailable(mFound);
  return info.release();
}

// Gives the last box read, in points as written in the file. On false the four arguments are left
// untouched; the type decides, because the stored numbers are not cleared between scans.
bool QorFileInfoExtractorPS::GetBoundingBox(float& llx, float& lly, float& urx, float& ury) const {
  // Before any scan there is no box either (the type is still empty).
  if (mBoundingBoxType.empty() || mBoundingBoxType == "none") return false;
  llx = mBoundingBox[0];
  lly = mBoundingBox[1];
  urx = mBoundingBox[2];
  ury = mBoundingBox[3];
  return true;
}

}  // namespace QorSys
