// Helpers of the boxes tests: a started library with one job, a temporary
// file, hand-made big-endian bytes and artwork.
#pragma once

#include "tests/support/byte_builder.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/job_controller.h>
#include <kernel/job/job_services.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include "kernel/edit/boxes_p.h"

#include <appcore/edit_history.h>
#include <appcore/event_dispatcher.h>
#include <objectdb/objectdb.h>
#include <sysio/sysio.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

// Guides compare and print by their three words (found by argument lookup
// in the global namespace, where guityp lives).
inline bool operator==(const guityp& a, const guityp& b) {
  return a.flags == b.flags && a.position == b.position && a.spare == b.spare;
}
inline void PrintTo(const guityp& g, std::ostream* os) {
  *os << "{" << g.flags << ", " << g.position << ", " << g.spare << "}";
}

namespace QorSys {
inline void PrintTo(const tn_rectangle<int>& r, std::ostream* os) {
  *os << "(" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right << ")";
}
}  // namespace QorSys

namespace BoxesTest {

using Rect = QorSys::tn_rectangle<int>;

inline constexpr Rect kCentre{kJobCentre, kJobCentre, kJobCentre, kJobCentre};

// The library started and one fresh job; 'jbor' dispatches are recorded.
class JobFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    TivaneLib::JobController::Instance().AddReceiver(&mBorderEvents,
                                                     TivaneLib::JobController::kBorderChanged);
  }

  void TearDown() override {
    TivaneLib::JobController::Instance().RemoveReceiver(&mBorderEvents);
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
  }

  Rect Box(int index) const {
    Rect r{-1, -1, -1, -1};
    EXPECT_TRUE(getboxconst(mJob, index, r)) << "box " << index;
    return r;
  }
  bool HasBox(int index) const {
    Rect r;
    return getboxconst(mJob, index, r);
  }
  jobboxtyp* BoxRecord(int index) const { return TivaneLib::Boxes::BoxAt(mJob, index); }
  jobboxtyp* BorderRecord() const { return TivaneLib::Boxes::Border(mJob); }
  Rect BorderRect() const {
    Rect r{-1, -1, -1, -1};
    borrec(mJob, r);
    return r;
  }
  bool IsModified() const { return mJob->fileState->IsModified(); }
  int BorderEventCount() const { return mBorderEvents.Count(); }
  bool HasHistoryEntry(int id) const {
    const EditHistoryList& history = *mJob->editHistory;
    for (int i = 0; i < history.NumEntries(); ++i) {
      if (history.GetEntry(i)->GetID() == id) return true;
    }
    return false;
  }

  jobstr* mJob = nullptr;
  TivaneCore::RecordingEventReceiver mBorderEvents;
};

using TestSupport::Bytes;

// A temporary file of the file layer, written and read back through the same
// handle, removed at the end.
class TempFile {
 public:
  TempFile() {
    const int result =
        QorSys::filsavtem(&mFile, nullptr, nullptr, QorSys::kFileTypeTemporary, "boxes.tmp");
    EXPECT_EQ(result, 0);
  }
  ~TempFile() { mFile.Discard(); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  QorSys::fil* get() { return &mFile; }
  // Writes the bytes at the start and goes back there.
  void Fill(const Bytes& bytes) {
    QorSys::filwri(&mFile, bytes.data().data(), bytes.size());
    Rewind();
  }
  void Rewind() { QorSys::filpos(&mFile, 0L); }
  long Position() const { return QorSys::filpos(&mFile); }
  // Everything written so far; the position is left at the end.
  std::vector<uint8_t> Contents() {
    QorSys::filflu(&mFile);
    const long size = QorSys::filgeteof(&mFile);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    Rewind();
    QorSys::filrea(&mFile, bytes.data(), size);
    return bytes;
  }

 private:
  QorSys::fil mFile;
};

// A closed rectangular path inserted into `list`; returns it.
inline QorDB::Path* AddRectangle(QorDB::List* list, const Rect& r, uint32_t flags = 0) {
  QorDB::Path* path = QorDB::patbeg(r.top, r.left);
  QorDB::patlin(path, r.top, r.right);
  QorDB::patlin(path, r.bottom, r.right);
  QorDB::patlin(path, r.bottom, r.left);
  QorDB::patendclo(path);
  if (flags) QorDB::flaset(path, flags);
  QorDB::objins(list, path);
  return path;
}

// A job with the process separations and one layer to draw squares on.
class CmykLayerFixture : public JobFixture {
 public:
  void SetUp() override {
    JobFixture::SetUp();
    sepnewcmyk(mJob, -1, true);
    mLayer = QorDB::laynew();
    QorDB::objins(jobGetSpahan(mJob), mLayer);
    mCyan = sepgetcmyk(mJob, 0);
  }
  QorDB::Path* Square(const Rect& r, uint16_t paint) {
    QorDB::Path* p = AddRectangle(mLayer, r);
    p->setPaint(paint, false);
    return p;
  }
  QorDB::Layer* mLayer = nullptr;
  int mCyan = 0;
};

}  // namespace BoxesTest
