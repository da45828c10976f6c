// Reference-counted render objects and their handle type. Every object the
// render factories return derives from SC::ComStyleRefCounted; a handle
// (SC::SP<T>) adds a reference when copied and releases it when destroyed.
// The counts are plain ints: render objects belong to one thread.
#pragma once

#include <kernel/kernel_export.h>

#include <loki/SmartPtr.h>

#include <cstdint>

namespace SC {

class KERNEL_API ComStyleRefCounted {
 public:
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual ~ComStyleRefCounted() = default;
};

// The count and its two operations, for an implementation of `Interface`.
// The count starts at 1: the object belongs to whoever made it.
template <class Interface>
class ComStyleRefCountedImpl : public Interface {
 public:
  void AddRef() override { ++mCount; }
  void Release() override {
    if (mCount-- == 1) delete this;
  }
  int32_t GetRefCount() const { return mCount; }

 protected:
  ComStyleRefCountedImpl() = default;
  ComStyleRefCountedImpl(const ComStyleRefCountedImpl&) = delete;
  ComStyleRefCountedImpl& operator=(const ComStyleRefCountedImpl&) = delete;

 private:
  int32_t mCount = 1;
};

// Ownership policy of SP: a handle made from a raw pointer takes over the
// reference the object was made with; copies add one, destruction and
// reassignment release one.
template <class P>
class ComStyleRefCountedPolicy {
 public:
  ComStyleRefCountedPolicy() = default;
  template <class U>
  ComStyleRefCountedPolicy(const ComStyleRefCountedPolicy<U>&) {}

  static P Clone(const P& value) {
    if (value != nullptr) value->AddRef();
    return value;
  }
  static bool Release(const P& value) {
    if (value != nullptr) value->Release();
    return false;  // the object destroys itself
  }
  enum { destructiveCopy = false };
  static void Swap(ComStyleRefCountedPolicy&) {}
};

template <class T>
using SP = Loki::SmartPtr<T, ComStyleRefCountedPolicy, Loki::DisallowConversion, Loki::AssertCheck,
                          Loki::DefaultSPStorage, Loki::DontPropagateConst>;

// A new handle to an object held elsewhere (adds a reference).
template <class T>
SP<T> AddRefHandle(T* object) {
  if (object != nullptr) object->AddRef();
  return SP<T>(object);
}

// The raw pointer of a handle (null for an empty one).
template <class T>
T* Raw(const SP<T>& handle) {
  return Loki::GetImpl(handle);
}

}  // namespace SC
