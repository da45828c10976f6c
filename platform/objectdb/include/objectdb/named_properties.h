// Named properties of an object: a small ordered map from narrow UTF-8 keys to
// values (integer, real, text or bytes). Layers, for example, carry
// "GuideLayer". objdup copies them with the object.
#pragma once

#include <objectdb/objectdb_export.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace QorDB {

using NamedValue = std::variant<int32_t, double, std::string, std::vector<uint8_t>>;

class QORDB_API NamedProperties {
 public:
  using Map = std::map<std::string, NamedValue, std::less<>>;
  using const_iterator = Map::const_iterator;

  // Adds the key or replaces its value.
  void set(std::string key, NamedValue value);
  // The value of the key, or null when the key is absent. The pointer stays
  // valid until the key is set again or removed.
  const NamedValue* get(std::string_view key) const;
  bool has(std::string_view key) const;
  // Removes the key; false when it was absent.
  bool remove(std::string_view key);
  // Typed reads: the value when the key is present and holds that type.
  const int32_t* getInt(std::string_view key) const;
  const double* getDouble(std::string_view key) const;
  const std::string* getString(std::string_view key) const;
  const std::vector<uint8_t>* getBytes(std::string_view key) const;
  // Copies every entry of `other` into this set, replacing equal keys.
  void merge(const NamedProperties& other);
  void clear() { mEntries.clear(); }

  bool empty() const { return mEntries.empty(); }
  std::size_t size() const { return mEntries.size(); }
  // Iteration in key order (byte order of the UTF-8 keys).
  const_iterator begin() const { return mEntries.begin(); }
  const_iterator end() const { return mEntries.end(); }

  friend bool operator==(const NamedProperties&, const NamedProperties&) = default;

 private:
  Map mEntries;
};

}  // namespace QorDB
