// Unloading libmaplink.so while its recorder window exists. On the
// QApplication's thread the window goes with the module (its timer would
// otherwise run code that is gone); after the QApplication has gone the
// window is left alone, since no widget may be deleted then.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/LoadedModule.h"
#include "RecorderWindowLookup.h"

namespace maplink {
namespace {

using maplink::qthost::FindRecorderWindow;

// Recorder 3 added in the loaded module, and its window shown.
void AddRecorderAndShow(const test::LoadedModule& module) {
  module.Export<void (*)(const char*, int32_t, bool)>("PackRecorder_AddRecorder")("link", 3, true);
  module.Export<void (*)()>("PackRecorder_ShowForm")();
}

struct Arguments {
  char name[16] = "unload-test";
  char* argv[2] = {name, nullptr};
  int argc = 1;
};

TEST(UnloadWithWindowTest, UnloadingOnTheDisplayThreadDestroysTheWindow) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  Arguments arguments;
  QApplication application(arguments.argc, arguments.argv);
  test::LoadedModule module;
  ASSERT_TRUE(module.IsLoaded());
  AddRecorderAndShow(module);
  const QPointer<QWidget> window = FindRecorderWindow();
  ASSERT_FALSE(window.isNull());
  QTest::qWait(30);

  module.Unload();
  EXPECT_TRUE(window.isNull()) << "the window went with the module";
  QTest::qWait(30);  // no timer of the window runs any more
}

TEST(UnloadWithWindowTest, UnloadingAfterTheApplicationHasGoneLeavesTheWindowAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a child process, ended without the exit handlers: the window is
  // knowingly left, which a leak checker at exit would report.
  EXPECT_EXIT(
      {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        test::LoadedModule module;
        {
          Arguments arguments;
          QApplication application(arguments.argc, arguments.argv);
          AddRecorderAndShow(module);
          QTest::qWait(30);
        }
        module.Unload();  // must neither delete the window nor crash
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace maplink
