/*
 * Brings the library and the libraries it depends on up and down by walking two fixed tables of
 * named steps. RunSteps goes through a table in order and reports each name to an optional
 * observer before calling the step. Three C entry points drive this: one initialises four outside
 * libraries and can be repeated until it succeeds, the other two run the start-up and shutdown
 * tables at most once per process. Each entry point has its own flag and checks no other, so the
 * order between them is up to the caller.
 */
#include <kernel/contone/contone_services.h>
#include <kernel/creator/creator_services.h>
#include <kernel/edit/edit_services.h>
#include <kernel/job/job_services.h>
#include <kernel/job/startup.h>

#include "kernel/job/startup_p.h"
#include <kernel/job/jobstr.h>
#include <kernel/output/output_services.h>
#include <kernel/paint/paint_services.h>
#include <kernel/parameters/parameters_services.h>
#include <kernel/picture/picture_services.h>
#include <kernel/screening/screening_services.h>
#include <kernel/separation/ink_coverage.h>
#include <kernel/separation/separation_services.h>

#include <appcore/appcore.h>
#include <appcore/event_dispatcher.h>
#include <appcore/localization.h>
#include <basetypes/basetypes.h>
#include <certifylib/certify.h>
#include <fileinfo/extractor_pdf.h>
#include <namevars/namevars.h>
#include <objectdb/objectdb.h>
#include <proxylib/proxylib.h>
#include <syslib/debug.h>
#include <syslib/progress.h>
#include <xmllib/xml.h>

#include <array>

namespace {

// Process-wide start-up state: plain bytes, one calling thread.
bool gModuleInitialized = false;
// Not cleared by TivaneLibFinalize, so the library cannot be started a second time in the same
// process.
bool gStarted = false;
bool gFinished = false;
// Shared by start-up and shutdown; it stays in place until SetStepObserver replaces it.
std::function<void(std::string_view)> gStepObserver;

// The message goes in as an argument, not as the format, so a percent sign in the XML text is
// printed as it is.
void XmlMessageToDebug(const char* text) { QorSys::debug("%s", text); }

// Step::run is a plain void() pointer, so calls that need an argument or return a value are
// wrapped in functions of that shape.
void InstallXmlMessageHandler() { Xml::Message::InstallMessageHandler(&XmlMessageToDebug); }
void InitializeObjectDatabase() { QorDB::objini(); }
void InitializeCancel() { QorSys::cancelini(true); }
void InstallClassicHandler() {
  TivaneCore::InstallClassicEventHandler(TivaneCore::TivaneEventDispatcher::Instance());
}
// The result is dropped: a step cannot report failure, and start-up goes on to the next entry
// whatever this returns.
void InitializeCertification() { static_cast<void>(QorCertify::PDFCertify::initialize()); }
void CreateColorSyncSettings() { static_cast<void>(colsyngui::instance()); }

void ResetFontList() { TivaneCore::gFontList.reset(); }
void FinalizePdfExtractor() { QorSys::QorFileInfoExtractorPDF::Finalize(); }
void FinalizeCertification() { QorCertify::PDFCertify::finalize(); }

using TivaneLib::Startup::Step;

// Position in the table is the order of execution. UndoInitialize, for one, installs the handler
// that gives a job its undo history when the job is created, so a job created by an earlier step
// would miss it.
constexpr std::array kInitializationSteps{
    Step{"Xml::Message::InstallMessageHandler", &InstallXmlMessageHandler},
    Step{"TivaneCore::LocalizationInitialize", &TivaneCore::LocalizationInitialize},
    Step{"QorDB::objini", &InitializeObjectDatabase},
    Step{"creini", &creini},
    Step{"QorLinkInitialize", &QorLinkInitialize},
    Step{"layini", &layini},
    Step{"filreaini", &filreaini},
    Step{"QorSys::cancelini", &InitializeCancel},
    Step{"AlignInitialize", &AlignInitialize},
    Step{"RulerInitialize", &RulerInitialize},
    Step{"UndoInitialize", &UndoInitialize},
    Step{"sizini", &sizini},
    Step{"ctdisini", &ctdisini},
    Step{"DevicesInitialize", &DevicesInitialize},
    Step{"paiini", &paiini},
    Step{"maplowini", &maplowini},
    Step{"boxini", &boxini},
    Step{"regini", &regini},
    Step{"texini", &texini},
    Step{"archiveini", &archiveini},
    Step{"SpreadInitialize", &SpreadInitialize},
    Step{"SetopInitialize", &SetopInitialize},
    Step{"NotesInitialize", &NotesInitialize},
    Step{"jobInfoInit", &jobInfoInit},
    Step{"ripinkini", &ripinkini},
    Step{"CutCreatorsInitialize", &CutCreatorsInitialize},
    Step{"jobini", &jobini},
    Step{"InstallClassicEventHandler", &InstallClassicHandler},
    Step{"QorCertify::PDFCertify::initialize", &InitializeCertification},
    Step{"EditHistoryListInitialize", &EditHistoryListInitialize},
    Step{"CertifiedPrefsInitialize", &CertifiedPrefsInitialize},
    Step{"colsyngui::instance", &CreateColorSyncSettings},
    Step{"screeningini", &screeningini},
};

// The preferences, the edit history list and certification go down in the reverse of the order in
// which they came up. Most initialisers have no entry here.
constexpr std::array kFinalizationSteps{
    Step{"DiskFontList::reset", &ResetFontList},
    Step{"QorSys::QorFileInfoExtractorPDF::Finalize", &FinalizePdfExtractor},
    Step{"CertifiedPrefsFinalize", &CertifiedPrefsFinalize},
    Step{"EditHistoryListFinalize", &EditHistoryListFinalize},
    Step{"QorCertify::PDFCertify::finalize", &FinalizeCertification},
    Step{"ctexi", &ctexi},
    Step{"pdfexi", &pdfexi},
};

// The observer is tested before each call because calling an empty std::function throws. The run
// pointer is not tested, so every entry needs a function.
void RunSteps(std::span<const Step> steps) {
  for (const Step& step : steps) {
    if (gStepObserver) gStepObserver(step.name);
    step.run();
  }
}

}  // namespace

namespace TivaneLib::Startup {

// The span views an array with static storage, so it stays valid for the life of the process.
std::span<const Step> InitializationSteps() { return kInitializationSteps; }
std::span<const Step> FinalizationSteps() { return kFinalizationSteps; }
// Set it before TivaneLibInitialize to see the first step; a later call replaces the earlier
// observer.
void SetStepObserver(std::function<void(std::string_view)> observer) {
  gStepObserver = std::move(observer);
}

}  // namespace TivaneLib::Startup

// The && chain stops at the first failure: if proxylib fails, svcclient and basetypes are not
// called. A retry also calls again the libraries that had already succeeded.
extern "C" bool __ZR_INITIALIZATION_FUNCTION_kernellib__() {
  if (gModuleInitialized) return true;
  // The kernel's own share is empty; a failure of any outside library is not
  // remembered, so the next call starts again with namevars.
  gModuleInitialized =
      __ZR_INITIALIZATION_FUNCTION_namevars__() && __ZR_INITIALIZATION_FUNCTION_proxylib__() &&
      __ZR_INITIALIZATION_FUNCTION_svcclient__() && __ZR_INITIALIZATION_FUNCTION_basetypes__();
  return gModuleInitialized;
}

extern "C" void TivaneLibInitialize() {
  if (gStarted) return;
  gStarted = true;  // first, so that a nested call does nothing
  RunSteps(kInitializationSteps);
}

extern "C" void TivaneLibFinalize() {
  if (gFinished) return;
  // Set before the steps run, so a finaliser that calls back into this function does not start the
  // table again.
  gFinished = true;
  RunSteps(kFinalizationSteps);
}
