// The document-certification service. A stand-in that keeps the start-up and
// shutdown calls and owns the broadcaster through which the service talks to
// the kernel; the certification operations themselves come later.
#pragma once

#include <certifylib/broadcaster.h>
#include <certifylib/certifylib_export.h>

namespace QorCertify {

class QORCERTIFY_API PDFCertify {
 public:
  // Starts the service; returns 0 (success). Every call is counted.
  static int initialize();
  // Stops the service. Every call is counted.
  static void finalize();
  // The broadcaster of the service; lives for the whole process.
  static Broadcaster* getCertifyBroadcaster();

  static int InitializeCount();
  static int FinalizeCount();
  // Sets both counters back to 0.
  static void ResetCounts();

  PDFCertify() = delete;
};

// The certification state of one job: whether its document is a certified one.
class QORCERTIFY_API CertifiedPDFInfo {
 public:
  explicit CertifiedPDFInfo(bool certified = false);
  virtual ~CertifiedPDFInfo();

  bool IsCertified() const { return mCertified; }
  void SetCertified(bool certified) { mCertified = certified; }

 private:
  bool mCertified;
};

}  // namespace QorCertify
