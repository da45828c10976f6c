/*
 * Stores values of several types under string keys and reads them back by key and type. The typed
 * getters go through get and Typed, so a missing key and a value of another type both answer null.
 */
#include <objectdb/named_properties.h>

namespace QorDB {

namespace {

template <class T>
const T* Typed(const NamedValue* value) {
  // No conversion takes place: asking for a double where an int32_t is stored gives null.
  return value != nullptr ? std::get_if<T>(value) : nullptr;
}

}  // namespace

void NamedProperties::set(std::string key, NamedValue value) {
  mEntries.insert_or_assign(std::move(key), std::move(value));
}

// Points at the stored value itself, so the pointer must not be used after the key is removed.
const NamedValue* NamedProperties::get(std::string_view key) const {
  auto found = mEntries.find(key);
  return found != mEntries.end() ? &found->second : nullptr;
}

bool NamedProperties::has(std::string_view key) const {
  return mEntries.find(key) != mEntries.end();
}

bool NamedProperties::remove(std::string_view key) {
  auto found = mEntries.find(key);
  if (found == mEntries.end()) return false;
  mEntries.erase(found);
  return true;
}

const int32_t* NamedProperties::getInt(std::string_view key) const {
  return Typed<int32_t>(get(key));
}

const double* NamedProperties::getDouble(std::string_view key) const {
  return Typed<double>(get(key));
}

const std::string* NamedProperties::getString(std::string_view key) const {
  return Typed<std::string>(get(key));
}

const std::vector<uint8_t>* NamedProperties::getBytes(std::string_view key) const {
  return Typed<std::vector<uint8_t>>(get(key));
}

// On keys present in both sets the other's value wins, even if its type differs.
void NamedProperties::merge(const NamedProperties& other) {
  if (&other == this) return;
  for (const auto& [key, value] : other.mEntries) mEntries.insert_or_assign(key, value);
}

}  // namespace QorDB
