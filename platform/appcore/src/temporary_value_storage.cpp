/*
 * Holds std::any values in one process-wide map of two levels, first by context name, then by key.
 * A context comes into being through AddContext or the first SetValue, while the reading methods
 * look up without creating anything. Removing a context drops all its values, and ScopedContext
 * does that when it ends.
 */
#include <appcore/temporary_value_storage.h>

#include <map>
#include <utility>

namespace TivaneCore {

namespace {

using Context = std::map<std::string, std::any, std::less<>>;
using Contexts = std::map<std::string, Context, std::less<>>;

Contexts& TheContexts() {
  static Contexts contexts;
  return contexts;
}

}  // namespace

bool TemporaryValueStorage::HasContext(const std::string& context) {
  return TheContexts().count(context) != 0;
}

// The index operator creates a missing context and leaves an existing one with its values.
void TemporaryValueStorage::AddContext(const std::string& context) { TheContexts()[context]; }

void TemporaryValueStorage::RemoveContext(const std::string& context) {
  TheContexts().erase(context);
}

void TemporaryValueStorage::SetValue(const std::string& context, const std::string& key,
                                     std::any value) {
  TheContexts()[context][key] = std::move(value);
}

// Returns a copy. A missing context or key gives an empty any; HasValue tells that from an empty
// any that was stored.
std::any TemporaryValueStorage::GetValue(const std::string& context, const std::string& key) {
  const Contexts& contexts = TheContexts();
  auto c = contexts.find(context);
  if (c == contexts.end()) {
    return {};
  }
  auto v = c->second.find(key);
  return v != c->second.end() ? v->second : std::any();
}

bool TemporaryValueStorage::HasValue(const std::string& context, const std::string& key) {
  const Contexts& contexts = TheContexts();
  auto c = contexts.find(context);
  return c != contexts.end() && c->second.count(key) != 0;
}

// The context remains even when its last value goes.
void TemporaryValueStorage::RemoveValue(const std::string& context, const std::string& key) {
  Contexts& contexts = TheContexts();
  auto c = contexts.find(context);
  if (c != contexts.end()) {
    c->second.erase(key);
  }
}

void TemporaryValueStorage::Clear() { TheContexts().clear(); }

TemporaryValueStorage::ScopedContext::ScopedContext(std::string context)
    : mContext(std::move(context)) {
  AddContext(mContext);
}

// Scopes of the same name share one context, and the first to end removes it.
TemporaryValueStorage::ScopedContext::~ScopedContext() { RemoveContext(mContext); }

}  // namespace TivaneCore
