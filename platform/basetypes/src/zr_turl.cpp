/*
 * Splits a URL text into protocol, host and path and joins the three again. The constructor checks
 * the text and throws ZR_TURLError through Fail when it does not fit; SetPath later replaces the
 * path alone. The path is held without its leading slash, which ToString puts back, so code that
 * sets the path must drop that slash first.
 */
#include <basetypes/zr_turl.h>

#include <utility>

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Replaces each "%XX" by its byte; a '%' not followed by two hex digits stays.
std::string PercentDecode(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter "A".
      result.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      result.push_back(text[i]);
    }
  }
  return result;
}

[[noreturn]] void Fail(std::string_view text, const char* reason) {
  throw ZR_TURLError("not a URL (" + std::string(reason) + "): \"" + std::string(text) + "\"");
}

}  // namespace

ZR_TURLError::ZR_TURLError(const std::string& message) : std::invalid_argument(message) {}
ZR_TURLError::~ZR_TURLError() = default;

ZR_TURL::ZR_TURL() = default;

ZR_TURL::ZR_TURL(std::string_view text) {
  if (text.empty()) {
    return;
  }
  for (char c : text) {
    // Without the cast a UTF-8 byte such as 0xC3 would be negative where char is signed, and be
    // refused as a control character.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      Fail(text, "control character");
    }
  }
  // A network-path reference "//host/path" has no protocol.
  const bool networkPath = text.substr(0, 2) == "//";
  // For "//host/path" the separator 0 yields an empty protocol, which the letter check below lets
  // through.
  const size_t separator = networkPath ? 0 : text.find("://");
  if (separator == std::string_view::npos) {
    Fail(text, "no \"://\"");
  }
  std::string_view protocol = text.substr(0, separator);
  if (!networkPath && (protocol.empty() || !IsAsciiLetter(protocol.front()))) {
    Fail(text, "the protocol must start with a letter");
  }
  for (char c : protocol) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
      Fail(text, "invalid character in the protocol");
    }
  }
  std::string_view rest = text.substr(networkPath ? 2 : separator + 3);
  const size_t slash = rest.find('/');
  mProtocol = std::string(protocol);
  mHost = std::string(rest.substr(0, slash));
  mPath = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash + 1));
}

void ZR_TURL::SetPath(std::string path) {
  if (!path.empty() && path.front() == '/') {
    path.erase(0, 1);
  }
  mPath = std::move(path);
}

std::string ZR_TURL::ToString(bool decode) const {
  if (IsEmpty()) {
    return {};
  }
  std::string text = mProtocol.empty() ? "//" + mHost : mProtocol + "://" + mHost;
  if (!mPath.empty()) {
    text += '/';
    text += mPath;
  }
  return decode ? PercentDecode(text) : text;
}
