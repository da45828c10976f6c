// A text setting of a dialog record, kept as UTF-8.
#pragma once

#include <string>
#include <utility>

namespace TivaneCore {

class StringProperty {
 public:
  StringProperty() = default;
  explicit StringProperty(std::string value) : mValue(std::move(value)) {}

  const std::string& Get() const { return mValue; }
  void Set(std::string value) { mValue = std::move(value); }
  void Clear() { mValue.clear(); }
  bool IsEmpty() const { return mValue.empty(); }

 private:
  std::string mValue;
};

}  // namespace TivaneCore
