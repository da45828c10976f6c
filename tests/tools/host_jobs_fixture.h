// The fixture of the host's job tests: the library started, messages
// recorded, and a fresh folder per test (named after it) for the files the
// host writes; the jobs left open are closed at the end.
#pragma once

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <genlib/message.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

class HostJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    QorGen::SetMessageSink(&mMessages);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    mFolder = std::filesystem::temp_directory_path() /
              ("tivane_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(mFolder);
    std::filesystem::create_directories(mFolder);
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(nullptr);
    std::filesystem::remove_all(mFolder);
  }

  QorGen::RecordingMessageSink mMessages;
  std::filesystem::path mFolder;
};
