/*
 * Holds callbacks by name in two separate maps, one for callbacks that take a job and one for
 * those that turn a number into a string. Code registers under a name in the shared Instance, and
 * callers reach the callback through that name alone. The same name may be in both maps at once.
 */
#include <appcore/callback_manager.h>

#include <utility>

namespace TivaneCore {

CallBackManager& CallBackManager::Instance() {
  static CallBackManager manager;
  return manager;
}

void CallBackManager::RegisterJobCallBack(const std::string& name, JobCallBack callBack) {
  // An empty callback removes the name, so the maps hold no callback that would throw when called.
  if (callBack) {
    mJobCallBacks[name] = std::move(callBack);
  } else {
    mJobCallBacks.erase(name);
  }
}

void CallBackManager::RegisterNameCallBack(const std::string& name, NameCallBack callBack) {
  if (callBack) {
    mNameCallBacks[name] = std::move(callBack);
  } else {
    mNameCallBacks.erase(name);
  }
}

bool CallBackManager::HasCallBack(const std::string& name) const {
  return mJobCallBacks.count(name) != 0 || mNameCallBacks.count(name) != 0;
}

bool CallBackManager::CallJobCallBack(const std::string& name, jobstr* job) const {
  const auto at = mJobCallBacks.find(name);
  if (at == mJobCallBacks.end()) return false;
  // A copy: the callback may register or remove callbacks itself.
  const JobCallBack callBack = at->second;
  callBack(job);
  return true;
}

std::string CallBackManager::CallNameCallBack(const std::string& name, int value) const {
  const auto at = mNameCallBacks.find(name);
  // An empty string may thus mean an unknown name or the callback's own answer.
  if (at == mNameCallBacks.end()) return {};
  const NameCallBack callBack = at->second;
  return callBack(value);
}

void CallBackManager::Clear() {
  mJobCallBacks.clear();
  mNameCallBacks.clear();
}

}  // namespace TivaneCore
