// Shared helpers of the undo tests: a job fixture with a layer, a step that
// records its calls and counts its deletions, and object helpers.
#pragma once

#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/startup.h>
#include <kernel/job/undo.h>

#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace UndoTest {

inline QorSys::Uni16String Wide(const char* text) { return QorSys::UTF8ToUni16String(text); }

// A step that records every call as "undo start end" / "redo start end".
class RecordingStep : public UndoRedoOperation {
 public:
  RecordingStep(jobstr* job, UndoRedoOperationID id, int historyId, std::vector<std::string>& log,
                int& deleted, const char* name = "STEP")
      : UndoRedoOperation(job, id, Wide(name), historyId), mLog(log), mDeleted(deleted) {}
  ~RecordingStep() override { ++mDeleted; }
  bool undo(int start, int end) override {
    mLog.push_back("undo " + std::to_string(start) + " " + std::to_string(end));
    return UndoRedoOperation::undo(start, end);
  }
  bool redo(int start, int end) override {
    mLog.push_back("redo " + std::to_string(start) + " " + std::to_string(end));
    return UndoRedoOperation::redo(start, end);
  }

 private:
  std::vector<std::string>& mLog;
  int& mDeleted;
};

class UndoFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    QorGen::SetMessageSink(&mMessages);
    UndoRedoOperations::SetNumberOfUndoSteps(10);
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    mLayer = laynew(mJob, "Layer 1", 0, nullptr);
    ASSERT_NE(mLayer, nullptr);
    UndoReset(mJob);
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(nullptr);
  }

  UndoRedoOperations& Stack() { return *GetUndoRedoOperations(mJob); }

  // A rectangle on the layer.
  QorDB::Object* AddBox(int top = 0, int left = 0, int bottom = 100, int right = 100) {
    QorDB::Object* box = QorDB::rec2pat(top, left, bottom, right);
    QorDB::addontop(mLayer, box);
    return box;
  }

  static bool Hidden(const QorDB::Object* object) {
    return object->hasProperties(QorDB::kPropDeleted, true);
  }
  static bool Selected(const QorDB::Object* object) {
    return object->hasProperties(QorDB::kPropSelected, true);
  }

  // Whether `object` is still somewhere below the job's spatial tree.
  bool InTree(const QorDB::Object* object) {
    QorDB::ListScan scan(jobGetSpahan(mJob), 42);
    while (const QorDB::Object* found = scan.next()) {
      if (found == object) return true;
    }
    return false;
  }

  QorGen::RecordingMessageSink mMessages;
  jobstr* mJob = nullptr;
  QorDB::Layer* mLayer = nullptr;
};

}  // namespace UndoTest
