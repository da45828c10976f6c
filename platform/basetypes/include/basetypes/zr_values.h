// Values of the workflow server: texts, numbers, booleans, URLs, times,
// arrays, dictionaries and trees, the null and the illegal value, and their
// JSON form on the wire.
//
// JSON form: a dictionary is an object, an array an array, a text a string,
// a number a number, a boolean a boolean, the null value null; a URL is
// {"$url": text}, a time {"$time": "YYYY-MM-DDThh:mm:ssZ"}, a tree
// {"$tree": [[key, value], ...]} and the illegal value {"$illegal": true}.
#pragma once

#include <basetypes/basetypes_export.h>
#include <basetypes/zr_turl.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A cast of a value to a type it does not hold, or bytes that are no value.
class BASETYPES_API ZR_TValueError : public std::runtime_error {
 public:
  explicit ZR_TValueError(const std::string& message);
  ~ZR_TValueError() override;
};

using ZR_TString = std::string;
using ZR_TBool = bool;

// A moment in GMT, to the second. Fields out of range make it invalid.
struct BASETYPES_API ZR_TTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool IsValid() const;
  // "YYYY-MM-DDThh:mm:ssZ".
  std::string ToString() const;
  // Reads "YYYY-MM-DDThh:mm:ssZ"; throws ZR_TValueError for any other text.
  // Fields out of range are kept (the time is then invalid).
  static ZR_TTime FromString(std::string_view text);
  friend bool operator==(const ZR_TTime&, const ZR_TTime&) = default;
};

class ZR_TAny;
using ZR_TArray = std::vector<ZR_TAny>;
using ZR_TDict = std::map<std::string, ZR_TAny, std::less<>>;
using ZR_TTree = std::vector<std::pair<std::string, ZR_TAny>>;

class BASETYPES_API ZR_TAny {
 public:
  enum class Kind { kNull, kIllegal, kBool, kNumber, kString, kURL, kTime, kArray, kDict, kTree };

  ZR_TAny() = default;  // the null value
  ZR_TAny(bool value);
  ZR_TAny(int value);
  ZR_TAny(int64_t value);
  ZR_TAny(double value);
  ZR_TAny(const char* value);
  ZR_TAny(std::string value);
  ZR_TAny(ZR_TURL value);
  ZR_TAny(ZR_TTime value);
  ZR_TAny(ZR_TArray value);
  ZR_TAny(const ZR_TDict& value);
  ZR_TAny(ZR_TTree value);

  static ZR_TAny Null() { return {}; }
  static ZR_TAny Illegal();

  Kind GetKind() const { return mKind; }
  bool IsNull() const { return mKind == Kind::kNull; }
  bool IsIllegal() const { return mKind == Kind::kIllegal; }

  // Type-safe casts: each throws ZR_TValueError naming the type
  // ("ZR_TBool", "ZR_TString", ...) when the value holds another.
  bool AsBool() const;
  double AsNumber() const;
  const std::string& AsString() const;
  const ZR_TURL& AsURL() const;
  const ZR_TTime& AsTime() const;
  const ZR_TArray& AsArray() const;
  ZR_TDict AsDict() const;
  const ZR_TTree& AsTree() const;

  friend BASETYPES_API bool operator==(const ZR_TAny& a, const ZR_TAny& b);

 private:
  Kind mKind = Kind::kNull;
  bool mBool = false;
  double mNumber = 0;
  std::string mText;
  ZR_TURL mURL;
  ZR_TTime mTime;
  ZR_TArray mItems;
  // Dictionary entries in key order, or tree entries in tree order.
  ZR_TTree mEntries;
};

// Limits of a decoded reply: bytes and nesting of arrays and objects.
inline constexpr size_t kZRMaxJSONBytes = 16u * 1024u * 1024u;
inline constexpr int kZRMaxJSONDepth = 64;

// The JSON form of a value.
BASETYPES_API std::string ZR_EncodeJSON(const ZR_TAny& value);
// The value of a JSON text. Throws ZR_TValueError for a text over
// kZRMaxJSONBytes (before reading it), nested deeper than kZRMaxJSONDepth,
// that is no JSON, or whose "$url", "$time", "$tree" or "$illegal" object is
// malformed.
BASETYPES_API ZR_TAny ZR_DecodeJSON(std::string_view text);
