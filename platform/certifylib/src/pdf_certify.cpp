#include <certifylib/pdf_certify.h>

#include <certifylib/edit_history_request.h>

namespace QorCertify {

namespace {
int gInitializeCount = 0;
int gFinalizeCount = 0;
}  // namespace

int PDFCertify::initialize() {
  ++gInitializeCount;
  return 0;
}

void PDFCertify::finalize() { ++gFinalizeCount; }

Broadcaster* PDFCertify::getCertifyBroadcaster() {
  static Broadcaster broadcaster;
  return &broadcaster;
}

int PDFCertify::InitializeCount() { return gInitializeCount; }
int PDFCertify::FinalizeCount() { return gFinalizeCount; }

void PDFCertify::ResetCounts() {
  gInitializeCount = 0;
  gFinalizeCount = 0;
}

CertifiedPDFInfo::CertifiedPDFInfo(bool certified) : mCertified(certified) {}
CertifiedPDFInfo::~CertifiedPDFInfo() = default;

EditHistoryWriter::~EditHistoryWriter() = default;

}  // namespace QorCertify
