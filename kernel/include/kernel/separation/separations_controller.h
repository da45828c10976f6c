// Separation objects, the separations controller and the separation events.
//
// A Separation is a handle on one slot of a job; it holds nothing of the
// separation itself, so a handle whose slot was freed (or whose identifier is
// not a slot, 64 or more) reports an undefined separation. The controller is
// the one dispatcher of separation events; the host registers receivers with
// it. Events (the parameter is a SeparationEventParameter unless said):
//   'spar' properties or parameter link of a separation changed
//   'spnc' a separation was renamed (SeparationNameParameter)
//   'sptp' a separation became a process separation
//   'sdic' a separation's display colour was set
//   'spad' a separation is about to be deleted
//   'seps' the order or the set of separations changed (JobEventParameter),
//          sent once at the end of the outermost order-event suspension
//   'suse' the usage of some separation changed (JobEventParameter)
//   'sepP' the setting to ignore blank separations changed (no parameter)
#pragma once

#include <kernel/kernel_export.h>
#include <syslib/uni16.h>

#include <appcore/event_dispatcher.h>

#include <boost/iterator/iterator_facade.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class jobstr;

namespace TivaneLib {

inline constexpr uint32_t kSeparationChanged = TivaneCore::FourCharCode("spar");
inline constexpr uint32_t kSeparationRenamed = TivaneCore::FourCharCode("spnc");
inline constexpr uint32_t kSeparationTypeChanged = TivaneCore::FourCharCode("sptp");
inline constexpr uint32_t kSeparationDisplayColorSet = TivaneCore::FourCharCode("sdic");
inline constexpr uint32_t kSeparationAboutToBeDeleted = TivaneCore::FourCharCode("spad");
inline constexpr uint32_t kSeparationsChanged = TivaneCore::FourCharCode("seps");
inline constexpr uint32_t kSeparationUsageChanged = TivaneCore::FourCharCode("suse");
inline constexpr uint32_t kSeparationPreferenceChanged = TivaneCore::FourCharCode("sepP");

}  // namespace TivaneLib

class KERNEL_API Separation {
 public:
  enum Type : int {
    kSpot = 0,
    kCyan = 1,
    kMagenta = 2,
    kYellow = 3,
    kBlack = 4,
    kTechnical = 5,
    kVarnish = 6,
    kOpaque = 7,
  };
  enum Usage : int { kNotUsed = 0, kUsed = 1, kUsedInSoftMasksOnly = 2 };

  Separation(jobstr* job, uint32_t identifier);
  virtual ~Separation();
  Separation(const Separation&) = delete;
  Separation& operator=(const Separation&) = delete;

  bool IsDefined() const;
  jobstr* GetJob() const { return mJob; }
  uint32_t GetIdentifier() const { return mIdentifier; }

  QorSys::Uni16String GetName() const;
  void SetName(const QorSys::Uni16String& name);
  void GetRGB(float& r, float& g, float& b) const;
  void GetLab(float& l, float& a, float& b) const;
  Type GetType() const;
  void SetType(Type type);
  std::string GetPrintingMethod() const;
  void SetPrintingMethod(const std::string& method);
  std::string GetInkBook() const;
  void SetInkBook(const std::string& inkBook);
  Usage GetUsage() const;
  bool IsUsedInPlacedPicture() const;
  int32_t GetParameter() const;
  bool InkCoverageHasBeenCalculated() const;
  std::optional<float> GetInkCoverage() const;
  std::optional<double> GetInkCoveragePercentage() const;
  bool IsTechnical() const;
  bool IsOpaque() const;
  bool isVarnish() const;

 private:
  // The slot when the job exists and the identifier is a slot; -1 otherwise.
  int Slot() const;

  jobstr* mJob;
  uint32_t mIdentifier;
  uint8_t mBusy = 0;
};

class KERNEL_API SeparationEventParameter : public TivaneCore::JobEventParameter {
 public:
  SeparationEventParameter(jobstr* job, uint32_t identifier);
  ~SeparationEventParameter() override;
  uint32_t GetSeparationIdentifier() const { return mIdentifier; }

 private:
  uint32_t mIdentifier;
};

class KERNEL_API SeparationNameParameter : public TivaneCore::JobEventParameter {
 public:
  SeparationNameParameter(jobstr* job, std::string originalName, std::string newName);
  ~SeparationNameParameter() override;
  const std::string& GetOriginalName() const { return mOriginalName; }
  const std::string& GetNewName() const { return mNewName; }

 private:
  std::string mOriginalName;
  std::string mNewName;
};

class KERNEL_API SeparationsController : public TivaneCore::EventDispatcher {
 public:
  // Answers whether the host accepts a colour change of a separation: job,
  // slot, whether the separation is used in a placed picture.
  using ConfirmFunction = std::function<bool(jobstr*, int, bool)>;

  // Named separations of a job in display order, disabled ones included.
  class KERNEL_API Iterator : public boost::iterator_facade<Iterator, std::shared_ptr<Separation>,
                                                            boost::bidirectional_traversal_tag,
                                                            std::shared_ptr<Separation>> {
   public:
    Iterator(jobstr* job, bool atEnd);
    static Iterator CreateBeginIterator(jobstr* job) { return Iterator(job, false); }
    static Iterator CreateEndIterator(jobstr* job) { return Iterator(job, true); }
    int GetPosition() const { return mPosition; }

    void increment();
    void decrement();
    void advance(int n);
    bool equal(const Iterator& other) const;
    std::shared_ptr<Separation> dereference() const;

   private:
    jobstr* mJob;
    int mPosition;
  };

  static SeparationsController& Instance();

  Iterator SeparationsBegin(jobstr* job) const { return Iterator::CreateBeginIterator(job); }
  Iterator SeparationsEnd(jobstr* job) const { return Iterator::CreateEndIterator(job); }
  std::shared_ptr<Separation> GetSeparationWithID(jobstr* job, uint32_t identifier) const;
  std::shared_ptr<Separation> GetSeparationAt(jobstr* job, int position) const;

  void ReverseSeparationOrder(jobstr* job);
  void MoveSeparationToFront(jobstr* job, uint32_t identifier);
  void MoveSeparationBehind(jobstr* job, uint32_t identifier, uint32_t other);
  void AddCMYKSeparations(jobstr* job);
  void DeleteSeparation(jobstr* job, uint32_t identifier);
  void DeleteAllUnusedSeparations(jobstr* job);
  void SetCurrentSeparation(jobstr* job, uint32_t identifier);

  bool GetIgnoreBlankSeparationsWhenInserting() const { return mIgnoreBlank; }
  void SetIgnoreBlankSeparationsWhenInserting(bool value);

  void SetConfirmSeparationColorChangeFunction(ConfirmFunction function);
  bool HasConfirmSeparationColorChangeFunction() const;
  static bool ConfirmColorChange(jobstr* job, int slot, bool usedInPlacedPicture);

  // Sends `code` with a SeparationEventParameter for `slot`.
  void SendSeparationEvent(uint32_t code, jobstr* job, int slot);

  ~SeparationsController() override;

 private:
  SeparationsController();

  bool mIgnoreBlank = false;
  ConfirmFunction mConfirm;
};

// The host object through which seprgbrun shows separations.
class KERNEL_API SeparationToRGBTileInterface {
 public:
  virtual bool IsSeparationVisible(int slot);
  virtual void GetSingleSeparationInBlack(double& r, double& g, double& b);
  virtual ~SeparationToRGBTileInterface();
};

KERNEL_API void SetSeparationToRGBTileInterface(SeparationToRGBTileInterface* tileInterface);
KERNEL_API SeparationToRGBTileInterface* GetSeparationToRGBTileInterface();

// Brings the separations' job parameters up to date and marks the order
// changed when the job is active.
KERNEL_API void updseps(jobstr* job);
// Sends 'seps' now, or at the end of the enclosing suspension.
KERNEL_API void ExecuteSeparationUpdateCallbacks(jobstr* job);

namespace TivaneLib {

// Order-event suspension on a job's table: while suspended, order changes are
// only marked; the end of the outermost suspension sends one 'seps' when any
// was marked.
KERNEL_API void SuspendSeparationUpdating(jobstr* job);
KERNEL_API void ResumeSeparationUpdating(jobstr* job);
KERNEL_API void MarkSeparationOrderChanged(jobstr* job);
KERNEL_API bool IsUpdatingSeparationSuspended(const jobstr* job);

class KERNEL_API ScopedSeparationUpdatingSuspender {
 public:
  explicit ScopedSeparationUpdatingSuspender(jobstr* job);
  ~ScopedSeparationUpdatingSuspender();
  ScopedSeparationUpdatingSuspender(const ScopedSeparationUpdatingSuspender&) = delete;
  ScopedSeparationUpdatingSuspender& operator=(const ScopedSeparationUpdatingSuspender&) = delete;

 private:
  jobstr* mJob;
};

}  // namespace TivaneLib
