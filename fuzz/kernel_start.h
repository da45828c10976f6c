// Starting the kernel once for a fuzz target: messages the readers show for
// damaged input are dropped, so that a run neither blocks on them nor fills
// its log.
#pragma once

#include <kernel/job/startup.h>

#include <genlib/message.h>

namespace FuzzSupport {

// Starts the kernel with messages dropped; later calls do nothing.
inline void StartKernelQuietly() {
  class DroppingSink : public QorGen::MessageSink {
   public:
    void Show(const QorGen::MessageRecord&) override {}
  };
  static const bool started = [] {
    static DroppingSink sink;
    QorGen::SetMessageSink(&sink);
    TivaneLibInitialize();
    return true;
  }();
  (void)started;
}

}  // namespace FuzzSupport
