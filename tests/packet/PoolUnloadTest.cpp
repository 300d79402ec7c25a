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

#include "common/LoadedModule.h"

namespace maplink {
namespace {

// The link's proxy in the loaded module.
IMapServerNetProxy& ProxyOf(const test::LoadedModule& module) {
  return *module.Export<IGameServerProcess* (*)()>("GetGameServerProcess")()->GetNetProxy();
}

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
        test::LoadedModule module;
        if (!module.IsLoaded()) std::_Exit(2);
        IMapServerNetProxy& proxy = ProxyOf(module);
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
        module.Export<void (*)()>("FreeGameServerProcess")();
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
