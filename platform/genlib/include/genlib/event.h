// Numbered job life events. Subsystems register handlers at start-up; the job
// model sends an event for each change in a job's life (0 created, 3 closing,
// 4 activated, 6 deactivated, 26 created from another job, 28 reverted).
#pragma once

#include <genlib/genlib_export.h>

#include <functional>
#include <memory>

class jobstr;

namespace QorGen {

class GENLIB_API Event {
 public:
  Event(int id, jobstr* job, jobstr* otherJob = nullptr)
      : mId(id), mJob(job), mOtherJob(otherJob) {}
  int GetID() const { return mId; }
  jobstr* GetJob() const { return mJob; }
  jobstr* job() const { return mJob; }
  jobstr* GetOtherJob() const { return mOtherJob; }

 private:
  int mId;
  jobstr* mJob;
  jobstr* mOtherJob;
};

using EventHandler = std::function<void(const Event&)>;
using EventHandlerId = int;

class GENLIB_API EventController {
 public:
  static EventController& Instance();
  // Calls every registered handler, in registration order. A handler may
  // register or remove handlers (itself too), free what a removed handler
  // refers to, and send further events (nested sends follow the same rules):
  // - a handler added during the event is called from the next event on;
  // - a handler removed during the event (by Remove or Clear) is not called
  //   for the rest of it, so a handler freed by an earlier one is never
  //   called; a handler that removes itself finishes its own call safely.
  // An exception from a handler passes on to the caller and the remaining
  // handlers are not called.
  void Send(const Event& event);
  // Registers a handler; an empty function is not registered and gives 0.
  // Ids start at 1 and are never reused.
  EventHandlerId Add(EventHandler handler);
  // Unknown ids are ignored.
  void Remove(EventHandlerId id);
  int HandlerCount() const;
  // Removes every handler (for tests and shutdown).
  void Clear();

 private:
  EventController();
  ~EventController();
  struct Impl;
  std::unique_ptr<Impl> mImpl;
};

// Registers a handler with the controller; returns its id.
GENLIB_API EventHandlerId AddEventHandler(EventHandler handler);
GENLIB_API void RemoveEventHandler(EventHandlerId id);

}  // namespace QorGen
