// The certification service talks to the kernel through the system layer's
// broadcaster; these are the same types under the service's namespace.
#pragma once

#include <syslib/broadcaster.h>

namespace QorCertify {

using Listener = QorSys::Listener;
using Broadcaster = QorSys::Broadcaster;

}  // namespace QorCertify
