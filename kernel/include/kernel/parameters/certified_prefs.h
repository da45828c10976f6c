// Certified-document preferences: the certified mode switch, the user's
// identity that the certification service stamps into every session, and
// the reactions to the service's broadcasts when a certified PDF is opened
// or exported (retries while the service is busy, fixes, edit-log entries,
// errors in localised words). Changes are announced as four-character
// events. Also the job-file block 28 (edit history and session data) and
// the two certify parameters of every job.
#pragma once

#include <kernel/kernel_export.h>

#include <appcore/event_dispatcher.h>
#include <appcore/string_property.h>
#include <sysio/filref.h>
#include <syslib/broadcaster.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class jobstr;

namespace QorCertify {
class CertifiedPDFInfo;
}

// The certify parameters of every job.
inline constexpr int32_t kCertifiedParameter = 0x5000000;
inline constexpr int32_t kUserNameParameter = 0x5010000;

// What the certify broadcaster hands with 'opei': a certified PDF is being
// opened.
struct KERNEL_API CertifiedOpenRecord {
  jobstr* job = nullptr;
  QorCertify::CertifiedPDFInfo* info = nullptr;
  std::string file;  // UTF-8 path
  int firstPage = -1;
  int lastPage = -1;  // -1 and -1: the whole file
  bool placing = false;
  // Proposes an export location (UTF-8); may be empty.
  std::function<std::string()> proposeExportLocation;
};

// What the certify broadcaster hands with 'cExp' and 'cExi'.
struct KERNEL_API CertifiedExportRecord {
  jobstr* job = nullptr;
  QorCertify::CertifiedPDFInfo* info = nullptr;
  std::string target;    // UTF-8 path
  std::string original;  // UTF-8 path; may be empty
};

class KERNEL_API CertifiedPrefs : public TivaneCore::EventDispatcher, public QorSys::Listener {
 public:
  static constexpr uint32_t kPreferenceChanged = TivaneCore::FourCharCode("uinf");
  static constexpr uint32_t kCertifyOnOffChanged = TivaneCore::FourCharCode("ucon");
  static constexpr uint32_t kUserNameIsRequired = TivaneCore::FourCharCode("nare");
  static constexpr uint32_t kUserNameHasBeenSupplied = TivaneCore::FourCharCode("usup");
  static constexpr uint32_t kCertifyStatusChanged = TivaneCore::FourCharCode("cerC");
  static constexpr uint32_t kCertifySessionsRead = TivaneCore::FourCharCode("crRd");
  static constexpr uint32_t kCertifySessionsChanged = TivaneCore::FourCharCode("crCg");
  // Broadcasts of the certify broadcaster.
  static constexpr uint32_t kOpening = TivaneCore::FourCharCode("opei");
  static constexpr uint32_t kExported = TivaneCore::FourCharCode("cExp");
  static constexpr uint32_t kExporting = TivaneCore::FourCharCode("cExi");

  static CertifiedPrefs& Instance();
  ~CertifiedPrefs() override;

  // Adds and removes the preferences as listener of the certify broadcaster.
  void Initialize();
  void Finalize();

  const std::string& GetUsername() const { return mTexts[0].Get(); }
  const std::string& GetDepartment() const { return mTexts[1].Get(); }
  const std::string& GetStreet() const { return mTexts[2].Get(); }
  const std::string& GetCity() const { return mTexts[3].Get(); }
  const std::string& GetState() const { return mTexts[4].Get(); }
  const std::string& GetPostalcode() const { return mTexts[5].Get(); }
  const std::string& GetCountry() const { return mTexts[6].Get(); }
  const std::string& GetPhone() const { return mTexts[7].Get(); }
  const std::string& GetFax() const { return mTexts[8].Get(); }
  const std::string& GetEmail() const { return mTexts[9].Get(); }
  const std::string& GetMessage() const { return mTexts[10].Get(); }
  const std::string& GetShortUserName() const { return mTexts[11].Get(); }
  bool IsCertifiedPDFEnabled() const { return mEnabled; }
  bool GetAlwaysExportCertifiedPDFInfo() const { return mAlwaysExport; }

  // Sets the user name of the service and of every open job (parameter
  // 0x5010000), then runs the on/off update; 'usup' for a non-empty name.
  void SetUsername(const std::string& name);
  // Each sends 'uinf' when the value changed.
  void SetDepartment(const std::string& value) { SetText(1, value); }
  void SetStreet(const std::string& value) { SetText(2, value); }
  void SetCity(const std::string& value) { SetText(3, value); }
  void SetState(const std::string& value) { SetText(4, value); }
  void SetPostalcode(const std::string& value) { SetText(5, value); }
  void SetCountry(const std::string& value) { SetText(6, value); }
  void SetPhone(const std::string& value) { SetText(7, value); }
  void SetFax(const std::string& value) { SetText(8, value); }
  void SetEmail(const std::string& value) { SetText(9, value); }
  void SetMessage(const std::string& value) { SetText(10, value); }
  void SetShortUserName(const std::string& value) { SetText(11, value); }
  void SetAlwaysExportCertifiedPDFInfo(bool on);
  void SetCertifiedPDFEnabled(bool on);
  // Hands the identity to the service.
  void SubmitUserInfo();
  // With certified mode on: asks for a user name or switches the mode off
  // when there is none; otherwise reopens the sessions of jobs recorded under
  // another user name.
  void UsernameCheck(const std::string& question);

  bool ListenToMessage(uint32_t messageId, void* record) override;

  // Options the host sets.
  int checkOnOpen = 0;
  int autoProcess = 0;
  int openOption = 0;
  int processOnOpen = 0;
  int unusedOption = 0;
  QorSys::filref inputProfile;

 private:
  CertifiedPrefs() = default;
  void SetText(size_t index, const std::string& value);
  void onoffUpdate();
  void Send(uint32_t code, jobstr* job = nullptr);
  void OnOpening(CertifiedOpenRecord& record);
  void OnExported(CertifiedExportRecord& record);
  void OnExporting(CertifiedExportRecord& record);

  std::array<TivaneCore::StringProperty, 12> mTexts;
  bool mEnabled = false;
  bool mAlwaysExport = false;
};

// Registers the job-event handler of the certify parameters and the block-28
// reader and writer, and sets the service's product id.
KERNEL_API void CertifiedSupportInitialize();

// The localised text of "CERTIFY/<text>" (table "TivaneCertify"); the text
// itself when there is no translation.
KERNEL_API std::string CertifyLocalizedString(const char* text);
