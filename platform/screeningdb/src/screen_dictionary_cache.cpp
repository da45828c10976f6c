/*
 * Keeps copies of screening dictionaries in one map shared by the whole process, with a mutex held
 * through each store, lookup and clear.
 */
#include <screeningdb/screen_dictionary_cache.h>

ExtendedVordoScreenDictonaryCache& ExtendedVordoScreenDictonaryCache::Instance() {
  static ExtendedVordoScreenDictonaryCache cache;
  return cache;
}

void ExtendedVordoScreenDictonaryCache::InitializeCache() {
  const std::lock_guard<std::mutex> lock(mMutex);
  mDictionaries.clear();
}

void ExtendedVordoScreenDictonaryCache::AddDictionary(const std::string& name, int key,
                                                      const ScreeningDictionary& dictionary) {
  const std::lock_guard<std::mutex> lock(mMutex);
  mDictionaries.insert_or_assign({name, key}, dictionary);
}

bool ExtendedVordoScreenDictonaryCache::GetDictionary(const std::string& name, int key,
                                                      ScreeningDictionary& dictionary) const {
  const std::lock_guard<std::mutex> lock(mMutex);
  const auto found = mDictionaries.find({name, key});
  if (found == mDictionaries.end()) return false;
  // Copied while the lock is still held, since another thread could clear or replace the entry
  // once it is released.
  dictionary = found->second;
  return true;
}
