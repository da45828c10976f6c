/*
 * Holds one value of several kinds and carries it to and from JSON text. A ZR_TAny has a kind and
 * a member for that kind's data; the As methods check the kind before they hand the member out.
 * ZR_EncodeJSON turns the value into a JSON tree with ToJson and prints it; ZR_DecodeJSON checks
 * size and depth while parsing, then rebuilds the value with FromJson. Kinds that JSON lacks
 * travel as objects with one "$" key, so ToJson and FromJson must agree on those keys.
 */
#include <basetypes/zr_values.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace {

const char* KindTypeName(ZR_TAny::Kind kind) {
  switch (kind) {
    case ZR_TAny::Kind::kNull:
      return "null";
    case ZR_TAny::Kind::kIllegal:
      return "illegal";
    case ZR_TAny::Kind::kBool:
      return "ZR_TBool";
    case ZR_TAny::Kind::kNumber:
      return "number";
    case ZR_TAny::Kind::kString:
      return "ZR_TString";
    case ZR_TAny::Kind::kURL:
      return "ZR_TURL";
    case ZR_TAny::Kind::kTime:
      return "ZR_TTime";
    case ZR_TAny::Kind::kArray:
      return "ZR_TArray";
    case ZR_TAny::Kind::kDict:
      return "ZR_TDict";
    case ZR_TAny::Kind::kTree:
      return "ZR_TTree";
  }
  return "?";
}

// The gate in front of the As methods: a value of another kind throws instead of giving out a
// member that was not set for it. Numbers and texts are not converted into each other.
void Expect(const ZR_TAny& value, ZR_TAny::Kind kind) {
  if (value.GetKind() != kind) {
    throw ZR_TValueError(std::string("cannot cast ") + KindTypeName(value.GetKind()) + " to " +
                         KindTypeName(kind));
  }
}

// 2000 is a leap year because 400 divides it; 1900 is not, as 100 divides it and 400 does not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

using Json = nlohmann::json;

Json ToJson(const ZR_TAny& value) {
  switch (value.GetKind()) {
    case ZR_TAny::Kind::kNull:
      return nullptr;
    case ZR_TAny::Kind::kIllegal:
      // The nested braces make an object with one member, since the inner list is a pair that
      // starts with a string.
      return Json{{"$illegal", true}};
    case ZR_TAny::Kind::kBool:
      return value.AsBool();
    case ZR_TAny::Kind::kNumber: {
      const double number = value.AsNumber();
      // Whole numbers go out as integers, so 3.0 is written as 3 and not 3.0. The bound lies below
      // 2^53, up to which a double holds each whole number exactly, and keeps the cast within
      // int64_t.
      if (std::trunc(number) == number && std::fabs(number) < 9.0e15) {
        return static_cast<int64_t>(number);
      }
      return number;
    }
    case ZR_TAny::Kind::kString:
      return value.AsString();
    case ZR_TAny::Kind::kURL:
      return Json{{"$url", value.AsURL().ToString(false)}};
    case ZR_TAny::Kind::kTime:
      return Json{{"$time", value.AsTime().ToString()}};
    case ZR_TAny::Kind::kArray: {
      Json items = Json::array();
      for (const ZR_TAny& item : value.AsArray()) items.push_back(ToJson(item));
      return items;
    }
    case ZR_TAny::Kind::kDict: {
      Json object = Json::object();
      for (const auto& [key, item] : value.AsDict()) object[key] = ToJson(item);
      return object;
    }
    case ZR_TAny::Kind::kTree: {
      // The entries go into an array of [key, value] pairs, because a JSON object would lose their
      // order and merge equal keys.
      Json entries = Json::array();
      for (const auto& [key, item] : value.AsTree())
        entries.push_back(Json::array({key, ToJson(item)}));
      return Json{{"$tree", std::move(entries)}};
    }
  }
  return nullptr;
}

[[noreturn]] void Malformed(const char* what) {
  throw ZR_TValueError(std::string("malformed server value: ") + what);
}

// `json` is at most kZRMaxJSONDepth deep (the parser checked), so the
// recursion is bounded.
ZR_TAny FromJson(const Json& json) {
  switch (json.type()) {
    case Json::value_t::null:
      return ZR_TAny::Null();
    case Json::value_t::boolean:
      return ZR_TAny(json.get<bool>());
    case Json::value_t::number_integer:
      return ZR_TAny(json.get<int64_t>());
    // The parser gives non-negative integers this type, so an ordinary 5 comes through here.
    // Values above 2^53 may be rounded by the conversion to double.
    case Json::value_t::number_unsigned:
      return ZR_TAny(static_cast<double>(json.get<uint64_t>()));
    case Json::value_t::number_float:
      return ZR_TAny(json.get<double>());
    case Json::value_t::string:
      return ZR_TAny(json.get<std::string>());
    case Json::value_t::array: {
      ZR_TArray items;
      items.reserve(json.size());
      for (const Json& item : json) items.push_back(FromJson(item));
      return ZR_TAny(std::move(items));
    }
    case Json::value_t::object: {
      if (json.size() == 1) {
        const auto only = json.begin();
        if (only.key() == "$url") {
          if (!only.value().is_string()) Malformed("\"$url\" is no text");
          try {
            return ZR_TAny(ZR_TURL(only.value().get<std::string>()));
          } catch (const ZR_TURLError& error) {
            // Rethrown as ZR_TValueError, so that a caller of ZR_DecodeJSON meets a bad URL as the
            // same exception type as other bad values.
            throw ZR_TValueError(error.what());
          }
        }
        if (only.key() == "$time") {
          if (!only.value().is_string()) Malformed("\"$time\" is no text");
          return ZR_TAny(ZR_TTime::FromString(only.value().get<std::string>()));
        }
        if (only.key() == "$illegal") {
          // The comparison also covers the type: the number 1 is not equal to true and is refused.
          if (only.value() != true) Malformed("\"$illegal\" is not true");
          return ZR_TAny::Illegal();
        }
        if (only.key() == "$tree") {
          if (!only.value().is_array()) Malformed("\"$tree\" is no array");
          ZR_TTree entries;
          entries.reserve(only.value().size());
          for (const Json& entry : only.value()) {
            // The size is tested before the elements are read, because indexing a constant JSON
            // array past its end is undefined.
            if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string()) {
              Malformed("a tree entry is no [key, value] pair");
            }
            entries.emplace_back(entry[0].get<std::string>(), FromJson(entry[1]));
          }
          return ZR_TAny(std::move(entries));
        }
      }
      ZR_TDict dict;
      for (auto it = json.begin(); it != json.end(); ++it)
        dict.emplace(it.key(), FromJson(it.value()));
      return ZR_TAny(dict);
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  Malformed("unknown JSON value");
}

}  // namespace

ZR_TValueError::ZR_TValueError(const std::string& message) : std::runtime_error(message) {}
ZR_TValueError::~ZR_TValueError() = default;

// Checks the calendar as well as the ranges: 29 February passes in 2024 and fails in 2023. A leap
// second, 60, is refused.
bool ZR_TTime::IsValid() const {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59) {
    return false;
  }
  // The month is already known to be 1 to 12 here, which keeps the table index in range.
  const int days = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  return day >= 1 && day <= days;
}

std::string ZR_TTime::ToString() const {
  char text[64];
  // The zero padding gives fields in their valid ranges fixed widths, 20 characters in all, such
  // as "2024-02-09T07:05:03Z", the form FromString reads.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute,
                second);
  return text;
}

// Checks the form only and not the calendar: month 13 is read as 13, and IsValid is the method
// that tells.
ZR_TTime ZR_TTime::FromString(std::string_view text) {
  // Digits at fixed places: YYYY-MM-DDThh:mm:ssZ.
  static constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kPattern.size()) {
    throw ZR_TValueError("not a server time: \"" + std::string(text) + "\"");
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const bool ok =
        kPattern[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == kPattern[i];
    if (!ok) throw ZR_TValueError("not a server time: \"" + std::string(text) + "\"");
  }
  // Needs no check of its own, since the loop above has proved these places to be digits. For
  // "2024", value runs through 2, 20, 202 and 2024.
  auto number = [&](size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  ZR_TTime time;
  time.year = number(0, 4);
  time.month = number(5, 2);
  time.day = number(8, 2);
  time.hour = number(11, 2);
  time.minute = number(14, 2);
  time.second = number(17, 2);
  return time;
}

ZR_TAny::ZR_TAny(bool value) : mKind(Kind::kBool), mBool(value) {}
ZR_TAny::ZR_TAny(int value) : mKind(Kind::kNumber), mNumber(value) {}
// All numbers are kept as double, so an integer beyond 2^53 may lose its last digits.
ZR_TAny::ZR_TAny(int64_t value) : mKind(Kind::kNumber), mNumber(static_cast<double>(value)) {}
ZR_TAny::ZR_TAny(double value) : mKind(Kind::kNumber), mNumber(value) {}
// Without this overload a text literal would pick the bool constructor, as pointer to bool is a
// built-in conversion and goes before one to std::string. A null pointer gives an empty text.
ZR_TAny::ZR_TAny(const char* value) : mKind(Kind::kString), mText(value ? value : "") {}
ZR_TAny::ZR_TAny(std::string value) : mKind(Kind::kString), mText(std::move(value)) {}
ZR_TAny::ZR_TAny(ZR_TURL value) : mKind(Kind::kURL), mURL(std::move(value)) {}
ZR_TAny::ZR_TAny(ZR_TTime value) : mKind(Kind::kTime), mTime(value) {}
ZR_TAny::ZR_TAny(ZR_TArray value) : mKind(Kind::kArray), mItems(std::move(value)) {}
// Dictionaries share mEntries with trees; the kind alone tells the two apart.
ZR_TAny::ZR_TAny(const ZR_TDict& value)
    : mKind(Kind::kDict), mEntries(value.begin(), value.end()) {}
ZR_TAny::ZR_TAny(ZR_TTree value) : mKind(Kind::kTree), mEntries(std::move(value)) {}

ZR_TAny ZR_TAny::Illegal() {
  ZR_TAny value;
  value.mKind = Kind::kIllegal;
  return value;
}

bool ZR_TAny::AsBool() const {
  Expect(*this, Kind::kBool);
  return mBool;
}
double ZR_TAny::AsNumber() const {
  Expect(*this, Kind::kNumber);
  return mNumber;
}
const std::string& ZR_TAny::AsString() const {
  Expect(*this, Kind::kString);
  return mText;
}
const ZR_TURL& ZR_TAny::AsURL() const {
  Expect(*this, Kind::kURL);
  return mURL;
}
const ZR_TTime& ZR_TAny::AsTime() const {
  Expect(*this, Kind::kTime);
  return mTime;
}
const ZR_TArray& ZR_TAny::AsArray() const {
  Expect(*this, Kind::kArray);
  return mItems;
}
// Builds a new dictionary on each call, unlike the methods that return a reference, so a caller
// that needs several lookups should keep the result.
ZR_TDict ZR_TAny::AsDict() const {
  Expect(*this, Kind::kDict);
  return ZR_TDict(mEntries.begin(), mEntries.end());
}
const ZR_TTree& ZR_TAny::AsTree() const {
  Expect(*this, Kind::kTree);
  return mEntries;
}

bool operator==(const ZR_TAny& a, const ZR_TAny& b) {
  // Values of different kinds are unequal even with the same content: a dictionary differs from a
  // tree with equal entries, and null from illegal.
  if (a.mKind != b.mKind) return false;
  switch (a.mKind) {
    case ZR_TAny::Kind::kNull:
    case ZR_TAny::Kind::kIllegal:
      return true;
    case ZR_TAny::Kind::kBool:
      return a.mBool == b.mBool;
    case ZR_TAny::Kind::kNumber:
      return a.mNumber == b.mNumber;
    case ZR_TAny::Kind::kString:
      return a.mText == b.mText;
    case ZR_TAny::Kind::kURL:
      return a.mURL == b.mURL;
    case ZR_TAny::Kind::kTime:
      return a.mTime == b.mTime;
    case ZR_TAny::Kind::kArray:
      return a.mItems == b.mItems;
    case ZR_TAny::Kind::kDict:
    case ZR_TAny::Kind::kTree:
      // Entries are compared in sequence, so two trees with the same pairs in another order are
      // unequal.
      return a.mEntries == b.mEntries;
  }
  return false;
}

std::string ZR_EncodeJSON(const ZR_TAny& value) { return ToJson(value).dump(); }

ZR_TAny ZR_DecodeJSON(std::string_view text) {
  // Tested before parsing, so an oversized reply costs no parsing work.
  if (text.size() > kZRMaxJSONBytes) {
    throw ZR_TValueError("server reply too large: " + std::to_string(text.size()) + " bytes");
  }
  // The parser reports each opened array and object with its depth; a reply
  // nested deeper than the limit stops there, before it is built further.
  const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json&) {
    // The outermost array or object is reported with depth 0, so with a limit of 2, "[[1]]" passes
    // and "[[[1]]]" throws at its third bracket.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kZRMaxJSONDepth) {
      throw ZR_TValueError("server reply nested deeper than " + std::to_string(kZRMaxJSONDepth));
    }
    return true;
  };
  Json json;
  try {
    // The depth error thrown by the callback is no Json::exception, so it passes the handler below
    // with its own message.
    json = Json::parse(text.begin(), text.end(), limitDepth);
  } catch (const Json::exception& error) {
    throw ZR_TValueError(std::string("server reply is no JSON: ") + error.what());
  }
  return FromJson(json);
}
