/*
 * Checks the certify service's call counters and its process-wide broadcaster, then the delivery
 * rules of broadcasters in general. The listeners of a test write their names into one shared
 * journal, which shows who heard a message and in what order. Registration ends when either the
 * listener or the broadcaster is destroyed, so a listener may vanish in the middle of a broadcast.
 */
#include <certifylib/certify.h>

#include <syslib/broadcaster.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using QorCertify::Broadcaster;
using QorCertify::Listener;
using QorCertify::PDFCertify;

// The service's broadcaster is the system layer's: one type of each.
static_assert(std::is_same_v<Broadcaster, QorSys::Broadcaster>);
static_assert(std::is_same_v<Listener, QorSys::Listener>);

constexpr uint32_t kShowHistory = 0x73414869u;  // 'sAHi'
constexpr uint32_t kOpened = 0x6F706569u;       // 'opei'

// Notes each delivery, then runs mAction if one is set, which lets a test change the listener list
// from inside a broadcast. The journal is held by reference and has to outlive the calls.
class JournalListener : public Listener {
 public:
  JournalListener(std::string name, std::vector<std::string>& journal, bool answer = true)
      : mName(std::move(name)), mJournal(journal), mAnswer(answer) {}
  bool ListenToMessage(uint32_t, void* record) override {
    mJournal.push_back(mName);
    mRecords.push_back(record);
    if (mAction) {
      mAction();
    }
    return mAnswer;
  }
  std::function<void()> mAction;
  std::vector<void*> mRecords;

 private:
  std::string mName;
  std::vector<std::string>& mJournal;
  bool mAnswer;
};

TEST(PDFCertifyTest, CallsAreCounted) {
  // The counters belong to the class, not to an object, so calls made earlier in the process would
  // spoil the exact numbers below.
  PDFCertify::ResetCounts();
  EXPECT_EQ(PDFCertify::initialize(), 0);
  EXPECT_EQ(PDFCertify::initialize(), 0);
  PDFCertify::finalize();
  EXPECT_EQ(PDFCertify::InitializeCount(), 2);
  EXPECT_EQ(PDFCertify::FinalizeCount(), 1);
  PDFCertify::ResetCounts();
  EXPECT_EQ(PDFCertify::InitializeCount(), 0);
  EXPECT_EQ(PDFCertify::FinalizeCount(), 0);
}

TEST(PDFCertifyTest, BroadcasterIsOneObjectForTheProcess) {
  Broadcaster* broadcaster = PDFCertify::getCertifyBroadcaster();
  ASSERT_NE(broadcaster, nullptr);
  EXPECT_EQ(PDFCertify::getCertifyBroadcaster(), broadcaster);
}

TEST(CertifiedPDFInfoTest, KeepsTheFlag) {
  QorCertify::CertifiedPDFInfo plain(false);
  QorCertify::CertifiedPDFInfo certified(true);
  EXPECT_FALSE(plain.IsCertified());
  EXPECT_TRUE(certified.IsCertified());
  plain.SetCertified(true);
  EXPECT_TRUE(plain.IsCertified());
}

class BroadcasterTest : public ::testing::Test {
 protected:
  std::vector<std::string> mJournal;
  Broadcaster mBroadcaster;
};

TEST_F(BroadcasterTest, ListenersHearEveryMessageInOrder) {
  JournalListener a("a", mJournal, false), b("b", mJournal, false);
  mBroadcaster.AddListener(&a);
  mBroadcaster.AddListener(&b);
  mBroadcaster.AddListener(&a);  // once only
  mBroadcaster.AddListener(nullptr);
  int record = 5;
  EXPECT_FALSE(mBroadcaster.Broadcast(kShowHistory, &record));  // nobody answered true
  // b was called although a had answered false, and the second AddListener of a gave it no second
  // turn.
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a.mRecords, (std::vector<void*>{&record}));

  JournalListener c("c", mJournal, true);
  mBroadcaster.AddListener(&c);
  EXPECT_TRUE(mBroadcaster.Broadcast(kOpened, nullptr));
  mBroadcaster.RemoveListener(&b);
  mJournal.clear();
  mBroadcaster.Broadcast(kOpened, nullptr);
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a", "c"}));
  // Three listeners were accepted and b was removed; the null and the repeated one do not count.
  EXPECT_EQ(mBroadcaster.ListenerCount(), 2);
}

TEST_F(BroadcasterTest, ChangesDuringABroadcast) {
  JournalListener a("a", mJournal), c("c", mJournal), late("late", mJournal);
  auto b = std::make_unique<JournalListener>("b", mJournal);
  mBroadcaster.AddListener(&a);
  mBroadcaster.AddListener(b.get());
  mBroadcaster.AddListener(&c);
  a.mAction = [&] {
    b.reset();  // destroyed before its turn
    mBroadcaster.AddListener(&late);
    mBroadcaster.RemoveListener(&a);
  };
  mBroadcaster.Broadcast(kShowHistory, nullptr);
  // b is gone before its turn and is skipped, and late, added during the broadcast, has to wait
  // for the next one. c still hears the message after a answered true, so an answer does not end
  // the delivery.
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a", "c"}));
  mJournal.clear();
  mBroadcaster.Broadcast(kShowHistory, nullptr);
  EXPECT_EQ(mJournal, (std::vector<std::string>{"c", "late"}));
  EXPECT_EQ(mBroadcaster.ListenerCount(), 2);
}

TEST(BroadcasterLifetimeTest, EitherSideMayGoFirst) {
  std::vector<std::string> journal;
  auto listener = std::make_unique<JournalListener>("l", journal);
  {
    Broadcaster shortLived;
    // Here the broadcaster goes first. The listener has to forget it, or its own destruction
    // further down would reach for an object that no longer exists.
    shortLived.AddListener(listener.get());
  }
  Broadcaster broadcaster;
  broadcaster.AddListener(listener.get());
  listener.reset();
  EXPECT_EQ(broadcaster.ListenerCount(), 0);
  EXPECT_FALSE(broadcaster.Broadcast(kShowHistory, nullptr));
}

}  // namespace
