// libmaplink.so loaded by path as a host loads it at run time, its pool used
// from host threads, and the module unloaded while one of those threads
// still lives with packets in its cache.

#include <gtest/gtest.h>
#include <maplink/maplink.h>

#include <barrier>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/DynamicLibrary.h"

namespace maplink {
namespace {

class LoadedModule {
 public:
  LoadedModule() : m_Library(platform::DynamicLibrary::Open(MAPLINK_LIBRARY_PATH)) {}
  bool IsLoaded() const { return m_Library != nullptr; }
  IMapServerNetProxy& Proxy() {
    using GetLink = IGameServerProcess* (*)();
    return *reinterpret_cast<GetLink>(m_Library->Symbol("GetGameServerProcess"))()->GetNetProxy();
  }
  void FreeLink() { reinterpret_cast<void (*)()>(m_Library->Symbol("FreeGameServerProcess"))(); }
  void Unload() { m_Library.reset(); }

 private:
  std::unique_ptr<platform::DynamicLibrary> m_Library;
};

bool ModuleIsMapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("libmaplink.so") != std::string::npos) return true;
  }
  return false;
}

// Takes count packets and gives them back: they wait in the thread's cache.
void TakeAndGiveBack(IMapServerNetProxy& proxy, int count) {
  std::vector<MMORPG::MMORPGPacket*> taken;
  for (int i = 0; i < count; ++i) taken.push_back(proxy.NewPacket());
  for (MMORPG::MMORPGPacket* packet : taken) proxy.FreePacket(packet);
}

TEST(PoolUnloadTest, ThreadsEndingBeforeAndAfterTheUnloadKeepTheCountsAndRunNothingOfTheModule) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a child process, ended without the exit handlers: the module's pool
  // is never destroyed, and a leak checker at exit would report it once the
  // module is gone.
  EXPECT_EXIT(
      {
        LoadedModule module;
        if (!module.IsLoaded()) std::_Exit(2);
        IMapServerNetProxy& proxy = module.Proxy();
        std::thread endsFirst([&] { TakeAndGiveBack(proxy, 100); });
        endsFirst.join();
        if (proxy.GetPacketCount() != 0 || proxy.GetPacketPeakCount() != 100) std::_Exit(3);

        std::barrier step(2);
        std::thread outlivesTheModule([&] {
          TakeAndGiveBack(proxy, 10);
          step.arrive_and_wait();  // the module goes
          step.arrive_and_wait();
        });
        step.arrive_and_wait();
        if (proxy.GetPacketCount() != 0) std::_Exit(4);
        module.FreeLink();
        module.Unload();
        if (ModuleIsMapped()) std::_Exit(5);
        step.arrive_and_wait();
        outlivesTheModule.join();  // its end must call nothing that is gone
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace maplink
