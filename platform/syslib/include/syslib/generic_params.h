// Generic parameters: typed values named by four-character codes, handed to
// an engine in one set. A code is the 32-bit value of its four characters,
// the first in the most significant byte ('ndis' is 0x6E646973).
#pragma once

#include <syslib/geometry.h>
#include <syslib/syslib_export.h>

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace QorSys {

// The code of four characters.
constexpr uint32_t FourCharCode(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

// One parameter: its code and a value of one of the types below. A corner
// kind is kept as its own type so that an engine can tell it from a count.
class SYSLIB_API GenParam {
 public:
  struct Corner {
    int value = 0;
    friend bool operator==(const Corner&, const Corner&) = default;
  };
  using Value = std::variant<int, unsigned int, float, double, bool, Corner, tn_rectangle<int>>;

  GenParam(uint32_t id, Value value) : mId(id), mValue(value) {}

  uint32_t GetID() const { return mId; }
  const Value& GetValue() const { return mValue; }
  void SetValue(const Value& value) { mValue = value; }

  // The value as a number (a bool as 0 or 1, a corner as its kind); 0 for
  // a rectangle.
  double AsDouble() const;

 private:
  uint32_t mId;
  Value mValue;
};

// An ordered set of parameters, one per code.
class SYSLIB_API GenericParams {
 public:
  // Replaces the value of the parameter with the same code, or appends it.
  void Set(const GenParam& parameter);
  // The parameter of a code, or null.
  const GenParam* Find(uint32_t id) const;
  std::size_t Size() const { return mParams.size(); }
  const GenParam& At(std::size_t index) const { return mParams.at(index); }

  // Typed reads: the stored value when the parameter is present with that
  // type, else `fallback`.
  template <class T>
  T Get(uint32_t id, T fallback) const {
    const GenParam* p = Find(id);
    if (!p) return fallback;
    const T* value = std::get_if<T>(&p->GetValue());
    return value ? *value : fallback;
  }

 private:
  std::vector<GenParam> mParams;
};

// Something that takes a parameter set: AcceptParameters keeps a copy and
// lets the subclass read it.
class SYSLIB_API Parametrized {
 public:
  virtual ~Parametrized();
  void AcceptParameters(const GenericParams& parameters);
  const GenericParams& GetParameters() const { return mParams; }

 protected:
  // Called after the copy is kept; the default does nothing.
  virtual void AcceptParametersSelf(const GenericParams& parameters);

 private:
  GenericParams mParams;
};

}  // namespace QorSys
