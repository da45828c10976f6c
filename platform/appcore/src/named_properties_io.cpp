#include <appcore/named_properties_io.h>

#include <appcore/object_file_id_map.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/named_properties.h>
#include <objectdb/object.h>
#include <sysio/fil.h>

#include "platform/appcore/src/job_file_reader_p.h"
#include "platform/appcore/src/object_walk_p.h"

#include <bit>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace TivaneCore {

namespace {

// Layers that carry this property hold the guides; they never go to the file.
constexpr const char* kGuideLayerProperty = "GuideLayer";

// The smallest object entry (number and count) and the smallest property (an
// empty key, the type and a 4-byte value), for the checks of counts.
constexpr long kMinimumObjectBytes = 4 + 4;
constexpr long kMinimumPropertyBytes = 1 + 1 + 4;

bool CanStoreKey(const std::string& key) { return key.find('\0') == std::string::npos; }

void WriteByteCount(QorSys::fil* file, size_t size) {
  QorSys::FilWrite32(file, static_cast<int32_t>(static_cast<uint32_t>(size)));
}

void WriteValue(QorSys::fil* file, const QorDB::NamedValue& value) {
  std::visit(
      [file](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, int32_t>) {
          QorSys::FilWrite8(file, kNamedValueInteger);
          QorSys::FilWrite32(file, v);
        } else if constexpr (std::is_same_v<T, double>) {
          const uint64_t bits = std::bit_cast<uint64_t>(v);
          QorSys::FilWrite8(file, kNamedValueReal);
          QorSys::FilWrite32(file, static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)));
          QorSys::FilWrite32(file, static_cast<int32_t>(static_cast<uint32_t>(bits)));
        } else if constexpr (std::is_same_v<T, std::string>) {
          QorSys::FilWrite8(file, kNamedValueText);
          WriteByteCount(file, v.size());
          QorSys::filwri(file, v.data(), static_cast<long>(v.size()));
        } else {
          QorSys::FilWrite8(file, kNamedValueBytes);
          WriteByteCount(file, v.size());
          QorSys::filwri(file, v.data(), static_cast<long>(v.size()));
        }
      },
      value);
}

size_t ValueSize(const QorDB::NamedValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return text->size();
  if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value)) return bytes->size();
  return 0;
}

bool IsLeftOut(const QorDB::Object* object, bool includeHidden) {
  if (!object->isLayer()) return false;
  if (object->namedProperties().has(kGuideLayerProperty)) return true;
  return !includeHidden && object->hasProperties(QorDB::kPropHidden, true);
}

bool ReadValue(JobFileReader& reader, QorDB::NamedValue& value) {
  uint8_t type = 0;
  if (!reader.ReadUInt8(type)) return false;
  switch (type) {
    case kNamedValueInteger: {
      int32_t v = 0;
      if (!reader.ReadInt32(v)) return false;
      value = v;
      return true;
    }
    case kNamedValueReal: {
      double v = 0;
      if (!reader.ReadDouble(v)) return false;
      value = v;
      return true;
    }
    case kNamedValueText:
    case kNamedValueBytes: {
      uint32_t size = 0;
      if (!reader.ReadUInt32(size)) return false;
      if (size > static_cast<uint32_t>(kMaxNamedValueBytes) ||
          static_cast<long>(size) > reader.Left()) {
        return reader.Fail(QorSys::kFilErrDamagedJob);
      }
      if (type == kNamedValueText) {
        std::string text;
        if (!reader.ReadBytes(text, size)) return false;
        value = std::move(text);
      } else {
        std::vector<uint8_t> bytes;
        if (!reader.ReadBytes(bytes, size)) return false;
        value = std::move(bytes);
      }
      return true;
    }
    default:
      // Values carry no length, so an unknown type cannot be stepped over.
      return reader.Fail(QorSys::kFilErrDamagedJob);
  }
}

// Whether every property can go to the file (counts and sizes within their
// maximums).
bool CanStoreAll(const QorDB::NamedProperties& properties) {
  if (properties.size() > static_cast<size_t>(kMaxNamedPropertiesPerObject)) return false;
  for (const auto& [key, value] : properties) {
    if (key.size() >= static_cast<size_t>(kMaxNamedPropertyKeyBytes) ||
        ValueSize(value) > static_cast<size_t>(kMaxNamedValueBytes)) {
      return false;
    }
  }
  return true;
}

// The property count and the properties of one object.
void WritePropertiesOf(QorSys::fil* file, const QorDB::NamedProperties& properties) {
  int32_t storable = 0;
  for (const auto& property : properties) {
    if (CanStoreKey(property.first)) ++storable;
  }
  QorSys::FilWrite32(file, storable);
  for (const auto& [key, value] : properties) {
    if (!CanStoreKey(key)) continue;
    QorSys::filwristrnul(file, key.c_str());
    WriteValue(file, value);
  }
}

bool ReadPropertiesOf(JobFileReader& reader, QorDB::NamedProperties& read) {
  int32_t propertyCount = 0;
  if (!reader.ReadCount(propertyCount, kMaxNamedPropertiesPerObject, kMinimumPropertyBytes)) {
    return false;
  }
  for (int32_t p = 0; p < propertyCount; ++p) {
    std::string key;
    QorDB::NamedValue value;
    if (!reader.ReadText(key, kMaxNamedPropertyKeyBytes) || !ReadValue(reader, value)) return false;
    read.set(std::move(key), std::move(value));
  }
  return true;
}

}  // namespace

void WriteNamedProperties(QorSys::fil* file, QorDB::SpatialTree* tree, ObjectFileIDMap* map,
                          bool includeHidden) {
  struct Entry {
    int id;
    const QorDB::Object* object;
  };
  std::vector<Entry> entries;
  // Without any object that was given named properties there is nothing to
  // look for.
  if (tree != nullptr && map != nullptr && QorDB::Object::countWithNamedProperties() != 0) {
    WalkBelow(tree, [&](const QorDB::Object* object) {
      if (IsLeftOut(object, includeHidden)) return WalkStep::kSkip;
      if (object->hasNamedProperties()) {
        if (const int id = map->GetID(object); id != 0) entries.push_back({id, object});
      }
      return WalkStep::kEnter;
    });
  }
  if (entries.size() > static_cast<size_t>(kMaxNamedPropertyObjects)) {
    QorSys::RaiseFileError(file, QorSys::kFilErrParam);
    return;
  }

  // Everything that no reader would take back is refused before a byte is
  // written, so that the block stays readable.
  for (const Entry& entry : entries) {
    if (!CanStoreAll(entry.object->namedProperties())) {
      QorSys::RaiseFileError(file, QorSys::kFilErrParam);
      return;
    }
  }

  QorSys::FilWrite32(file, static_cast<int32_t>(entries.size()));
  for (const Entry& entry : entries) {
    QorSys::FilWrite32(file, entry.id);
    WritePropertiesOf(file, entry.object->namedProperties());
  }
}

void WriteNamedPropertyRecord(QorSys::fil* file, const QorDB::NamedProperties& properties) {
  if (!CanStoreAll(properties)) {
    QorSys::RaiseFileError(file, QorSys::kFilErrParam);
    return;
  }
  WritePropertiesOf(file, properties);
}

void ReadNamedPropertyRecord(QorSys::fil* file, QorDB::NamedProperties& properties) {
  JobFileReader reader(file);
  QorDB::NamedProperties read;
  if (ReadPropertiesOf(reader, read)) properties.merge(read);
}

void ReadNamedProperties(QorSys::fil* file, ObjectFileIDMap* map, UnknownNumbers unknown) {
  JobFileReader reader(file);
  int32_t objectCount = 0;
  if (!reader.ReadCount(objectCount, kMaxNamedPropertyObjects, kMinimumObjectBytes)) return;
  for (int32_t i = 0; i < objectCount; ++i) {
    int32_t id = 0;
    if (!reader.ReadInt32(id)) return;
    // Gathered first and applied once the entry is complete: a damaged entry
    // leaves its object as it was.
    QorDB::NamedProperties read;
    if (!ReadPropertiesOf(reader, read)) return;
    if (map == nullptr) continue;
    // A number the file never gave is damage; a number whose object the
    // reader dropped names no object, and its entry is skipped.
    if ((id < 1 || id > map->GetCount()) && unknown == UnknownNumbers::kDamage) {
      reader.Fail(QorSys::kFilErrDamagedJob);
      return;
    }
    if (QorDB::Object* object = map->GetObject(id)) object->namedProperties().merge(read);
  }
}

}  // namespace TivaneCore
