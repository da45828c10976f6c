// The process-wide store of screening dictionaries of extended screens, kept
// under a job file name and an integer key (separation + 256 x screen) so
// that the dictionaries of a job are made once per output or preview.
#pragma once

#include <screeningdb/screeningdb_export.h>
#include <screeningdb/screens_db.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

class SCREENINGDB_API ExtendedVordoScreenDictonaryCache {
 public:
  static ExtendedVordoScreenDictonaryCache& Instance();

  // Forgets every stored dictionary: the next lookups make them again from
  // the screens as they are now.
  void InitializeCache();
  // Stores (or replaces) the dictionary of (name, key).
  void AddDictionary(const std::string& name, int key, const ScreeningDictionary& dictionary);
  // Copies the stored dictionary of (name, key) out; false when none is
  // stored (then `dictionary` is left as it was).
  bool GetDictionary(const std::string& name, int key, ScreeningDictionary& dictionary) const;

  ExtendedVordoScreenDictonaryCache(const ExtendedVordoScreenDictonaryCache&) = delete;
  ExtendedVordoScreenDictonaryCache& operator=(const ExtendedVordoScreenDictonaryCache&) = delete;

 private:
  ExtendedVordoScreenDictonaryCache() = default;

  mutable std::mutex mMutex;
  std::map<std::pair<std::string, int>, ScreeningDictionary> mDictionaries;
};
