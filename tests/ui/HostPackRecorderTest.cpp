// Seen from a host without Qt: only <maplink/maplink.h> and libmaplink.so.
// Without a QApplication the window is left alone with one warning per
// call, while the recorders are still added and switched on and off.

#include <gtest/gtest.h>
#include <maplink/maplink.h>

#include "LogCapture.h"

namespace {

using maplink::test::LogLevel;

TEST(HostPackRecorderTest, AHostWithoutADisplayDrivesAllFiveExports) {
  maplink::test::LogCapture capture;
  EXPECT_EQ(PackRecorder_SetEnableAll(true), 0) << "no recorder yet";

  PackRecorder_CreateForm();
  PackRecorder_ShowForm();
  PackRecorder_AddRecorder("link", 3, true);
  PackRecorder_AddRecorder(nullptr, 4, false);
  PackRecorder_DestroyForm();

  for (const char* operation : {"PackRecorder_CreateForm", "PackRecorder_ShowForm", "PackRecorder_AddRecorder",
                                "PackRecorder_DestroyForm"}) {
    SCOPED_TRACE(operation);
    EXPECT_EQ(capture.Count(LogLevel::Warn, std::string(operation) + ": no QApplication in this process"), 1);
  }
  EXPECT_EQ(capture.Texts(LogLevel::Warn).size(), 4u);
  EXPECT_TRUE(capture.Contains(LogLevel::Warn, "the recorder is added without a tab"));
  EXPECT_EQ(PackRecorder_SetEnableAll(true), 2) << "both recorders were added";
  EXPECT_EQ(PackRecorder_SetEnableAll(false), 2);
}

}  // namespace
