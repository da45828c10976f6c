// Helpers of the job-document tests: a started library with one job, the XML
// layer's messages recorded, separations, screens and painted paths.
#pragma once

#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_table.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>
#include <syslib/geometry.h>
#include <xmllib/xml.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace OutputTest {

inline std::vector<std::string>* gXmlMessages = nullptr;
inline void RecordXmlMessage(const char* text) {
  if (gXmlMessages) gXmlMessages->emplace_back(text);
}

// The names of the children of `element`, in order.
inline std::vector<std::string> ChildNames(const Xml::Element* element) {
  std::vector<std::string> names;
  for (size_t i = 0; element && i < element->GetChildCount(); ++i) {
    names.push_back(element->GetChild(i)->GetName());
  }
  return names;
}

// The scratch folder of a test.
inline std::filesystem::path ScratchFolder(const ::testing::TestInfo& info) {
  std::string folder = std::string("tivane_out_") + std::to_string(::getpid()) + "_" +
                       info.test_suite_name() + "_" + info.name();
  for (char& c : folder) {
    if (c == '/') c = '_';
  }
  return std::filesystem::temp_directory_path() / folder;
}

// Removes a test's scratch folder when the test ends, passed or failed.
class ScratchRemover : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo& info) override {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchFolder(info), ignored);
  }
};

// Installed once for the test program (gtest owns the listener).
inline const bool gScratchRemoverInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ScratchRemover);
  return true;
}();

// A scratch file named for the running test, in a folder removed when the
// test ends.
inline std::filesystem::path ScratchPath(const std::string& name) {
  const auto path = ScratchFolder(*::testing::UnitTest::GetInstance()->current_test_info());
  std::filesystem::create_directories(path);
  return path / name;
}

// xmllint's verdict on a text: true when it validates.
inline bool XmllintValidates(const std::string& text) {
  const auto path = ScratchPath("lint.xml");
  std::ofstream(path) << text;
  const std::string command = "xmllint --noout --valid '" + path.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

class OutputFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    gXmlMessages = &mXmlMessages;
    mPreviousHandler = Xml::Message::InstallMessageHandler(&RecordXmlMessage);
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    filnamset(mJob, "Main.job", true);
  }
  void TearDown() override {
    Xml::Message::InstallMessageHandler(mPreviousHandler);
    gXmlMessages = nullptr;
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
  }

  // Adds separations named `names`; the slots in order.
  std::vector<int> AddSeparations(jobstr* job, const std::vector<std::string>& names) {
    std::vector<int> slots;
    for (const std::string& name : names) {
      slots.push_back(TivaneLib::AddSeparation(job, name, -360.0F, 0, 0, 0, 100));
    }
    return slots;
  }
  // A flat paint with screen `screen`.
  uint16_t FlatPaint(jobstr* job, uint16_t color, uint16_t screen) {
    return painewrec(job, kPaintFlat, 0, color, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kOpaque, Normal,
                     kNoSoftMask, screen, false);
  }
  // A square path with `paint` in the job's artwork.
  void AddPaintedPath(jobstr* job, uint16_t paint) {
    QorDB::Path* path = QorDB::patbeg(0, 0);
    QorDB::patlin(path, 0, 1000);
    QorDB::patlin(path, 1000, 1000);
    QorDB::patendclo(path);
    path->setPaint(paint);
    QorDB::objins(jobGetSpahan(job), path);
  }
  // A closed rectangle path in `paint` in the job's artwork.
  void AddRectangle(jobstr* job, const QorSys::tn_rectangle<int>& box, uint16_t paint) {
    QorDB::Path* path = QorDB::patbeg(box.top, box.left);
    QorDB::patlin(path, box.top, box.right);
    QorDB::patlin(path, box.bottom, box.right);
    QorDB::patlin(path, box.bottom, box.left);
    QorDB::patendclo(path);
    path->setPaint(paint);
    QorDB::objins(jobGetSpahan(job), path);
  }
  // A PostScript screen with the angles given for the first slots.
  uint16_t PSScreen(jobstr* job, const char* name, std::vector<float> angles, int dotCode = 1,
                    float ruling = 150.0F) {
    std::vector<float> all(64, kNoScreenAngle);
    for (size_t i = 0; i < angles.size(); ++i) all[i] = angles[i];
    return scrnew(job, name, dotCode, ruling, all.data(), nullptr, nullptr, false);
  }

  jobstr* mJob = nullptr;
  std::vector<std::string> mXmlMessages;
  Xml::Message::Handler mPreviousHandler = nullptr;
};

}  // namespace OutputTest
