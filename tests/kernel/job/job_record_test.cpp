#include <kernel/creator/cad_data_services.h>
#include <kernel/job/jobstr.h>

#include "kernel/separation/separation_p.h"

#include <kernel/job/startup.h>
#include <kernel/screening/screens.h>

#include <appcore/event_dispatcher.h>
#include <genlib/event.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <syslib/text.h>
#include <xmllib/xml.h>

#include <gtest/gtest.h>

#include <list>
#include <vector>

namespace TivaneGeo {
// The host's trap engine; the kernel only holds it.
class TrapEngine {
 public:
  explicit TrapEngine(int id) : mId(id) {}
  int Id() const { return mId; }

 private:
  int mId;
};
}  // namespace TivaneGeo

namespace {

class JobRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    QorGen::SetMessageSink(&mMessages);
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(nullptr);
    SetCreateTrapEngineFunction(nullptr);
    SetDeleteTrapEngineFunction(nullptr);
  }

  QorGen::RecordingMessageSink mMessages;
  jobstr* mJob = nullptr;
};

TEST_F(JobRecordTest, ConstructorMakesItsMembers) {
  EXPECT_NE(mJob->parameters, nullptr);
  ASSERT_NE(mJob->guides, nullptr);
  for (int i = 0; i < kJobGuideCount; ++i) {
    EXPECT_EQ(mJob->guides[i].flags | mJob->guides[i].position | mJob->guides[i].spare, 0);
  }
  EXPECT_NE(mJob->colorProfiles, nullptr);
  ASSERT_NE(mJob->jobInfo, nullptr);
  EXPECT_EQ(mJob->jobInfo->GetRoot()->GetName(), "kvs.job.info");
  EXPECT_NE(mJob->archive, nullptr);
  EXPECT_NE(mJob->fontCache, nullptr);
  EXPECT_NE(mJob->colorList, nullptr);
  EXPECT_NE(mJob->fileState, nullptr);
  ASSERT_NE(mJob->state, nullptr);
  EXPECT_NE(mJob->state->listStack, nullptr);
  EXPECT_NE(jobGetSpahan(mJob), nullptr);
  EXPECT_NE(mJob->certifiedInfo, nullptr);
  EXPECT_NE(mJob->editHistory, nullptr);
  EXPECT_NE(mJob->GetCollection(), nullptr);
  EXPECT_NE(mJob->linkInfo, nullptr);
  EXPECT_NE(mJob->messageLog, nullptr);
  // What other subsystems fill stays empty.
  EXPECT_EQ(mJob->systemInfo, nullptr);
  // The colour-management settings give every new job its copy.
  EXPECT_NE(mJob->colorSyncData, nullptr);
  EXPECT_EQ(mJob->GetCADData(), nullptr);
  EXPECT_EQ(mJob->GetParentJob(), nullptr);
  EXPECT_TRUE(mJob->GetJobOrderID().empty());
  EXPECT_FALSE(mJob->HasBrisardSettings());
  // Slot 0 holds the border that the boxes module makes on event 0.
  EXPECT_NE(mJob->slots[jobstr::kSlotCurrentBox], nullptr);
  // Slot 5 holds the layer state that the layer module makes on event 0.
  EXPECT_NE(mJob->slots[jobstr::kSlotLayers], nullptr);
  // Slot 7 names the default screen's dot-gain curves, made on activation.
  ASSERT_NE(mJob->screens, nullptr);
  if (!mJob->screens->screens.empty()) {
    EXPECT_EQ(mJob->slots[jobstr::kSlotDotGain], mJob->screens->screens[0]->ps.dotgain.get());
  }
  // Slot 8 holds the undo history that the undo module makes on event 0.
  EXPECT_NE(mJob->slots[jobstr::kSlotUndo], nullptr);
  // Slots 1 and 6 hold the map parameter sets and the map store that map
  // access makes on event 0.
  EXPECT_NE(mJob->slots[jobstr::kSlotMapParameters], nullptr);
  EXPECT_NE(mJob->slots[jobstr::kSlotMaps], nullptr);
  for (int i = 1; i < kJobSlotCount; ++i) {
    if (i == jobstr::kSlotLayers || i == jobstr::kSlotDotGain || i == jobstr::kSlotUndo ||
        i == jobstr::kSlotMapParameters || i == jobstr::kSlotMaps) {
      continue;
    }
    EXPECT_EQ(mJob->slots[i], nullptr) << i;
  }
}

TEST_F(JobRecordTest, ParentAndRoot) {
  EXPECT_EQ(mJob->GetRootJob(), mJob);
  jobstr* child = jobope(false);
  jobstr* grandChild = jobope(false);
  child->SetParentJob(mJob);
  grandChild->SetParentJob(child);
  EXPECT_EQ(grandChild->GetParentJob(), child);
  EXPECT_EQ(grandChild->GetRootJob(), mJob);
  const jobstr* constChild = child;
  EXPECT_EQ(constChild->GetRootJob(), mJob);
  jobdel(grandChild);
  jobdel(child);
}

TEST_F(JobRecordTest, OrderIdentifiers) {
  const QorSys::Uni16String order = QorSys::UTF8ToUni16String("Order 4711");
  mJob->SetJobOrderID(order);
  mJob->SetJobSubOrderID(QorSys::UTF8ToUni16String("B"));
  mJob->SetJobOrderID(mJob->GetJobOrderID());  // self-assignment keeps the text
  EXPECT_EQ(mJob->GetJobOrderID(), order);
  EXPECT_EQ(mJob->GetJobSubOrderID(), QorSys::UTF8ToUni16String("B"));
}

TEST_F(JobRecordTest, BrisardSettings) {
  EXPECT_FALSE(mJob->HasBrisardSettings());
  auto& settings = mJob->GetBrisardSettings();
  ASSERT_NE(settings, nullptr);
  EXPECT_FALSE(mJob->HasBrisardSettings());  // an empty wrapper does not count
  settings->settings = "CMYK+OG";
  EXPECT_TRUE(mJob->HasBrisardSettings());
  EXPECT_EQ(mJob->GetBrisardSettings().get(), settings.get());
}

TEST_F(JobRecordTest, TrapEngineUsesTheDeleteFunctionOfItsTime) {
  EXPECT_EQ(mJob->GetTrapEngine(), nullptr);  // no create function

  std::vector<int> deletedByFirst, deletedBySecond;
  int made = 0;
  SetCreateTrapEngineFunction([&](jobstr*) { return new TivaneGeo::TrapEngine(++made); });
  SetDeleteTrapEngineFunction([&](TivaneGeo::TrapEngine* e) {
    deletedByFirst.push_back(e->Id());
    delete e;
  });
  auto engine = mJob->GetTrapEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(mJob->GetTrapEngine(), engine);  // made once
  EXPECT_EQ(made, 1);

  SetDeleteTrapEngineFunction([&](TivaneGeo::TrapEngine* e) {
    deletedBySecond.push_back(e->Id());
    delete e;
  });
  engine.reset();
  jobClose(mJob);
  EXPECT_EQ(deletedByFirst, std::vector<int>{1});
  EXPECT_TRUE(deletedBySecond.empty());

  // An empty create function leaves later jobs without an engine.
  SetCreateTrapEngineFunction(nullptr);
  jobstr* other = jobnew(false);
  EXPECT_EQ(other->GetTrapEngine(), nullptr);
}

class LinkReceiver : public TivaneCore::EventReceiver {
 public:
  void ReceiveEvent(TivaneCore::EventDispatcher&, uint32_t code,
                    const TivaneCore::EventParameter*) override {
    codes.push_back(code);
  }
  std::vector<uint32_t> codes;
};

TEST_F(JobRecordTest, CadLinkOfSupportedTypeIsMarkedOnce) {
  LinkReceiver receiver;
  TivaneLib::CADController::Instance().AddReceiver(&receiver);
  mJob->MarkCADAsChanged();  // no link: nothing
  EXPECT_TRUE(receiver.codes.empty());

  mJob->SetCADData(new TivaneLib::CADData("/designs/carton.DML"), false);
  receiver.codes.clear();
  mJob->MarkCADAsChanged();
  mJob->MarkCADAsChanged();
  EXPECT_TRUE(mJob->GetCADData()->IsMarkedChanged());
  EXPECT_EQ(receiver.codes.size(), 1u);
  ASSERT_EQ(mMessages.Records().size(), 1u);
  EXPECT_EQ(mMessages.Texts()[0], "CAD/CAD LINK INFORMATION OUT OF SYNC");
  EXPECT_EQ(mMessages.Records()[0].severity, 2);
  EXPECT_EQ(mMessages.Records()[0].volatility, 1);
  TivaneLib::CADController::Instance().RemoveReceiver(&receiver);
}

TEST_F(JobRecordTest, CadLinkOfOtherTypeIsRemoved) {
  mJob->SetCADData(new TivaneLib::CADData("/designs/box.dae"), false);
  mJob->MarkCADAsChanged();
  EXPECT_EQ(mJob->GetCADData(), nullptr);
  ASSERT_EQ(mMessages.Records().size(), 1u);
  EXPECT_EQ(mMessages.Texts()[0], "CAD/CAD LINK INFORMATION REMOVED");
  EXPECT_EQ(mMessages.Records()[0].severity, 2);
}

TEST(CadData, FileTypeByExtension) {
  const std::pair<const char*, int> cases[] = {{"a.bag", 1}, {"a.BAG", 1},       {"a.dae", 2},
                                               {"a.Zae", 2}, {"a.dml", 0},       {"a.pdf", 0},
                                               {"noext", 0}, {"dir.bag/file", 0}};
  for (auto [path, type] : cases) {
    EXPECT_EQ(TivaneLib::CADData(path).GetFileType(), type) << path;
  }
}

TEST_F(JobRecordTest, PreviousActiveLayerSkipsRemovedLayers) {
  QorDB::Layer* l1 = QorDB::laynew();
  QorDB::Layer* l2 = QorDB::laynew();
  QorDB::Layer* l3 = QorDB::laynew();
  QorDB::objins(jobGetSpahan(mJob), l1);
  QorDB::objins(jobGetSpahan(mJob), l2);
  QorDB::objins(jobGetSpahan(mJob), l3);
  mJob->AddToActiveLayerHistory(l1);
  mJob->AddToActiveLayerHistory(l2);
  mJob->AddToActiveLayerHistory(l3);
  mJob->AddToActiveLayerHistory(l1);  // moves to the front: l1, l3, l2
  EXPECT_EQ(mJob->GetPreviousActiveLayer(l1), l3);
  EXPECT_EQ(mJob->GetPreviousActiveLayer(l3), l2);
  EXPECT_EQ(mJob->GetPreviousActiveLayer(l2), nullptr);  // last entry

  QorDB::objrem(l3);
  EXPECT_EQ(mJob->GetPreviousActiveLayer(l1), l2);

  QorDB::Layer* never = QorDB::laynew();
  QorDB::objins(jobGetSpahan(mJob), never);
  EXPECT_EQ(mJob->GetPreviousActiveLayer(never), nullptr);
}

// Layers are deleted the undoable way (kept in the tree, flagged deleted) or
// for good; either way they leave the history.
TEST_F(JobRecordTest, DeletedLayerLeavesTheActiveLayerHistory) {
  for (bool undoable : {true, false}) {
    SCOPED_TRACE(undoable ? "undoable deletion" : "removed");
    mJob->Revert();
    QorDB::Layer* l1 = QorDB::laynew();
    QorDB::Layer* l2 = QorDB::laynew();
    QorDB::Layer* l3 = QorDB::laynew();
    for (QorDB::Layer* layer : {l1, l2, l3}) {
      QorDB::objins(jobGetSpahan(mJob), layer);
      mJob->AddToActiveLayerHistory(layer);  // l3, l2, l1
    }
    QorDB::remove(l2, undoable);
    EXPECT_EQ(mJob->GetPreviousActiveLayer(l3), l1);
    EXPECT_EQ(mJob->activeLayerHistory, (std::list<QorDB::Layer*>{l3, l1}));

    // Making a layer active drops deleted ones too, before a new layer can
    // take the place of a freed one.
    QorDB::remove(l1, undoable);
    mJob->AddToActiveLayerHistory(l3);
    EXPECT_EQ(mJob->activeLayerHistory, std::list<QorDB::Layer*>{l3});
    EXPECT_EQ(mJob->GetPreviousActiveLayer(l3), nullptr);
  }
}

TEST_F(JobRecordTest, RevertEmptiesArtworkAndSendsEvent28) {
  std::vector<int> events;
  auto handler = QorGen::AddEventHandler([&](const QorGen::Event& e) {
    if (e.GetJob() == mJob) events.push_back(e.GetID());
    EXPECT_EQ(e.GetOtherJob(), nullptr);
  });
  QorDB::objins(jobGetSpahan(mJob), QorDB::laynew());
  const ColorList* oldColors = mJob->colorList;
  const int fixedColors = mJob->colorList->GetColorCount();
  uint8_t values[TivaneCore::BaseColorList::kSeparationCount] = {};
  values[0] = 40;
  const uint16_t color = mJob->colorList->NewColor(values, true);
  ASSERT_TRUE(mJob->colorList->HasColor(color));
  // What the handlers of event 28 find: the fresh colour list is in place.
  const ColorList* colorsAtEvent = nullptr;
  auto colorHandler = QorGen::AddEventHandler([&](const QorGen::Event& e) {
    if (e.GetJob() == mJob) colorsAtEvent = mJob->colorList;
  });
  mJob->Revert();
  QorGen::RemoveEventHandler(handler);
  QorGen::RemoveEventHandler(colorHandler);

  EXPECT_EQ(events, std::vector<int>{kJobEventReverted});
  ASSERT_NE(jobGetSpahan(mJob), nullptr);
  EXPECT_EQ(static_cast<QorDB::List*>(jobGetSpahan(mJob))->getHeader(), nullptr);
  EXPECT_EQ(QorDB::liscur(), jobGetSpahan(mJob));
  // The colour list is a new one bound to this job (the new list is made
  // before the old one is freed, so the two never share an address).
  ASSERT_NE(mJob->colorList, nullptr);
  EXPECT_NE(mJob->colorList, oldColors);
  EXPECT_EQ(mJob->colorList->GetJob(), mJob);
  EXPECT_EQ(colorsAtEvent, mJob->colorList);
  // ... and empty: only the fixed colours, not the one added before.
  EXPECT_EQ(mJob->colorList->GetColorCount(), fixedColors);
  EXPECT_FALSE(mJob->colorList->HasColor(color));
}

TEST_F(JobRecordTest, RevertEmptiesTheActiveLayerHistory) {
  QorDB::Layer* layer = QorDB::laynew();
  QorDB::objins(jobGetSpahan(mJob), layer);
  mJob->AddToActiveLayerHistory(layer);
  mJob->Revert();  // frees the layer with the old tree
  EXPECT_TRUE(mJob->activeLayerHistory.empty());
}

TEST_F(JobRecordTest, RevertOfAJobWhoseStackIsNotInstalledLeavesTheOtherStack) {
  jobstr* other = jobnew(false);
  QorDB::List* otherTop = QorDB::liscur();
  ASSERT_EQ(otherTop, jobGetSpahan(other));
  mJob->Revert();
  EXPECT_EQ(QorDB::lissta(nullptr), other->state->listStack);
  EXPECT_EQ(QorDB::liscur(), otherTop);
  jobsetcur(mJob);
  EXPECT_EQ(QorDB::liscur(), jobGetSpahan(mJob));
}

}  // namespace
