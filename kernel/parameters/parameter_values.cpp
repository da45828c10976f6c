// Parameter values: token streams and their evaluation.

#include <kernel/parameters/parameters.h>

#include "kernel/parameters/parameter_numbers_p.h"
#include "kernel/parameters/parameter_tokens_p.h"

#include <genlib/units.h>
#include <syslib/numbers.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>

using TivaneLib::Parameters::NumberOf;
using TivaneLib::Parameters::ReadToken;
using TivaneLib::Parameters::Token;

namespace {

// Stands for "no number": an empty value gives it from getDouble and getDistance, and so do the
// look-ups of a parameter that does not exist. It survives the divisions in parvalang and
// parvalsca, so callers can still test for it there.
constexpr double kValuesInfinity = std::numeric_limits<double>::infinity();

// The text of a non-text `getString`: one buffer for the library, overwritten
// by the next call (the text-drawing path asks often and keeps nothing).
std::string gStringBuffer;

// A number as parameter texts write it: up to 4 decimals, trailing zeros
// and point dropped, right-aligned to `width` (-1: no padding).
std::string NumberText(double value, int width) {
  char buffer[QorGen::kNumberTextSize];
  return QorGen::doutostr(value, buffer, width, 4, true);
}

// Screen texts and detokenized values are padded to this width.
constexpr int kScreenNumberWidth = 5;

// Removes spaces at both ends, and no other white space; a text of spaces alone becomes empty.
std::string Stripped(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// ---- Value ----

void Value::setString(const char* text) {
  // Only the pointer is kept, no copy: the characters have to outlive this value. For a partyp
  // they lie in its token buffer.
  mType = kText;
  mText = text;
}

void Value::setDistance(double distance) {
  mType = kDistance;
  mNumber = distance;
}

void Value::setDouble(double number) {
  mType = kNumber;
  mNumber = number;
}

// Each token read replaces the value of the one before, so with `multi` the last token decides;
// without it only the first is read. A null, empty or at once ended stream leaves the value at
// kNone.
void Value::evaluate(const unsigned char* tokens, size_t length, bool multi) {
  mType = kNone;
  mNumber = 0.0;
  if (!tokens || length == 0 || tokens[0] == kTokenEnd) return;
  size_t at = 0;
  Token token;
  while (ReadToken(tokens, length, at, token)) {
    switch (token.code) {
      case kTokenNumber:
        setDouble(NumberOf(token));
        break;
      case kTokenDistance:
        setDistance(token.first);
        break;
      case kTokenText:
        setString(token.text);
        break;
      default:
        // An unknown code also wipes what an earlier token set; with `multi` a later token may set
        // a value again. Detokenize differs here: it stops and keeps its text.
        mType = kNone;
        mNumber = 0.0;
        break;
    }
    at += token.size;
    if (!multi || at >= length || tokens[at] == kTokenEnd) break;
  }
}

// A text comes back as the stored pointer, valid only while the token buffer it points into
// exists; copy the result before setting the parameter again.
const char* Value::getString() const {
  switch (mType) {
    case kText:
      return mText;
    case kDistance:
      gStringBuffer = Stripped(TivaneLib::Parameters::FormatDistance(QorSys::iround(mNumber)));
      return gStringBuffer.c_str();
    case kNumber:
      gStringBuffer = NumberText(mNumber, -1);
      return gStringBuffer.c_str();
    default:
      return "";
  }
}

// Unlike getString this returns its own copy and keeps the padding: numbers are aligned to five
// characters and distances are not stripped.
std::string Value::getScreenString() const {
  switch (mType) {
    case kText:
      return mText;
    case kDistance:
      return TivaneLib::Parameters::FormatDistance(QorSys::iround(mNumber));
    case kNumber:
      return NumberText(mNumber, kScreenNumberWidth);
    default:
      return {};
  }
}

// Converts on demand from whichever form is stored, so a text is parsed anew at each call. Only a
// value of type kNone gives infinity without any conversion.
double Value::getDistance() const {
  switch (mType) {
    case kText:
      return TivaneLib::Parameters::ParseDistance(mText);
    case kDistance:
      return mNumber;
    case kNumber:
      return TivaneLib::Parameters::NumberToDistance(mNumber);
    default:
      return kValuesInfinity;
  }
}

double Value::getDouble() const {
  switch (mType) {
    case kText:
      return TivaneLib::Parameters::ParseNumber(mText);
    case kDistance:
      return TivaneLib::Parameters::DistanceToNumber(mNumber);
    case kNumber:
      return mNumber;
    default:
      return kValuesInfinity;
  }
}

// ---- Value operations of partyp ----

void partyp::TakeTokens(std::unique_ptr<unsigned char[]> buffer, size_t length) {
  // Replacing the buffer frees the old one, which a text value may still point into; evaluating at
  // once renews that pointer.
  tokens = std::move(buffer);
  tokenLength = length;
  Evaluate();
}

namespace {

// A buffer of `length` bytes followed by a NUL guard, so that a text value
// of a cut-off stream still ends inside the buffer.
std::unique_ptr<unsigned char[]> NewTokenBuffer(size_t length) {
  // Keeps `length + 1` below from wrapping round to zero for an absurd length.
  if (length >= static_cast<size_t>(PTRDIFF_MAX)) throw std::bad_alloc();
  auto buffer = std::make_unique<unsigned char[]>(length + 1);
  buffer[length] = 0;
  return buffer;
}

}  // namespace

void partyp::SetStringValue(std::string_view text) {
  // The stream holds the text up to its NUL: bytes after an embedded NUL
  // would be read as further tokens.
  text = text.substr(0, text.find('\0'));
  // Code, text, NUL and end mark: "AB" makes 5 bytes, hence the 3 extra reserved. The text is
  // copied here before the old tokens go, so it may come from this parameter's own buffer.
  std::string stream;
  stream.reserve(text.size() + 3);
  stream.push_back(static_cast<char>(kTokenText));
  stream.append(text);
  stream.push_back('\0');
  stream.push_back(static_cast<char>(kTokenEnd));
  SetTokens(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
}

void partyp::Tokenize(std::string_view text) { SetStringValue(text); }

void partyp::SetDouble(double x) {
  // The number is stored as a whole part and billionths. The fraction is signed: a whole part of 3
  // for 2.75 leaves -250000000. Its size stays within 1e9, which fits 32 bits.
  const int whole = QorSys::iround(x);
  const int fraction = QorSys::iround((x - whole) * 1e9);
  // One code byte, two 4-byte integers at offsets 1 and 5, and the end mark at 9.
  auto buffer = NewTokenBuffer(10);
  buffer[0] = kTokenNumber;
  TivaneLib::Parameters::StoreMachine32(buffer.get() + 1, whole);
  TivaneLib::Parameters::StoreMachine32(buffer.get() + 5, fraction);
  buffer[9] = kTokenEnd;
  TakeTokens(std::move(buffer), 10);
}

void partyp::SetDistance(int d) {
  auto buffer = NewTokenBuffer(6);
  buffer[0] = kTokenDistance;
  TivaneLib::Parameters::StoreMachine32(buffer.get() + 1, d);
  buffer[5] = kTokenEnd;
  TakeTokens(std::move(buffer), 6);
}

// `src` may point into the current tokens, as the copy is made before they are released. A null
// `src` gives an empty but existing buffer, so Evaluate still runs and resets the value.
void partyp::SetTokens(const unsigned char* src, size_t length) {
  if (!src) length = 0;
  auto buffer = NewTokenBuffer(length);
  if (length > 0) std::memcpy(buffer.get(), src, length);
  TakeTokens(std::move(buffer), length);
}

void partyp::ClearValue() {
  tokens.reset();
  tokenLength = 0;
  // Evaluate does nothing without tokens, so the value has to be reset here or a text would keep
  // pointing into the freed buffer.
  value = Value();
}

void partyp::Evaluate() {
  if (tokens) value.evaluate(tokens.get(), tokenLength, multiToken != 0);
}

std::string partyp::GetStringValue() const { return enabled ? value.getString() : std::string(); }

// Reads the stream itself, not the evaluated value, and pays no heed to `enabled`. With `multi`
// each token replaces the text so far; nothing is joined.
std::string partyp::Detokenize(bool multi) const {
  std::string result;
  const unsigned char* data = tokens.get();
  size_t at = 0;
  Token token;
  while (ReadToken(data, tokenLength, at, token)) {
    if (token.code == kTokenNumber) {
      result = NumberText(NumberOf(token), kScreenNumberWidth);
    } else if (token.code == kTokenDistance) {
      result = TivaneLib::Parameters::FormatDistance(token.first);
    } else if (token.code == kTokenText) {
      result.assign(token.text, token.textLength);
    } else {
      return result;
    }
    at += token.size;
    if (!multi || at >= tokenLength || data[at] == kTokenEnd) break;
  }
  return result;
}

// ---- Free functions ----

double parvaldou(const jobstr* job, int id) {
  // No job gives 0, while a missing parameter gives infinity; callers have to tell the two apart.
  if (!job) return 0.0;
  const partyp* node = parpoi(job, id);
  return node ? node->GetDouble() : kValuesInfinity;
}

double parvaldis(const jobstr* job, int id) {
  const partyp* node = parpoi(job, id);
  return node ? node->GetDistance() : kValuesInfinity;
}

// Divided first, so that 180 degrees give the constant exactly.
double parvalang(const jobstr* job, int id) { return parvaldou(job, id) / 180 * 3.14159265; }

// The parameter is a percentage: 100 gives the factor 1.
double parvalsca(const jobstr* job, int id) { return parvaldou(job, id) / 100; }

// A missing parameter and a disabled one both give an empty string.
std::string GetParameterStringValue(const jobstr* job, int id) {
  const partyp* node = parpoi(job, RewriteSeparationRelativeID(job, id));
  return node ? node->GetStringValue() : std::string();
}
