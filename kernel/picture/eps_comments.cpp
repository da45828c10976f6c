/*
 * Turns the comment lines of an EPS file into values the picture code can ask for, and in
 * Photoshop mode into a clipping path object. HandleLine receives the lines one at a time, checks
 * the header line first and then passes each line to the normal or the Photoshop handler. Both
 * share the bounding box, the image size and the stop state; once that is not 0, further lines are
 * ignored. Keywords are compared without the first percent sign of the comment, so the DSC comment
 * %%BoundingBox: is matched as %BoundingBox:. The functions at the end run a reader over a whole
 * file and return one answer.
 */
#include "kernel/picture/eps_comments_p.h"

#include "kernel/picture/xml_in_p.h"

#include <kernel/picture/raster_formats_services.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <appcore/image_clipping_path.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/fil.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The index here is the font kind used by the target table and by mFontFlags, so the three must
// keep the same order. Kinds 3 and 4 are the resource comments, which HandleFontLine picks out
// with a test for 3 and above.
constexpr std::string_view kEpsCommentFontKeywords[epsreatyp::kFontKinds] = {
    "%DocumentFonts:", "%DocumentNeededFonts:", "%DocumentSuppliedFonts:",
    "%DocumentSuppliedResources:", "%DocumentNeededResources:"};
// The font list each font-comment kind fills: document, needed, supplied.
constexpr int kEpsCommentFontTargets[epsreatyp::kFontKinds] = {0, 1, 2, 2, 1};
constexpr std::string_view kEpsCommentProcessNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};
// Page-box comments and the slot each fills.
constexpr std::pair<std::string_view, int> kEpsCommentPageBoxes[] = {
    {"%MediaBox:", 0}, {"%CropBox:", 1}, {"%BleedBox:", 2}, {"%TrimBox:", 4}, {"%ArtBox:", 3}};
constexpr std::string_view kEpsCommentPlates[] = {"%CyanPlate:", "%MagentaPlate:", "%YellowPlate:",
                                                  "%BlackPlate:", "%PlateFile:"};

bool EpsCommentIsSpace(char c) { return c == ' '; }

// Returns the first word as a view into text: leading blanks are skipped and the next blank or tab
// ends it, so " Arial Bold" gives "Arial". Text of blanks only gives an empty view.
std::string_view EpsCommentWord(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && EpsCommentIsSpace(text[at])) ++at;
  size_t end = at;
  while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
  return text.substr(at, end - at);
}

// The text of a parenthesised name starting at `open` ("("), up to its
// matching ")" (or the end of the line); `after` is the index behind it.
std::string_view EpsCommentParenthesised(std::string_view line, size_t open, size_t& after) {
  // Counts open parentheses so that nested pairs stay in the name: "(A(B)C) x" gives "A(B)C", and
  // after becomes 7.
  int depth = 0;
  size_t at = open;
  for (; at < line.size(); ++at) {
    const char c = line[at];
    // A backslash hides the character behind it, so an escaped parenthesis neither opens nor
    // closes a level.
    if (c == '\\') {
      ++at;
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) break;
    }
  }
  // Without a closing parenthesis, or with a backslash as the last character, the index can lie at
  // or past the end of the line, so both results are limited to its size.
  const size_t end = std::min(at, line.size());
  after = std::min(end + 1, line.size());
  return line.substr(open + 1, end - open - 1);
}

// "%d" as sscanf reads it, clamped to the int range; false without digits.
bool EpsCommentReadInt(std::string_view& rest, int& value) {
  size_t at = 0;
  while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\t' || rest[at] == '\n' ||
                              rest[at] == '\r' || rest[at] == '\f' || rest[at] == '\v')) {
    ++at;
  }
  bool negative = false;
  if (at < rest.size() && (rest[at] == '-' || rest[at] == '+')) negative = rest[at++] == '-';
  const size_t digits = at;
  long long magnitude = 0;
  while (at < rest.size() && rest[at] >= '0' && rest[at] <= '9') {
    // Capping the magnitude keeps a long run of digits from overflowing; the cap lies above the
    // int range, so 99999999999 still ends as 2147483647 in the clamp below.
    magnitude = std::min<long long>(magnitude * 10 + (rest[at] - '0'), 1LL << 32);
    ++at;
  }
  // A failed read leaves rest and value as they were.
  if (at == digits) return false;
  const long long signedValue = negative ? -magnitude : magnitude;
  value = static_cast<int>(std::clamp<long long>(signedValue, std::numeric_limits<int>::min(),
                                                 std::numeric_limits<int>::max()));
  rest.remove_prefix(at);
  return true;
}

// Returns -1 for anything but a hexadecimal digit, which makes DecodeHexLine give up the line.
int EpsCommentHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Photoshop stores its numbers with the high byte first. The caller must make sure that four bytes
// are there.
uint32_t EpsCommentBig32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// One block of Photoshop image resources.
struct EpsImageResource {
  int id = 0;
  // The name and the data point into the walked buffer and are valid only as long as it is.
  std::string_view name;
  const unsigned char* data = nullptr;
  size_t size = 0;
};

// Walks the blocks of `data`, stopping at the first one without the
// signature or that does not fit; `visit` answers false to stop.
template <typename Visit>
void EpsWalkImageResources(const unsigned char* data, size_t size, Visit visit) {
  size_t at = 0;
  // The smallest block header has 12 bytes: signature, id, an empty name with its padding, and the
  // data size. Since at never passes size, the unsigned subtraction cannot wrap.
  while (size - at >= 4 + 2 + 2 + 4) {
    if (std::memcmp(data + at, "8BIM", 4) != 0) return;
    at += 4;
    EpsImageResource block;
    block.id = (data[at] << 8) | data[at + 1];
    at += 2;
    const size_t nameLength = data[at];
    // The name field is the length byte plus the characters, padded to an even size: a length of 0
    // takes 2 bytes, 3 takes 4 and 4 takes 6.
    const size_t nameField = (1 + nameLength + 1) & ~size_t{1};
    // The loop condition allowed for an empty name only, so a longer one is checked here together
    // with the four size bytes behind it.
    if (size - at < nameField + 4) return;
    block.name = std::string_view(reinterpret_cast<const char*>(data + at + 1), nameLength);
    at += nameField;
    const size_t blockSize = EpsCommentBig32(data + at);
    at += 4;
    // Compared with what is left rather than added to at, so a huge size cannot overflow the
    // check.
    if (blockSize > size - at) return;
    block.data = data + at;
    block.size = blockSize;
    at += blockSize;
    // Data of odd size is followed by a padding byte, which may be missing after the last block.
    if ((blockSize & 1) != 0 && at < size) ++at;
    if (!visit(block)) return;
  }
}

// Rounds to thousandths, as resolutions are kept.
double EpsThousandths(double value) { return std::round(value * 1000.0) / 1000.0; }

}  // namespace

epsreatyp::epsreatyp(QorSys::fil* file, jobstr* job, int* separations,
                     std::vector<std::string>* documentFonts,
                     std::vector<std::string>* neededFonts,
                     std::vector<std::string>* suppliedFonts)
    : mFile(file), mJob(job), mSeparations(separations) {
  // The order must fit kEpsCommentFontTargets: 0 document, 1 needed, 2 supplied.
  mFontLists = {documentFonts, neededFonts, suppliedFonts};
  if (mSeparations != nullptr) std::fill(mSeparations, mSeparations + kSeparationListSize, -1);
}

// Frees the clipping path only if nobody took it.
epsreatyp::~epsreatyp() {
  if (mClippingPath != nullptr) QorDB::objrem(mClippingPath);
}

std::unique_ptr<XmlIn> epsreatyp::TakeXml() { return std::move(mXml); }

// Clearing the member passes on the ownership; otherwise the destructor would remove the object
// the caller now holds.
QorDB::Object* epsreatyp::TakeClippingPath() {
  QorDB::Object* path = mClippingPath;
  mClippingPath = nullptr;
  return path;
}

// Puts back the state of the header, the boxes and the nesting only. Fonts and separations already
// collected, the DCS mark, the page count and the Photoshop data keep their values.
void epsreatyp::Reset() {
  mHeaderExpected = true;
  mHighResolutionBox = false;
  mCmykContinuation = false;
  mCustomContinuation = false;
  mStopState = 0;
  mCreatorKind = 0;
  mBoundingBox = {};
  mNesting = 0;
  mPageBoxPresent = {};
}

// Reads signs, digits and a decimal point by hand; exponents are not understood. Each minus sign
// flips the result, and text that does not start with a number gives 0. For "-12.50" the digits
// add up to 1250 with 2 decimals, which gives -12.5.
double epsreatyp::ReadNumber(std::string_view& rest) {
  size_t at = 0;
  bool negative = false;
  while (at < rest.size() && (rest[at] == ' ' || rest[at] == '+' || rest[at] == '-')) {
    if (rest[at] == '-') negative = !negative;
    ++at;
  }
  double digits = 0.0;
  int decimals = 0;
  bool afterPoint = false;
  for (; at < rest.size(); ++at) {
    const char c = rest[at];
    if (c == '.') {
      afterPoint = true;
      decimals = 0;
    } else if (c >= '0' && c <= '9') {
      digits = digits * 10.0 + (c - '0');
      if (afterPoint) ++decimals;
    } else {
      break;
    }
  }
  rest.remove_prefix(at);
  double value = decimals > 0 ? digits / std::pow(10.0, decimals) : digits;
  // Several hundred digits overflow to infinity, or to NaN after the division; both become 0, so
  // callers always get a finite number.
  if (!std::isfinite(value)) value = 0.0;
  return negative ? -value : value;
}

void epsreatyp::HandleLine(std::string_view line) {
  if (mStopState != 0) return;
  // The first line decides whether the file is accepted: without the PostScript header the parse
  // has failed. The line itself carries no other data.
  if (mHeaderExpected) {
    mHeaderExpected = false;
    if (!line.starts_with("PS-Adobe")) mStopState = 1;
    return;
  }
  if (mPhotoshopMode) {
    HandlePhotoshopLine(line);
  } else {
    HandleNormalLine(line);
  }
}

// Returns true when the line was a font comment and has been dealt with, so HandleNormalLine stops
// there. A font comment whose list was not asked for returns false and goes on as an ordinary
// line.
bool epsreatyp::HandleFontLine(std::string_view line) {
  // Every font comment starts so; other lines end a font comment in progress.
  if (!line.starts_with("%Document") && !line.starts_with("%+")) {
    mFontFlags = {};
    return false;
  }
  std::string copy;
  copy.reserve(line.size() + 8);
  // Adds a blank behind a colon or plus sign that has none, so "%+Arial" becomes "%+ Arial" and
  // the word search below needs one form only.
  for (size_t at = 0; at < line.size(); ++at) {
    copy.push_back(line[at]);
    if ((line[at] == ':' || line[at] == '+') && (at + 1 >= line.size() || line[at + 1] != ' ')) {
      copy.push_back(' ');
    }
  }
  const std::string_view text = copy;
  const bool continuation = text.starts_with("%+");
  const bool hasFontWord = text.find("font ") != std::string_view::npos;
  int matched = -1;
  for (int kind = 0; kind < kFontKinds && matched < 0; ++kind) {
    if (mFontLists[kEpsCommentFontTargets[kind]] == nullptr) continue;
    // A "%+" line names no kind of its own; it belongs to the kind whose flag the preceding font
    // comment left set.
    if (!text.starts_with(kEpsCommentFontKeywords[kind]) && !(mFontFlags[kind] && continuation)) {
      continue;
    }
    // Resource comments also list things other than fonts, so they count only when the word "font"
    // is there.
    if (kind >= 3 && !hasFontWord) continue;
    matched = kind;
  }
  if (matched < 0) {
    mFontFlags = {};
    return false;
  }
  // At most one flag is set at a time, so a later "%+" line can continue one kind only.
  if (!mFontFlags[matched]) {
    mFontFlags = {};
    mFontFlags[matched] = true;
  }
  std::string_view name;
  if (matched >= 3) {
    // For "%DocumentNeededResources: font Arial" the name is the word after "font ", here "Arial".
    name = EpsCommentWord(text.substr(text.find("font ") + 5));
  } else {
    const size_t keyword = continuation ? 2 : kEpsCommentFontKeywords[matched].size();
    name = EpsCommentWord(text.substr(keyword));
  }
  // The name is a view into the local copy, so the list has to store a string of its own.
  if (!name.empty()) mFontLists[kEpsCommentFontTargets[matched]]->emplace_back(name);
  return true;
}

void epsreatyp::AddSeparation(int index) {
  if (mSeparations == nullptr || index < 0) return;
  // The list has room for as many inks as a job has separations; further
  // inks are created but not listed.
  if (mSeparationCount >= kSeparationListSize) return;
  mSeparations[mSeparationCount++] = index;
}

// Looks for names in parentheses with a blank in front and creates a separation for each one,
// which AddSeparation then lists.
void epsreatyp::ReadCustomColours(std::string_view line) {
  for (size_t at = 0; at + 1 < line.size();) {
    if (line[at] != ' ' || line[at + 1] != '(') {
      ++at;
      continue;
    }
    size_t after = 0;
    const std::string_view name = EpsCommentParenthesised(line, at + 1, after);
    // Continues behind the closing parenthesis, so a blank and parenthesis inside a name are not
    // taken for a new name.
    at = after;
    // "(atend)" is the DSC placeholder for a list that follows in the trailer, not an ink. The
    // size is tested first because the view has no terminating null.
    if (name.size() == 5 && strncasecmp(name.data(), "atend", 5) == 0) continue;
    if (mJob == nullptr || name.empty()) continue;
    const std::string converted = doConvertSpecialSequences(name);
    if (converted.empty()) continue;
    AddSeparation(sepnew(mJob, converted.c_str(), -360.0F, 0, 0, 0, 0));
  }
}

void epsreatyp::ReadCmykColour(std::string_view line) {
  size_t mark = line.starts_with("%+") ? 1 : line.find(':');
  if (mark == std::string_view::npos) return;
  const size_t space = line.find(' ', mark);
  if (space == std::string_view::npos) return;
  std::string_view rest = line.substr(space);
  double values[4] = {};
  for (double& value : values) value = ReadNumber(rest);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // The name must follow the numbers directly; otherwise the line changes nothing.
  if (rest.empty() || rest.front() != '(' || mJob == nullptr) return;
  size_t after = 0;
  const std::string name = doConvertSpecialSequences(EpsCommentParenthesised(rest, 0, after));
  int percent[4] = {};
  for (int i = 0; i < 4; ++i) {
    percent[i] = static_cast<int>(std::lround(std::clamp(values[i] * 100.0, 0.0, 100.0)));
  }
  sepupd(mJob, name.c_str(), percent[0], percent[1], percent[2], percent[3]);
}

bool epsreatyp::ReadBoundingBox(std::string_view rest) {
  for (double& value : mBoundingBox) value = ReadNumber(rest);
  return mBoundingBox[0] == 0.0 && mBoundingBox[1] == 0.0 && mBoundingBox[2] == 0.0 &&
         mBoundingBox[3] == 0.0;
}

void epsreatyp::ReadImageData(std::string_view line) {
  // The 11 characters are the keyword, its colon and one blank.
  if (line.size() <= 11) return;
  std::string_view rest = line.substr(11);
  int columns = 0;
  int rows = 0;
  // Columns come before rows. Both are read before either member is set, so a damaged line leaves
  // the earlier size in place.
  if (!EpsCommentReadInt(rest, columns) || !EpsCommentReadInt(rest, rows)) return;
  mImageColumns = columns;
  mImageRows = rows;
}

void epsreatyp::HandleNormalLine(std::string_view line) {
  // Font comments are handled before the nesting is looked at, so fonts of embedded documents are
  // collected too, while their boxes and inks are skipped below.
  if (HandleFontLine(line)) return;
  if (line.starts_with("%BeginDocument")) {
    ++mNesting;
  } else if (line.starts_with("%EndDocument")) {
    // The lower limit keeps a stray end mark from making the depth negative, which would let the
    // next embedded document through.
    mNesting = std::max(0, mNesting - 1);
  }
  if (mNesting > 0) return;

  // Both flags start out false and are stored at the end, so a "%+" line continues a colour
  // comment only while no other ordinary line has come between.
  bool custom = false;
  bool cmyk = false;
  const bool continuation = line.starts_with("%+");
  if (line.starts_with("%DocumentProcessColors:")) {
    // Tests the text behind each blank: "%DocumentProcessColors: Cyan Black" creates and lists
    // process inks 0 and 3.
    for (size_t at = line.find(' '); at != std::string_view::npos; at = line.find(' ', at + 1)) {
      const std::string_view word = line.substr(at + 1);
      for (int process = 0; process < 4; ++process) {
        if (!word.starts_with(kEpsCommentProcessNames[process]) || mJob == nullptr) continue;
        sepnewcmyk(mJob, process, true);
        AddSeparation(sepgetcmyk(mJob, process));
      }
    }
  } else if (line.starts_with("%DocumentCustomColors:") || (mCustomContinuation && continuation)) {
    ReadCustomColours(line);
    custom = true;
  } else if (line.starts_with("%CMYKCustomColor:") || (mCmykContinuation && continuation)) {
    ReadCmykColour(line);
    cmyk = true;
  } else if (line.starts_with("%BoundingBox:") && !mHighResolutionBox) {
    if (ReadBoundingBox(line.substr(13))) mStopState = 1;
  } else if (line.starts_with("%Creator: Scitex Brisque")) {
    mCreatorKind = 1;
  } else if (line.starts_with("%Creator: Drev RIP")) {
    mCreatorKind = 2;
  } else if (std::any_of(std::begin(kEpsCommentPlates), std::end(kEpsCommentPlates),
                         [line](std::string_view plate) { return line.starts_with(plate); })) {
    mDCS = true;
  } else if (line.starts_with("%HiResBoundingBox:")) {
    // The high-resolution box wins in either order: it overwrites a plain box read before, and the
    // flag keeps a later plain one out.
    if (ReadBoundingBox(line.substr(18))) mStopState = 1;
    mHighResolutionBox = true;
  } else if (const auto* box = std::find_if(
                 std::begin(kEpsCommentPageBoxes), std::end(kEpsCommentPageBoxes),
                 [line](const auto& entry) { return line.starts_with(entry.first); });
             box != std::end(kEpsCommentPageBoxes)) {
    std::string_view rest = line.substr(box->first.size());
    const double llx = ReadNumber(rest);
    const double lly = ReadNumber(rest);
    const double urx = ReadNumber(rest);
    const double ury = ReadNumber(rest);
    // The comment gives left, bottom, right, top, while the slot holds top, left, bottom, right:
    // "0 0 595 842" is stored as 842, 0, 0, 595.
    mPageBoxes[box->second] = {ury, llx, lly, urx};
    mPageBoxPresent[box->second] = true;
  } else if (line.starts_with("DrevProxyType:")) {
    if (line.find("OPPO") != std::string_view::npos) {
      mLinkFileType = 1;
    } else if (line.find("PSTI") != std::string_view::npos) {
      mLinkFileType = 2;
    } else {
      mLinkFileType = 3;
    }
  } else if (line.starts_with("%Pages:") && mJob != nullptr) {
    const size_t mark = line.find_first_of(":+");
    const size_t space = line.find(' ', mark);
    // Without a blank behind the colon the page count keeps its default of 1.
    if (space != std::string_view::npos) {
      std::string_view rest = line.substr(space);
      mPageCount = ReadNumber(rest);
    }
  } else if (line.starts_with("KVSBeginXML")) {
    // From here until the end mark, lines that match no earlier branch are collected; the end mark
    // then has them read as XML.
    mXml = std::make_unique<XmlIn>();
    mXml->SetFlag();
  } else if (line.starts_with("KVSEndXML") && mXml != nullptr) {
    mXml->ClearFlag();
    mXml->ReadDocuments();
  } else if (mXml != nullptr && mXml->GetFlag()) {
    mXml->AppendLine(line);
  } else if (line.starts_with("ImageData")) {
    ReadImageData(line);
  }
  mCustomContinuation = custom;
  mCmykContinuation = cmyk;
}

// Boxes are read at once, but everything else waits for the creator comment. An all-zero box does
// not stop the parse here, since ReadImageResources can fall back on a default resolution.
void epsreatyp::HandlePhotoshopLine(std::string_view line) {
  if (line.starts_with("%BoundingBox:") && !mHighResolutionBox) {
    ReadBoundingBox(line.substr(13));
    return;
  }
  if (line.starts_with("%HiResBoundingBox:")) {
    ReadBoundingBox(line.substr(18));
    mHighResolutionBox = true;
    return;
  }
  if (line.starts_with("%Creator:")) {
    mCreatorSeen = true;
    return;
  }
  if (!mCreatorSeen) return;
  // While data is being collected, each line is hexadecimal unless its second character is "n".
  // That letter is no hexadecimal digit but stands second in "EndPhotoshop", so the end mark gets
  // through to its branch.
  if (mPhotoshopState == 2 && (line.size() < 2 || line[1] != 'n')) {
    DecodeHexLine(line);
  } else if (line.starts_with("BeginPhotoshop:")) {
    std::string_view rest = line.substr(15);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    long long length = 0;
    for (size_t at = 0; at < rest.size() && rest[at] >= '0' && rest[at] <= '9'; ++at) {
      length = std::min<long long>(length * 10 + (rest[at] - '0'), 1LL << 40);
    }
    // The data are hexadecimal text of the file: a length beyond the file's
    // size cannot be there and is refused as an allocation that failed.
    const long long limit = mFile != nullptr ? QorSys::filgeteof(mFile) : 0;
    mPhotoshopData.clear();
    mPhotoshopFill = 0;
    if (length <= 0 || length > limit) {
      mStopState = 1;
    } else {
      mPhotoshopData.resize(static_cast<size_t>(length));
    }
    // Set even if the length was refused, so a state other than 0 tells that the section was met.
    // fileIsPhotoshopEPS relies on this.
    mPhotoshopState = 2;
  } else if (line.starts_with("ImageData")) {
    ReadImageData(line);
  } else if (line.starts_with("EndPhotoshop")) {
    // Must come before the stop state is set, because ReadImageResources does nothing once that is
    // not 0.
    ReadImageResources();
    mStopState = 2;
    mPhotoshopState = 1;
  }
}

// Appends the bytes of one line, two digits each, and never writes past the announced length. A
// character that is no digit ends the line, and an odd last digit is dropped.
void epsreatyp::DecodeHexLine(std::string_view line) {
  if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  for (size_t at = 0; at + 1 < line.size() && mPhotoshopFill < mPhotoshopData.size(); at += 2) {
    const int high = EpsCommentHexDigit(line[at]);
    const int low = EpsCommentHexDigit(line[at + 1]);
    if (high < 0 || low < 0) return;
    mPhotoshopData[mPhotoshopFill++] = static_cast<unsigned char>((high << 4) | low);
  }
}

void epsreatyp::ReadImageResources() {
  // The path is scaled by the image size, so the ImageData comment must have come before the end
  // of the section.
  if (mStopState != 0 || mImageRows < 1 || mImageColumns < 1) return;
  const unsigned char* data = mPhotoshopData.data();
  // Only the bytes really decoded are walked; the vector has the announced length and may be
  // longer.
  const size_t size = mPhotoshopFill;
  double resolution = 300.0;
  const double height = mBoundingBox[3] - mBoundingBox[1];
  // Rows per point times 72 gives pixels per inch: 1200 rows over a height of 288 points make 300.
  if (height > 0.0) resolution = EpsThousandths(mImageRows / height * 72.0);

  bool named = false;
  std::string pathName;
  // The name of the clipping path is in block 2999 and the paths themselves are in 2000 to 2998,
  // so the name is fetched in a pass of its own before a path can be chosen.
  EpsWalkImageResources(data, size, [&](const EpsImageResource& block) {
    if (block.id != 2999) return true;
    if (block.size > 0) {
      // The first byte is the length of the name, limited to what the block holds: a length of 20
      // in a block of 6 bytes yields 5 characters.
      const size_t length = std::min<size_t>(block.data[0], block.size - 1);
      pathName.assign(reinterpret_cast<const char*>(block.data + 1), length);
    }
    named = true;
    return false;
  });
  if (!named) return;

  mClippingPath = QorDB::comnew();
  bool built = false;
  EpsWalkImageResources(data, size, [&](const EpsImageResource& block) {
    if (block.id == 1005 && block.size >= 4) {
      // The resolution is a 16.16 fixed-point number: the bytes 0, 72, 128, 0 give 72 + 32768 /
      // 65536 = 72.5.
      const int whole = (block.data[0] << 8) | block.data[1];
      const int fraction = (block.data[2] << 8) | block.data[3];
      const double value =
          fraction == 0 ? whole : EpsThousandths(whole + fraction / 65536.0);
      // A resolution of 0 cannot scale the path: the one before is kept.
      if (value > 0.0) resolution = value;
    } else if (block.id >= 2000 && block.id <= 2998 && !built && block.name == pathName) {
      // Uses the resolution known at this point of the walk, from the latest block 1005 before the
      // path or else from the image height.
      BuildClippingPath(block.data, block.size, resolution);
      built = true;
    }
    return true;
  });
}

void epsreatyp::BuildClippingPath(const unsigned char* data, size_t size, double resolution) {
  TivaneCore::AppendClippingPathRecords(mClippingPath, data, size, mImageRows, mImageColumns,
                                        resolution);
}

QorDB::Object* epsreaclipat(jobstr* job, QorSys::fil* file) {
  epsreatyp reader(file, job, nullptr, nullptr, nullptr, nullptr);
  reader.SetPhotoshopMode(true);
  reader.Parse(true);
  if (reader.GetStopState() == 1) return nullptr;  // the reader frees the path
  return reader.TakeClippingPath();
}

namespace {

// Parses the file at `location` in the given mode; -1 when it cannot be
// opened.
template <typename Answer>
int EpsFileTest(const QorSys::FileSpec& location, bool photoshop, Answer answer) {
  QorSys::fil file;
  if (QorSys::openFile(&file, nullptr, location) < 0) return -1;
  epsreatyp reader(&file, nullptr, nullptr, nullptr, nullptr, nullptr);
  reader.SetPhotoshopMode(photoshop);
  // The return value is not looked at: the answer comes from whatever the reader had gathered when
  // it stopped.
  reader.Parse(true);
  return answer(reader);
}

}  // namespace

int fileIsDCS(const QorSys::FileSpec& location) {
  return EpsFileTest(location, false,
                     [](const epsreatyp& reader) { return reader.IsDCS() ? 1 : 0; });
}

int fileIsPhotoshopEPS(const QorSys::FileSpec& location) {
  return EpsFileTest(location, true,
                     [](const epsreatyp& reader) { return reader.GetPhotoshopState() != 0 ? 1 : 0; });
}
