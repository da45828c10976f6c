// Process-wide scratch values shared between the host and the kernel while
// an operation runs (for example the "psExport" context of a PostScript
// export). Values live in named contexts, by key, as std::any.
#pragma once

#include <appcore/appcore_export.h>

#include <any>
#include <string>
#include <utility>

namespace TivaneCore {

class TIVANECORE_API TemporaryValueStorage {
 public:
  // True when the context exists (it may hold no values).
  static bool HasContext(const std::string& context);
  // Creates the context when it does not exist yet.
  static void AddContext(const std::string& context);
  // Removes the context with all its values.
  static void RemoveContext(const std::string& context);

  // Stores `value` under `key`, creating the context when needed.
  static void SetValue(const std::string& context, const std::string& key, std::any value);
  // The value under `key`; an empty std::any when the context or the key is
  // missing.
  static std::any GetValue(const std::string& context, const std::string& key);
  static bool HasValue(const std::string& context, const std::string& key);
  static void RemoveValue(const std::string& context, const std::string& key);

  // The value under `key` as T; `fallback` when missing or of another type.
  template <class T>
  static T GetValueAs(const std::string& context, const std::string& key, T fallback = T()) {
    std::any value = GetValue(context, key);
    if (T* typed = std::any_cast<T>(&value)) {
      return std::move(*typed);
    }
    return fallback;
  }

  // Forgets every context.
  static void Clear();

  // Opens a context for the life of the scope and removes it (with its
  // values) at the end.
  class TIVANECORE_API ScopedContext {
   public:
    explicit ScopedContext(std::string context);
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;
    ~ScopedContext();

   private:
    std::string mContext;
  };

  TemporaryValueStorage() = delete;
};

}  // namespace TivaneCore
