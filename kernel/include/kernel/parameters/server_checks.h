// Checks of an opened job against its workflow-server job: the inks of the
// used separations (presence, order, ink type) and the server's barcode
// codes, which a callback of the host compares with the job's barcodes.
#pragma once

#include <kernel/kernel_export.h>

#include <map>
#include <string>

class jobstr;

namespace TivaneLib {

class KERNEL_API InksKXConsistencyChecker {
 public:
  // Shows a message for every used separation that the server job lacks,
  // that comes out of the server's order, or whose ink type differs. True
  // when at least one message was shown.
  static bool Execute(jobstr* job);
};

class KERNEL_API BarcodeKXCodeConsistencyChecker {
 public:
  // The host's comparison: the job and the server's codes by the job's
  // barcode type number (barIdTyp).
  using CallBack = bool (*)(const jobstr* job, const std::map<int, std::string>& codes);

  // Installs the host's callback; null switches the check off.
  static void Initialize(CallBack callBack);
  // The callback's result for the server's codes of the job; false when
  // nothing was handed to it.
  static bool Execute(const jobstr* job);

 private:
  static CallBack msCheckBarcodesCallBack;
};

}  // namespace TivaneLib
