// The application core's callback manager: functions the host registers by
// name and the kernel calls at fixed points, for work only the host can do
// (for example "SetBarcodeParameters" with a job after reading or pasting,
// "GetBarCodeTypeName" for the name of a barcode type).
#pragma once

#include <appcore/appcore_export.h>

#include <functional>
#include <map>
#include <string>

class jobstr;

namespace TivaneCore {

class TIVANECORE_API CallBackManager {
 public:
  using JobCallBack = std::function<void(jobstr*)>;
  using NameCallBack = std::function<std::string(int)>;

  static CallBackManager& Instance();
  CallBackManager(const CallBackManager&) = delete;
  CallBackManager& operator=(const CallBackManager&) = delete;

  // Registers (or, with an empty function, removes) the callback of a name;
  // registering again replaces.
  void RegisterJobCallBack(const std::string& name, JobCallBack callBack);
  void RegisterNameCallBack(const std::string& name, NameCallBack callBack);
  bool HasCallBack(const std::string& name) const;

  // Calls the job callback of the name; false when none is registered.
  bool CallJobCallBack(const std::string& name, jobstr* job) const;
  // The text the name callback gives for `value`; "" when none is registered.
  std::string CallNameCallBack(const std::string& name, int value) const;

  // Removes every callback.
  void Clear();

 private:
  CallBackManager() = default;

  std::map<std::string, JobCallBack, std::less<>> mJobCallBacks;
  std::map<std::string, NameCallBack, std::less<>> mNameCallBacks;
};

}  // namespace TivaneCore
