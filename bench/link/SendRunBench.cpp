// Packets per second through the link's send road without the socket: the
// host queues a batch with SendPack, one run of the send loop frames and
// writes it; the sends are counted and thrown away. What is left is the
// cost of the queue, the pool, the framing and the copies per packet,
// beside the same packets laid out as frames by hand and copied once (the
// least any send road can do).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "link/GameServerProcess.h"
#include "platform/SocketSender.h"

namespace {

constexpr int kPacketsPerRun = 256;

// Takes every byte and sends nothing.
class DiscardingSender final : public maplink::platform::SocketSender {
 public:
  int32_t Send(maplink::platform::SocketHandle, const void*, int32_t length) override { return length; }
};

// Argument: body size.
void BM_SendRun(benchmark::State& state) {
  const std::string body(static_cast<size_t>(state.range(0)), 'b');
  DiscardingSender sender;
  GameServerProcess link(sender);
  link.Start();  // registered, not started: the benchmark runs the send loop itself
  IMapServerNetProxy& proxy = *link.GetNetProxy();
  for (auto _ : state) {
    for (int i = 0; i < kPacketsPerRun; ++i) {
      proxy.SendPack(0, 0, i, 0, 1, body.data(), static_cast<int32_t>(body.size()));
    }
    if (link.SendToGameServerProc(0) != 0) {
      state.SkipWithError("the send run failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kPacketsPerRun);
}

// The baseline: the frames of the same packets laid out by hand into one
// buffer, each body copied once.
void BM_FramesByHand(benchmark::State& state) {
  const std::string body(static_cast<size_t>(state.range(0)), 'b');
  const size_t frameLength = 6 + 9 + body.size();
  std::vector<char> buffer(frameLength * kPacketsPerRun);
  for (auto _ : state) {
    char* out = buffer.data();
    for (int i = 0; i < kPacketsPerRun; ++i) {
      std::memset(out, 0, 15);
      std::memcpy(out + 15, body.data(), body.size());
      out += frameLength;
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPacketsPerRun);
}

BENCHMARK(BM_SendRun)->Arg(32)->Arg(256)->Arg(4096);
BENCHMARK(BM_FramesByHand)->Arg(32)->Arg(256)->Arg(4096);

}  // namespace
