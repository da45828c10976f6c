#include <kernel/job/system_info.h>

namespace TnLib {

SystemInfo::SystemInfo() = default;
SystemInfo::~SystemInfo() = default;

}  // namespace TnLib
