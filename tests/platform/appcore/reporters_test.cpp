/*
 * Registers error reporters under ids and checks that a message log files each entry under the
 * reporter in force when it was reported. One test follows ids through registration, lookup and
 * removal; the other nests scopes on one log and reads the entries back by reporter name.
 * Registration takes no registry object, so tests share what they register and the fixture empties
 * it after each one.
 */
#include <appcore/reporters.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using TivaneCore::MessageLog;
using TivaneCore::ReporterID;

class ReportersTest : public ::testing::Test {
 protected:
  void TearDown() override { TivaneCore::RemoveAllRegisteredReporters(); }
};

TEST_F(ReportersTest, RegisteredReportersGetIncreasingIds) {
  const ReporterID save = TivaneCore::RegisterReporter(u"SAVE TIVANE FILE/REPORTER");
  const ReporterID log = TivaneCore::RegisterReporter(std::make_shared<MessageLog>());
  // A null reporter gets no id and is not counted, so the count below is 2 after three calls.
  EXPECT_EQ(TivaneCore::RegisterReporter(std::shared_ptr<TivaneCore::ErrorReporter>()),
            TivaneCore::kNoReporter);
  EXPECT_NE(save, TivaneCore::kNoReporter);
  EXPECT_GT(log, save);
  EXPECT_EQ(TivaneCore::RegisteredReporterCount(), 2u);
  ASSERT_NE(TivaneCore::GetRegisteredReporter(save), nullptr);
  EXPECT_EQ(TivaneCore::GetRegisteredReporter(save)->GetNameAsUTF8(), "SAVE TIVANE FILE/REPORTER");

  TivaneCore::RemoveAllRegisteredReporters();
  EXPECT_EQ(TivaneCore::RegisteredReporterCount(), 0u);
  EXPECT_EQ(TivaneCore::GetRegisteredReporter(save), nullptr);
  // Ids are not given out again.
  EXPECT_GT(TivaneCore::RegisterReporter(u"again"), log);
}

TEST_F(ReportersTest, ReportsGoToTheRoutedReporter) {
  auto log = std::make_shared<MessageLog>();
  const ReporterID flattener = TivaneCore::RegisterReporter(u"Transparenz reduzieren");
  const ReporterID gravure = TivaneCore::RegisterReporter(u"GRAVURE TIFF EXPORT/REPORTER");

  log->Report(2, "before any scope");
  {
    MessageLog::ScopedReporter outer(log, flattener);
    log->Report(4, "flattening failed");
    {
      MessageLog::ScopedReporter inner(log, gravure);
      log->ReportError(3, "tiff warning");
    }
    // The end of `inner` restores the reporter of the scope around it, not the state before any
    // scope.
    log->Report(1, "flattening again");
    // No reporter has this id. The scope still replaces `outer`, so its entry lands under the
    // empty name, together with the one reported before any scope.
    MessageLog::ScopedReporter unknown(log, 9999);
    log->Report(2, "to nobody");
  }

  struct Case {
    std::string reporter;
    std::vector<std::string> texts;
    int maxSeverity;
  };
  const Case cases[] = {
      {"", {"before any scope", "to nobody"}, 2},
      {"Transparenz reduzieren", {"flattening failed", "flattening again"}, 4},
      {"GRAVURE TIFF EXPORT/REPORTER", {"tiff warning"}, 3},
  };
  for (const Case& c : cases) {
    const MessageLog::Reporter* reporter = log->FindReporter(c.reporter);
    ASSERT_NE(reporter, nullptr) << c.reporter;
    std::vector<std::string> texts;
    for (const auto& entry : reporter->GetEntries()) {
      texts.push_back(entry.text);
    }
    EXPECT_EQ(texts, c.texts) << c.reporter;
    EXPECT_EQ(reporter->MaxSeverity(), c.maxSeverity) << c.reporter;
  }
  // The empty name counts as one of the three.
  EXPECT_EQ(log->GetReporterNames().size(), 3u);
  log->Clear();
  EXPECT_EQ(log->FindReporter(""), nullptr);
}

}  // namespace
