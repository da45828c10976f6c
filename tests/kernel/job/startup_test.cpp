/*
 * Checks that library start-up and shutdown call their steps once and in a fixed order, and that
 * module initialisation stops at a failure and can be tried again. Link-time wrappers add a name
 * to the list behind gCalls and then run the real function, while a step observer collects the
 * names the library announces. Observe connects both for the length of one run, and the tests
 * compare the two lists with the expected orders. The once-only state and the call counts last as
 * long as the process, so each test needs a process of its own.
 */
#include "kernel/job/startup_p.h"

#include <kernel/job/startup.h>

#include <basetypes/basetypes.h>
#include <certifylib/certify.h>
#include <namevars/namevars.h>
#include <proxylib/proxylib.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Every function the start-up and shutdown steps call is wrapped at link time
// (-Wl,--wrap, see CMakeLists.txt): the wrapper notes the call and runs the
// real function. The test sees the calls that happen, not the step table, so
// a step that calls the wrong function fails it.
namespace {

// Points at the list of the Observe call in progress and is null otherwise, so wrapped functions
// called outside Observe run without being noted.
std::vector<std::string>* gCalls = nullptr;

void NoteCall(const char* name) {
  if (gCalls) gCalls->emplace_back(name);
}

}  // namespace

// Wraps `void symbol()`: notes `name` and calls the real function.
#define TIVANE_OBSERVE_STEP(symbol, name) \
  extern "C" void __real_##symbol();      \
  extern "C" void __wrap_##symbol() {     \
    NoteCall(name);                       \
    __real_##symbol();                    \
  }

// The linker wraps symbols, not C++ names, so each entry spells the mangled name:
// _ZN5QorDB6objiniEv is QorDB::objini(). Changing a function's parameters or namespace changes its
// symbol, and the entry here and the matching --wrap option must follow. The second argument is
// free text but has to equal the string in the order lists below.
TIVANE_OBSERVE_STEP(_ZN10TivaneCore22LocalizationInitializeEv, "TivaneCore::LocalizationInitialize")
TIVANE_OBSERVE_STEP(_ZN5QorDB6objiniEv, "QorDB::objini")
TIVANE_OBSERVE_STEP(_Z6creiniv, "creini")
TIVANE_OBSERVE_STEP(_Z17QorLinkInitializev, "QorLinkInitialize")
TIVANE_OBSERVE_STEP(_Z6layiniv, "layini")
TIVANE_OBSERVE_STEP(_Z9filreainiv, "filreaini")
TIVANE_OBSERVE_STEP(_Z15AlignInitializev, "AlignInitialize")
TIVANE_OBSERVE_STEP(_Z15RulerInitializev, "RulerInitialize")
TIVANE_OBSERVE_STEP(_Z14UndoInitializev, "UndoInitialize")
TIVANE_OBSERVE_STEP(_Z6siziniv, "sizini")
TIVANE_OBSERVE_STEP(_Z8ctdisiniv, "ctdisini")
TIVANE_OBSERVE_STEP(_Z17DevicesInitializev, "DevicesInitialize")
TIVANE_OBSERVE_STEP(_Z6paiiniv, "paiini")
TIVANE_OBSERVE_STEP(_Z9maplowiniv, "maplowini")
TIVANE_OBSERVE_STEP(_Z6boxiniv, "boxini")
TIVANE_OBSERVE_STEP(_Z6reginiv, "regini")
TIVANE_OBSERVE_STEP(_Z6texiniv, "texini")
TIVANE_OBSERVE_STEP(_Z10archiveiniv, "archiveini")
TIVANE_OBSERVE_STEP(_Z16SpreadInitializev, "SpreadInitialize")
TIVANE_OBSERVE_STEP(_Z15SetopInitializev, "SetopInitialize")
TIVANE_OBSERVE_STEP(_Z15NotesInitializev, "NotesInitialize")
TIVANE_OBSERVE_STEP(_Z11jobInfoInitv, "jobInfoInit")
TIVANE_OBSERVE_STEP(_Z9ripinkiniv, "ripinkini")
TIVANE_OBSERVE_STEP(_Z21CutCreatorsInitializev, "CutCreatorsInitialize")
TIVANE_OBSERVE_STEP(_Z6jobiniv, "jobini")
TIVANE_OBSERVE_STEP(_Z25EditHistoryListInitializev, "EditHistoryListInitialize")
TIVANE_OBSERVE_STEP(_Z24CertifiedPrefsInitializev, "CertifiedPrefsInitialize")
TIVANE_OBSERVE_STEP(_Z12screeninginiv, "screeningini")
TIVANE_OBSERVE_STEP(_ZN6QorSys23QorFileInfoExtractorPDF8FinalizeEv,
                    "QorSys::QorFileInfoExtractorPDF::Finalize")
TIVANE_OBSERVE_STEP(_Z22CertifiedPrefsFinalizev, "CertifiedPrefsFinalize")
TIVANE_OBSERVE_STEP(_Z23EditHistoryListFinalizev, "EditHistoryListFinalize")
TIVANE_OBSERVE_STEP(_ZN10QorCertify10PDFCertify8finalizeEv, "QorCertify::PDFCertify::finalize")
TIVANE_OBSERVE_STEP(_Z5ctexiv, "ctexi")
TIVANE_OBSERVE_STEP(_Z6pdfexiv, "pdfexi")

// The steps whose functions take arguments or return something.
extern "C" void* __real__ZN3Xml7Message21InstallMessageHandlerEPFvPKcE(void* handler);
// The handler is passed through as an untyped pointer, and the real function's result is returned
// so that the caller sees no difference.
extern "C" void* __wrap__ZN3Xml7Message21InstallMessageHandlerEPFvPKcE(void* handler) {
  NoteCall("Xml::Message::InstallMessageHandler");
  return __real__ZN3Xml7Message21InstallMessageHandlerEPFvPKcE(handler);
}
extern "C" void __real__ZN6QorSys9canceliniEb(bool enable);
// The flag becomes part of the noted name, so a step that passes false fails the order comparison
// even though it calls the right function.
extern "C" void __wrap__ZN6QorSys9canceliniEb(bool enable) {
  NoteCall(enable ? "QorSys::cancelini(true)" : "QorSys::cancelini(false)");
  __real__ZN6QorSys9canceliniEb(enable);
}
extern "C" void __real__ZN10TivaneCore26InstallClassicEventHandlerERNS_15EventDispatcherE(
    void* dispatcher);
// The C++ parameter is a reference, which is passed as an address, so a plain pointer stands for
// it here.
extern "C" void __wrap__ZN10TivaneCore26InstallClassicEventHandlerERNS_15EventDispatcherE(
    void* dispatcher) {
  NoteCall("InstallClassicEventHandler");
  __real__ZN10TivaneCore26InstallClassicEventHandlerERNS_15EventDispatcherE(dispatcher);
}
extern "C" int __real__ZN10QorCertify10PDFCertify10initializeEv();
extern "C" int __wrap__ZN10QorCertify10PDFCertify10initializeEv() {
  NoteCall("QorCertify::PDFCertify::initialize");
  return __real__ZN10QorCertify10PDFCertify10initializeEv();
}
extern "C" void* __real__ZN9colsyngui8instanceEv();
extern "C" void* __wrap__ZN9colsyngui8instanceEv() {
  NoteCall("colsyngui::instance");
  return __real__ZN9colsyngui8instanceEv();
}
extern "C" void __real__ZN10TivaneCore12DiskFontList5resetEv(void* self);
// A member function receives its object as a hidden first argument, declared here as self and
// handed on unchanged.
extern "C" void __wrap__ZN10TivaneCore12DiskFontList5resetEv(void* self) {
  NoteCall("DiskFontList::reset");
  __real__ZN10TivaneCore12DiskFontList5resetEv(self);
}

namespace {

// The fields follow the order in which the libraries are initialised, so a failure shows as zeros
// to the right of the failing one.
struct StandInCalls {
  int namevars, proxylib, svcclient, basetypes;
  friend bool operator==(const StandInCalls&, const StandInCalls&) = default;
};

StandInCalls Calls() {
  return {ZRStandIn::NamevarsInitCallCount(), ZRStandIn::ProxylibInitCallCount(),
          ZRStandIn::SvcclientInitCallCount(), ZRStandIn::BasetypesInitCallCount()};
}

TEST(ModuleInitialization, SucceedsOnceAndIsRemembered) {
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_kernellib__());
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_kernellib__());
  // Two calls but one initialisation each: the second returned the remembered success without
  // calling the libraries.
  EXPECT_EQ(Calls(), (StandInCalls{1, 1, 1, 1}));
}

TEST(ModuleInitialization, StopsAtFirstFailureAndStartsAgainWithNamevars) {
  ZRStandIn::SetProxylibInitResult(false);
  EXPECT_FALSE(__ZR_INITIALIZATION_FUNCTION_kernellib__());
  // Namevars succeeded and proxylib was called but failed, so the two after it were not reached.
  EXPECT_EQ(Calls(), (StandInCalls{1, 1, 0, 0}));

  EXPECT_FALSE(__ZR_INITIALIZATION_FUNCTION_kernellib__());
  // A failure is not remembered, and neither is the progress before it: namevars, which had
  // succeeded, is called again.
  EXPECT_EQ(Calls(), (StandInCalls{2, 2, 0, 0}));

  ZRStandIn::SetProxylibInitResult(true);
  ZRStandIn::SetBasetypesInitResult(false);
  EXPECT_FALSE(__ZR_INITIALIZATION_FUNCTION_kernellib__());
  // Basetypes counts 1 although it failed, because the counters count calls and not successes.
  EXPECT_EQ(Calls(), (StandInCalls{3, 3, 1, 1}));

  ZRStandIn::SetBasetypesInitResult(true);
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_kernellib__());
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_kernellib__());
  // The two successful calls add only one to each counter, since the second finds the success
  // remembered.
  EXPECT_EQ(Calls(), (StandInCalls{4, 4, 2, 2}));
}

TEST(ModuleInitialization, FirstLibraryFailingCallsNoOther) {
  ZRStandIn::SetNamevarsInitResult(false);
  EXPECT_FALSE(__ZR_INITIALIZATION_FUNCTION_kernellib__());
  EXPECT_EQ(Calls(), (StandInCalls{1, 0, 0, 0}));
}

// What `run` calls: the functions reached (`calls`) and the step names the
// start-up announces (`announced`).
struct Observed {
  std::vector<std::string> calls;
  std::vector<std::string> announced;
};

// Runs one function with both recorders connected. The observer holds a reference to the local
// result and gCalls points into it, so both must be disconnected before the function returns.
Observed Observe(void (*run)()) {
  Observed observed;
  gCalls = &observed.calls;
  TivaneLib::Startup::SetStepObserver(
      [&](std::string_view name) { observed.announced.emplace_back(name); });
  run();
  TivaneLib::Startup::SetStepObserver(nullptr);
  gCalls = nullptr;
  return observed;
}

// These strings must match the names the wrappers note, not the mangled symbols. The comparison is
// of whole lists, so a step that is missing, repeated or out of place fails it.
const std::vector<std::string> kInitializationOrder{
    "Xml::Message::InstallMessageHandler",
    "TivaneCore::LocalizationInitialize",
    "QorDB::objini",
    "creini",
    "QorLinkInitialize",
    "layini",
    "filreaini",
    "QorSys::cancelini(true)",
    "AlignInitialize",
    "RulerInitialize",
    "UndoInitialize",
    "sizini",
    "ctdisini",
    "DevicesInitialize",
    "paiini",
    "maplowini",
    "boxini",
    "regini",
    "texini",
    "archiveini",
    "SpreadInitialize",
    "SetopInitialize",
    "NotesInitialize",
    "jobInfoInit",
    "ripinkini",
    "CutCreatorsInitialize",
    "jobini",
    "InstallClassicEventHandler",
    "QorCertify::PDFCertify::initialize",
    "EditHistoryListInitialize",
    "CertifiedPrefsInitialize",
    "colsyngui::instance",
    "screeningini",
};

const std::vector<std::string> kFinalizationOrder{
    "DiskFontList::reset",
    "QorSys::QorFileInfoExtractorPDF::Finalize",
    "CertifiedPrefsFinalize",
    "EditHistoryListFinalize",
    "QorCertify::PDFCertify::finalize",
    "ctexi",
    "pdfexi",
};

// The announced step names, with the argument of the one step that passes
// one: what the calls must be when every step calls its own function.
std::vector<std::string> WithArguments(std::vector<std::string> names) {
  // The list was taken by value, so the names in the caller's Observed stay as announced.
  for (std::string& name : names) {
    if (name == "QorSys::cancelini") name = "QorSys::cancelini(true)";
  }
  return names;
}

TEST(LibraryInitialize, CallsEveryInitialiserOnceInOrder) {
  const Observed first = Observe(&TivaneLibInitialize);
  EXPECT_EQ(first.calls, kInitializationOrder);
  // Each step calls the function it is named after.
  EXPECT_EQ(WithArguments(first.announced), first.calls);
  EXPECT_EQ(QorCertify::PDFCertify::InitializeCount(), 1);
  // A second call does nothing.
  const Observed second = Observe(&TivaneLibInitialize);
  EXPECT_TRUE(second.calls.empty());
  EXPECT_TRUE(second.announced.empty());
  EXPECT_EQ(QorCertify::PDFCertify::InitializeCount(), 1);
}

TEST(LibraryFinalize, CallsEveryFinaliserOnceInOrder) {
  // Runs outside Observe, so the start-up calls do not appear among the shutdown calls compared
  // below.
  TivaneLibInitialize();
  const Observed first = Observe(&TivaneLibFinalize);
  EXPECT_EQ(first.calls, kFinalizationOrder);
  // No shutdown name carries an argument, so the lists compare directly, without WithArguments.
  EXPECT_EQ(first.announced, first.calls);
  EXPECT_EQ(QorCertify::PDFCertify::FinalizeCount(), 1);
  EXPECT_TRUE(Observe(&TivaneLibFinalize).calls.empty());
  EXPECT_EQ(QorCertify::PDFCertify::FinalizeCount(), 1);
  // Start-up already ran; it is not run again after shutdown either.
  EXPECT_TRUE(Observe(&TivaneLibInitialize).calls.empty());
}

TEST(LibraryFinalize, RunsWithoutPriorInitialize) {
  // Shutdown does not depend on start-up having run: the full order is still called, and the
  // second run again does nothing.
  EXPECT_EQ(Observe(&TivaneLibFinalize).calls, kFinalizationOrder);
  EXPECT_TRUE(Observe(&TivaneLibFinalize).calls.empty());
}

}  // namespace
