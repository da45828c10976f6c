// The callback manager: callbacks by name, replaced, removed, and a callback
// that changes the registrations while it runs.
#include <appcore/callback_manager.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CallBackManagerTest, CallsByNameReplacesAndRemoves) {
  auto& manager = TivaneCore::CallBackManager::Instance();
  // The manager is shared, so earlier registrations are dropped before the test checks what
  // happens with none.
  manager.Clear();
  // This address stands for a job by identity alone; the callbacks here compare it and do not read
  // through it.
  jobstr* const job = reinterpret_cast<jobstr*>(0x1000);
  std::vector<std::string> calls;
  EXPECT_FALSE(manager.CallJobCallBack("SetBarcodeParameters", job)) << "none registered";
  EXPECT_EQ(manager.CallNameCallBack("GetBarCodeTypeName", 3), "");

  manager.RegisterJobCallBack("SetBarcodeParameters", [&](jobstr* j) {
    calls.push_back(j == job ? "first" : "other");
  });
  manager.RegisterNameCallBack("GetBarCodeTypeName",
                               [](int type) { return type == 3 ? std::string("EAN 13") : ""; });
  EXPECT_TRUE(manager.HasCallBack("SetBarcodeParameters"));
  EXPECT_TRUE(manager.CallJobCallBack("SetBarcodeParameters", job));
  EXPECT_EQ(manager.CallNameCallBack("GetBarCodeTypeName", 3), "EAN 13");
  EXPECT_FALSE(manager.CallJobCallBack("GetBarCodeTypeName", job)) << "kinds are kept apart";

  // Registering again replaces; a callback may remove itself while it runs.
  manager.RegisterJobCallBack("SetBarcodeParameters", [&](jobstr*) {
    calls.push_back("second");
    // Registering a null function removes the entry. The callback does this to itself, so the
    // manager has to keep the running function alive until it returns. The call still reports
    // true, and the next one false.
    manager.RegisterJobCallBack("SetBarcodeParameters", nullptr);
  });
  EXPECT_TRUE(manager.CallJobCallBack("SetBarcodeParameters", job));
  EXPECT_FALSE(manager.CallJobCallBack("SetBarcodeParameters", job));
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
  // The callbacks capture locals of this test by reference, so they must not stay registered after
  // it.
  manager.Clear();
  EXPECT_FALSE(manager.HasCallBack("GetBarCodeTypeName"));
}

}  // namespace
