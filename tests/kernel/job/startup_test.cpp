#include "kernel/job/startup_p.h"

#include <kernel/job/startup.h>

#include <basetypes/basetypes.h>
#include <certifylib/certify.h>
#include <namevars/namevars.h>
#include <proxylib/proxylib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct StandInCalls {
  int namevars, proxylib, svcclient, basetypes;
  friend bool operator==(const StandInCalls&, const StandInCalls&) = default;
};

StandInCalls Calls() {
  return {ZRStandIn::NamevarsInitCallCount(), ZRStandIn::ProxylibInitCallCount(),
          ZRStandIn::SvcclientInitCallCount(), ZRStandIn::BasetypesInitCallCount()};
}

std::vector<std::string> RecordSteps(void (*run)()) {
  std::vector<std::string> names;
  TivaneLib::Startup::SetStepObserver([&](std::string_view name) { names.emplace_back(name); });
  run();
  TivaneLib::Startup::SetStepObserver(nullptr);
  return names;
}

TEST(ModuleInitialization, SucceedsOnceAndIsRemembered) {
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_kernellib__());
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_kernellib__());
  EXPECT_EQ(Calls(), (StandInCalls{1, 1, 1, 1}));
}

TEST(ModuleInitialization, StopsAtFirstFailureAndStartsAgainWithNamevars) {
  ZRStandIn::SetProxylibInitResult(false);
  EXPECT_FALSE(__ZR_INITIALIZATION_FUNCTION_kernellib__());
  EXPECT_EQ(Calls(), (StandInCalls{1, 1, 0, 0}));

  EXPECT_FALSE(__ZR_INITIALIZATION_FUNCTION_kernellib__());
  EXPECT_EQ(Calls(), (StandInCalls{2, 2, 0, 0}));

  ZRStandIn::SetProxylibInitResult(true);
  ZRStandIn::SetBasetypesInitResult(false);
  EXPECT_FALSE(__ZR_INITIALIZATION_FUNCTION_kernellib__());
  EXPECT_EQ(Calls(), (StandInCalls{3, 3, 1, 1}));

  ZRStandIn::SetBasetypesInitResult(true);
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_kernellib__());
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_kernellib__());
  EXPECT_EQ(Calls(), (StandInCalls{4, 4, 2, 2}));
}

TEST(ModuleInitialization, FirstLibraryFailingCallsNoOther) {
  ZRStandIn::SetNamevarsInitResult(false);
  EXPECT_FALSE(__ZR_INITIALIZATION_FUNCTION_kernellib__());
  EXPECT_EQ(Calls(), (StandInCalls{1, 0, 0, 0}));
}

const std::vector<std::string> kInitializationOrder{
    "Xml::Message::InstallMessageHandler",
    "TivaneCore::LocalizationInitialize",
    "QorDB::objini",
    "creini",
    "QorLinkInitialize",
    "layini",
    "filreaini",
    "QorSys::cancelini",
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

TEST(LibraryInitialize, RunsEveryStepOnceInOrder) {
  EXPECT_EQ(RecordSteps(&TivaneLibInitialize), kInitializationOrder);
  EXPECT_EQ(QorCertify::PDFCertify::InitializeCount(), 1);
  // A second call does nothing.
  EXPECT_TRUE(RecordSteps(&TivaneLibInitialize).empty());
  EXPECT_EQ(QorCertify::PDFCertify::InitializeCount(), 1);
}

TEST(LibraryFinalize, RunsEveryStepOnceInOrder) {
  TivaneLibInitialize();
  EXPECT_EQ(RecordSteps(&TivaneLibFinalize), kFinalizationOrder);
  EXPECT_EQ(QorCertify::PDFCertify::FinalizeCount(), 1);
  EXPECT_TRUE(RecordSteps(&TivaneLibFinalize).empty());
  EXPECT_EQ(QorCertify::PDFCertify::FinalizeCount(), 1);
  // Start-up already ran; it is not run again after shutdown either.
  EXPECT_TRUE(RecordSteps(&TivaneLibInitialize).empty());
}

TEST(LibraryFinalize, RunsWithoutPriorInitialize) {
  EXPECT_EQ(RecordSteps(&TivaneLibFinalize), kFinalizationOrder);
  EXPECT_TRUE(RecordSteps(&TivaneLibFinalize).empty());
}

}  // namespace
