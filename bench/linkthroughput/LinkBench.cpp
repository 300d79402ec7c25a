// Packets per second through the whole link, each way, beside ZeroMQ
// PUSH/PULL moving the same payloads over tcp://127.0.0.1 and a raw socket
// moving the same frames over loopback in 8 KiB writes, with a host that
// pauses when nothing has arrived and with one that spins on RecvPacket;
// and the round trip of one packet through the link, with a host that spins,
// one blocked in WaitForPackets and one blocked in epoll on the receive
// descriptor, beside ZeroMQ REQ/REP (a blocking receive) and a raw round
// trip. The link is also measured while it records into the link's recorder:
// with the records kept for the recorder window (no window open), and with
// the recorder streaming to a ring of capture files (records not kept).
// Prints the link/ZeroMQ and link/raw ratios, the recording costs, the round
// trips and the CPU of an idle connected link at the end.

#include <benchmark/benchmark.h>
#include <maplink/IGameServerProcess.h>
#include <maplink/IMapServerNetProxy.h>
#include <maplink/MMORPGPacket.h>
#include <maplink/PackCapture.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zmq.h>

#include "GameServerSimulator.h"
#include "SimFrame.h"
#include "ZmqPeers.h"
#include "platform/CpuTimes.h"
#include "platform/EpollSet.h"
#include "platform/Socket.h"
#include "platform/UniqueSocket.h"
#include "recorder/PackRecorderManager.h"
#include "threads/ThreadManager.h"

namespace {

using namespace maplink;
using Clock = std::chrono::steady_clock;

constexpr size_t kRawWrite = 8 * 1024;
constexpr size_t kRawRead = 8 * 1024;
constexpr auto kBound = std::chrono::seconds(120);
// The host stops queueing while this many packets wait to be sent: near
// ZeroMQ's default high-water mark, so both hold the same working set.
constexpr int32_t kQueueLimit = 1000;
// Body of the packet that makes a round trip.
constexpr size_t kTripBody = 32;

uint32_t PacketsPerIteration(size_t bodySize) { return bodySize >= 4096 ? 20'000 : 200'000; }

std::string Body(size_t size) { return std::string(size, 'b'); }

std::string Frames(uint32_t count, size_t bodySize) {
  std::string frames;
  sim::SimPacket packet{.sessionId = 0, .packOrder = 0, .type = 1, .dest = 6, .src = 5, .body = Body(bodySize)};
  for (uint32_t i = 0; i < count; ++i) sim::AppendFrame(frames, packet);
  return frames;
}

platform::UniqueSocket ConnectRaw(uint16_t port) {
  platform::UniqueSocket socket(platform::OpenTcpSocket());
  uint32_t address = 0;
  platform::ParseDottedAddress("127.0.0.1", address);
  if (!platform::ConnectIPv4(socket.Get(), address, port)) socket.Reset();
  return socket;
}

bool SendAllRaw(platform::SocketHandle socket, const std::string& bytes, size_t chunk) {
  for (size_t at = 0; at < bytes.size();) {
    const int32_t sent = platform::SendSome(socket, bytes.data() + at,
                                            static_cast<int32_t>(std::min(chunk, bytes.size() - at)));
    if (sent <= 0) return false;
    at += static_cast<size_t>(sent);
  }
  return true;
}

// Reads frames in 8 KiB reads, as the link does, until count have come,
// walking their lengths in place.
bool ReceiveFramesRaw(platform::SocketHandle socket, uint32_t count) {
  std::string buffer(kRawRead + 64 * 1024, '\0');
  size_t held = 0;
  uint32_t frames = 0;
  while (frames < count) {
    if (buffer.size() < held + kRawRead) buffer.resize(held + kRawRead);
    const int32_t received = platform::ReceiveSome(socket, buffer.data() + held, static_cast<int32_t>(kRawRead));
    if (received <= 0) return false;
    held += static_cast<size_t>(received);
    size_t at = 0;
    while (held - at >= sim::kFrameHeadBytes) {
      const auto* head = reinterpret_cast<const unsigned char*>(buffer.data() + at);
      const size_t length = sim::kFrameHeadBytes + (head[2] | head[3] << 8 | head[4] << 16 | static_cast<size_t>(head[5]) << 24);
      if (held - at < length) break;
      at += length;
      ++frames;
    }
    std::memmove(buffer.data(), buffer.data() + at, held - at);
    held -= at;
  }
  return true;
}

// The module's link connected to a simulator, its threads running; freed at
// the end of the benchmark.
class RunningLink {
 public:
  explicit RunningLink(sim::GameServerSimulator& simulator) : m_Link(*GetGameServerProcess()) {
    m_Link.Connect("127.0.0.1", simulator.Port());
    simulator.WaitForConnections(1, kBound);
    m_Link.Start();
    GetThreadManager().StartAll();
  }
  ~RunningLink() { FreeGameServerProcess(); }
  IGameServerProcess& operator*() { return m_Link; }

 private:
  IGameServerProcess& m_Link;
};

// How the link's recorder is set for a benchmark; the second argument of the
// recorded benchmarks.
enum RecorderMode : int64_t { kKeepRecords = 1, kStreamToFiles = 2 };

constexpr int32_t kLinkRecorder = 3;

// The link's recorder switched on as "mode" says for the benchmark's span,
// and off again (records dropped, stream stopped) at its end, so the
// benchmarks after it run without it.
class LinkRecording {
 public:
  explicit LinkRecording(RecorderMode mode) : m_Mode(mode) {
    PackRecorderManager& recorders = GetPackRecorderManager();
    if (recorders.FindRecorder(kLinkRecorder) == nullptr) recorders.AddRecorder(kLinkRecorder);
    if (mode == kKeepRecords) recorders.SetEnableAll(true);
    if (mode == kStreamToFiles) {
      // Into a folder of its own under TMPDIR, removed at the end.
      m_Folder = std::filesystem::temp_directory_path() / ("maplink-bench-capture-" + std::to_string(std::random_device()()));
      std::filesystem::create_directories(m_Folder);
      const std::string ring = (m_Folder / "link").string();
      m_Streaming = PackRecorder_StartCaptureStream(kLinkRecorder, ring.c_str(), 32, 2) == 0;
    }
  }
  ~LinkRecording() {
    if (m_Streaming) PackRecorder_StopCaptureStream(kLinkRecorder);
    if (!m_Folder.empty()) std::filesystem::remove_all(m_Folder);
    GetPackRecorderManager().SetEnableAll(false);
    PackRecorder* recorder = GetPackRecorderManager().FindRecorder(kLinkRecorder);
    recorder->GetSendRecorder().ClearPacks();
    recorder->GetRecvRecorder().ClearPacks();
  }
  bool Ok() const { return m_Mode != kStreamToFiles || m_Streaming; }

 private:
  const RecorderMode m_Mode;
  std::filesystem::path m_Folder;
  bool m_Streaming = false;
};

// The packets of one iteration of a throughput benchmark: their body size,
// the benchmark's argument, and how many.
struct Workload {
  explicit Workload(const benchmark::State& state)
      : bodySize(static_cast<size_t>(state.range(0))), count(PacketsPerIteration(bodySize)) {}

  void SetRates(benchmark::State& state) const {
    const auto packets = static_cast<int64_t>(state.iterations()) * count;
    state.SetItemsProcessed(packets);
    state.SetBytesProcessed(packets * static_cast<int64_t>(sim::kFrameHeadBytes + sim::kPacketHeadBytes + bodySize));
  }

  const size_t bodySize;
  const uint32_t count;
};

void HostToServerLink(benchmark::State& state) {
  const Workload work(state);
  sim::GameServerSimulator simulator({.echo = false});
  simulator.Start();
  RunningLink link(simulator);
  IMapServerNetProxy& proxy = *(*link).GetNetProxy();
  const std::string body = Body(work.bodySize);
  for (auto _ : state) {
    const uint64_t target = simulator.PacketsReceived() + work.count;
    for (uint32_t i = 0; i < work.count; ++i) {
      while ((*link).GetSendQueueCount() >= kQueueLimit) std::this_thread::yield();
      proxy.SendPack(0, 0, static_cast<int32_t>(i), 0, 1, body.data(), static_cast<int32_t>(work.bodySize));
    }
    if (!simulator.WaitForPackets(target, kBound)) state.SkipWithError("packets did not arrive");
  }
  work.SetRates(state);
}

void BM_HostToServer_Link(benchmark::State& state) { HostToServerLink(state); }

void BM_HostToServer_Recorded(benchmark::State& state) {
  LinkRecording recording(static_cast<RecorderMode>(state.range(1)));
  if (!recording.Ok()) state.SkipWithError("capture stream did not start");
  HostToServerLink(state);
}

void BM_HostToServer_Raw(benchmark::State& state) {
  const Workload work(state);
  sim::GameServerSimulator simulator({.echo = false});
  simulator.Start();
  platform::UniqueSocket socket = ConnectRaw(simulator.Port());
  const std::string frames = Frames(work.count, work.bodySize);
  for (auto _ : state) {
    const uint64_t target = simulator.PacketsReceived() + work.count;
    if (!SendAllRaw(socket.Get(), frames, kRawWrite) || !simulator.WaitForPackets(target, kBound)) {
      state.SkipWithError("raw send failed");
    }
  }
  work.SetRates(state);
}

// The simulator sends the packets of an iteration; the host takes them with
// RecvPacket and calls whenEmpty() each time it finds none.
template <typename WhenEmpty>
void ServerToHostLink(benchmark::State& state, WhenEmpty whenEmpty) {
  const Workload work(state);
  sim::GameServerSimulator simulator({.echo = false});
  simulator.Start();
  RunningLink link(simulator);
  IMapServerNetProxy& proxy = *(*link).GetNetProxy();
  const std::string frames = Frames(work.count, work.bodySize);
  for (auto _ : state) {
    std::thread server([&] { simulator.SendRaw(frames); });
    for (uint32_t received = 0; received < work.count;) {
      if (MMORPG::MMORPGPacket* packet = proxy.RecvPacket()) {
        proxy.FreePacket(packet);
        ++received;
      } else {
        whenEmpty();
      }
    }
    server.join();
  }
  work.SetRates(state);
}

// As a map server's loop would: nothing arrived, so pause instead of
// spinning, and leave the core to the link's receive thread.
void PauseAMillisecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void BM_ServerToHost_Link(benchmark::State& state) { ServerToHostLink(state, PauseAMillisecond); }

// As a map server's loop that never sleeps: RecvPacket again at once.
void BM_ServerToHost_LinkSpin(benchmark::State& state) {
  ServerToHostLink(state, [] {});
}

void BM_ServerToHost_Recorded(benchmark::State& state) {
  LinkRecording recording(static_cast<RecorderMode>(state.range(1)));
  if (!recording.Ok()) state.SkipWithError("capture stream did not start");
  ServerToHostLink(state, PauseAMillisecond);
}

void BM_ServerToHost_Raw(benchmark::State& state) {
  const Workload work(state);
  sim::GameServerSimulator simulator({.echo = false});
  simulator.Start();
  platform::UniqueSocket socket = ConnectRaw(simulator.Port());
  simulator.WaitForConnections(1, kBound);
  const std::string frames = Frames(work.count, work.bodySize);
  for (auto _ : state) {
    std::thread server([&] { simulator.SendRaw(frames); });
    if (!ReceiveFramesRaw(socket.Get(), work.count)) state.SkipWithError("raw receive failed");
    server.join();
  }
  work.SetRates(state);
}

// A packet's payload (header and body) as one ZeroMQ message, one side
// pushing and the other pulling; the benchmark's own thread is the sending
// side for HostToServer and the receiving side for ServerToHost, as with
// the link.
void ZmqPushPull(benchmark::State& state, bool measuredThreadSends) {
  const Workload work(state);
  bench::ZmqPeers peers(ZMQ_PULL, ZMQ_PUSH);
  if (!peers.Ok()) {
    state.SkipWithError("ZeroMQ set-up failed");
    return;
  }
  const std::string payload(sim::kPacketHeadBytes + work.bodySize, 'b');
  const auto push = [&] {
    for (uint32_t i = 0; i < work.count; ++i) {
      if (!bench::ZmqSend(peers.Connected(), payload.data(), payload.size())) return false;
    }
    return true;
  };
  const auto pull = [&] {
    std::string buffer(payload.size(), '\0');
    for (uint32_t i = 0; i < work.count; ++i) {
      if (bench::ZmqReceive(peers.Bound(), buffer.data(), buffer.size()) < 0) return false;
    }
    return true;
  };
  for (auto _ : state) {
    bool otherOk = false;
    std::thread other([&] { otherOk = measuredThreadSends ? pull() : push(); });
    const bool ok = measuredThreadSends ? push() : pull();
    other.join();
    if (!ok || !otherOk) state.SkipWithError("ZeroMQ transfer failed");
  }
  work.SetRates(state);
}

void BM_HostToServer_Zmq(benchmark::State& state) { ZmqPushPull(state, true); }
void BM_ServerToHost_Zmq(benchmark::State& state) { ZmqPushPull(state, false); }

// Median and 99th percentile of round trips, in microseconds.
void ReportTrips(benchmark::State& state, std::vector<double>& trips) {
  std::sort(trips.begin(), trips.end());
  state.counters["median_us"] = trips[trips.size() / 2];
  state.counters["p99_us"] = trips[trips.size() * 99 / 100];
}

constexpr int kTrips = 3000;
// Longer than any round trip can take.
constexpr auto kTripBound = std::chrono::milliseconds(10'000);

// Round trips through the link; awaitEcho(proxy) returns once the echo
// waits, or false when it will not come.
template <typename AwaitEcho>
void LinkRoundTrips(benchmark::State& state, IMapServerNetProxy& proxy, AwaitEcho awaitEcho) {
  const std::string body = Body(kTripBody);
  std::vector<double> trips;
  for (auto _ : state) {
    for (int i = 0; i < kTrips; ++i) {
      const auto start = Clock::now();
      proxy.SendPack(0, 0, i, 0, 1, body.data(), static_cast<int32_t>(body.size()));
      MMORPG::MMORPGPacket* echo = nullptr;
      while ((echo = proxy.RecvPacket()) == nullptr) {
        if (!awaitEcho(proxy)) {
          state.SkipWithError("the echo did not come");
          return;
        }
      }
      proxy.FreePacket(echo);
      trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  ReportTrips(state, trips);
}

// A host that spins on RecvPacket.
void BM_RoundTrip_Link(benchmark::State& state) {
  sim::GameServerSimulator simulator;
  simulator.Start();
  RunningLink link(simulator);
  LinkRoundTrips(state, *(*link).GetNetProxy(), [](IMapServerNetProxy&) { return true; });
}

// A host that sleeps in WaitForPackets until the echo is there.
void BM_RoundTrip_LinkWait(benchmark::State& state) {
  sim::GameServerSimulator simulator;
  simulator.Start();
  RunningLink link(simulator);
  LinkRoundTrips(state, *(*link).GetNetProxy(), [](IMapServerNetProxy& proxy) {
    return proxy.WaitForPackets(static_cast<int32_t>(kTripBound.count())) > 0;
  });
}

// A host whose own event loop sleeps in epoll, with the link's receive
// descriptor in its set.
void BM_RoundTrip_LinkEpoll(benchmark::State& state) {
  sim::GameServerSimulator simulator;
  simulator.Start();
  RunningLink link(simulator);
  IMapServerNetProxy& proxy = *(*link).GetNetProxy();
  platform::EpollSet epoll;
  if (!epoll.Add(proxy.GetReceiveEventHandle(), platform::EpollSet::Trigger::Level)) {
    state.SkipWithError("epoll set-up failed");
    return;
  }
  LinkRoundTrips(state, proxy,
                 [&](IMapServerNetProxy&) { return !epoll.Wait(static_cast<int32_t>(kTripBound.count())).empty(); });
}

void BM_RoundTrip_Raw(benchmark::State& state) {
  sim::GameServerSimulator simulator;
  simulator.Start();
  platform::UniqueSocket socket = ConnectRaw(simulator.Port());
  const std::string frame = Frames(1, kTripBody);
  std::vector<double> trips;
  for (auto _ : state) {
    for (int i = 0; i < kTrips; ++i) {
      const auto start = Clock::now();
      SendAllRaw(socket.Get(), frame, kRawWrite);
      ReceiveFramesRaw(socket.Get(), 1);
      trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  ReportTrips(state, trips);
}

void BM_RoundTrip_Zmq(benchmark::State& state) {
  bench::ZmqPeers peers(ZMQ_REP, ZMQ_REQ);
  if (!peers.Ok()) {
    state.SkipWithError("ZeroMQ set-up failed");
    return;
  }
  // Echoes every request until the context is shut down.
  std::thread echo([&] {
    std::string buffer(sim::kPacketHeadBytes + kTripBody, '\0');
    for (;;) {
      const int length = bench::ZmqReceive(peers.Bound(), buffer.data(), buffer.size());
      if (length < 0 || !bench::ZmqSend(peers.Bound(), buffer.data(), static_cast<size_t>(length))) return;
    }
  });
  const std::string payload(sim::kPacketHeadBytes + kTripBody, 'b');
  std::string reply(payload.size(), '\0');
  std::vector<double> trips;
  for (auto _ : state) {
    for (int i = 0; i < kTrips; ++i) {
      const auto start = Clock::now();
      if (!bench::ZmqSend(peers.Connected(), payload.data(), payload.size()) ||
          bench::ZmqReceive(peers.Connected(), reply.data(), reply.size()) < 0) {
        state.SkipWithError("ZeroMQ round trip failed");
        break;
      }
      trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  peers.Shutdown();
  echo.join();
  if (!trips.empty()) ReportTrips(state, trips);
}

// CPU the whole process spends while a connected link has nothing to do,
// in percent of one core (getrusage over a few seconds).
void BM_IdleCpu_Link(benchmark::State& state) {
  sim::GameServerSimulator simulator({.echo = false});
  simulator.Start();
  RunningLink link(simulator);
  constexpr auto kIdleSpan = std::chrono::seconds(5);
  double percent = 0;
  for (auto _ : state) {
    platform::CpuTimes before;
    platform::CpuTimes after;
    platform::SystemCpuTimes().ReadProcessTimes(before);
    const auto start = Clock::now();
    std::this_thread::sleep_for(kIdleSpan);
    platform::SystemCpuTimes().ReadProcessTimes(after);
    const double cpu100ns = static_cast<double>((after.Kernel + after.User) - (before.Kernel + before.User));
    const double wall100ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / 100.0;
    percent = 100.0 * cpu100ns / wall100ns;
  }
  state.counters["cpu_percent"] = percent;
}

BENCHMARK(BM_HostToServer_Link)->Arg(32)->Arg(256)->Arg(4096)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_HostToServer_Zmq)->Arg(32)->Arg(256)->Arg(4096)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_HostToServer_Raw)->Arg(32)->Arg(256)->Arg(4096)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ServerToHost_Link)->Arg(32)->Arg(256)->Arg(4096)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ServerToHost_LinkSpin)->Arg(32)->Arg(256)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_HostToServer_Recorded)
    ->ArgsProduct({{32, 256, 4096}, {kKeepRecords, kStreamToFiles}})
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_ServerToHost_Recorded)
    ->ArgsProduct({{32, 256, 4096}, {kKeepRecords, kStreamToFiles}})
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_ServerToHost_Zmq)->Arg(32)->Arg(256)->Arg(4096)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ServerToHost_Raw)->Arg(32)->Arg(256)->Arg(4096)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_RoundTrip_Link)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RoundTrip_LinkWait)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RoundTrip_LinkEpoll)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RoundTrip_Zmq)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RoundTrip_Raw)->Iterations(1)->UseRealTime();
BENCHMARK(BM_IdleCpu_Link)->Iterations(1)->UseRealTime();

// Keeps every run's packet rate so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions, the median of each benchmark's runs (it comes
      // after them and takes their place); the other aggregates are left out.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      for (const char* counter : {"items_per_second", "median_us", "p99_us", "cpu_percent"}) {
        const auto value = run.counters.find(counter);
        if (value != run.counters.end()) m_Figures[run.run_name.str() + "#" + counter] = value->second;
      }
    }
  }

  void PrintRatios() const {
    std::printf("\npackets per second, link / ZeroMQ PUSH-PULL and link / raw socket:\n");
    for (const char* direction : {"HostToServer", "ServerToHost"}) {
      for (int size : {32, 256, 4096}) {
        const std::string run = std::string("/").append(std::to_string(size)).append("/min_time:1.000/real_time");
        const auto rate = [&](const char* peer) {
          return Figure(std::string("BM_").append(direction).append(peer).append(run), "items_per_second");
        };
        const double link = rate("_Link");
        const double zmq = rate("_Zmq");
        const double raw = rate("_Raw");
        if (link <= 0 || zmq <= 0 || raw <= 0) continue;
        std::printf("  %-13s %5d-byte bodies: link %10.0f/s  zmq %10.0f/s  raw %10.0f/s  link/zmq %.3f  link/raw %.3f\n",
                    direction, size, link, zmq, raw, link / zmq, link / raw);
      }
    }
    std::printf("\npackets per second to a host that spins on RecvPacket, link / ZeroMQ PUSH-PULL:\n");
    for (int size : {32, 256}) {
      const std::string run = std::string("/").append(std::to_string(size)).append("/min_time:1.000/real_time");
      const double link = Figure("BM_ServerToHost_LinkSpin" + run, "items_per_second");
      const double zmq = Figure("BM_ServerToHost_Zmq" + run, "items_per_second");
      if (link <= 0 || zmq <= 0) continue;
      std::printf("  ServerToHost  %5d-byte bodies: link %10.0f/s  zmq %10.0f/s  link/zmq %.3f\n", size, link, zmq,
                  link / zmq);
    }
    std::printf("\nrecording cost, share of the link's packets per second lost to recorder 3:\n");
    for (const char* direction : {"HostToServer", "ServerToHost"}) {
      for (int size : {32, 256, 4096}) {
        const std::string tail = "/min_time:1.000/real_time";
        const double off = Figure(std::string("BM_").append(direction).append("_Link/").append(std::to_string(size)).append(tail),
                                  "items_per_second");
        const auto recorded = [&](RecorderMode mode) {
          return Figure(std::string("BM_").append(direction).append("_Recorded/").append(std::to_string(size))
                            .append("/").append(std::to_string(mode)).append(tail),
                        "items_per_second");
        };
        const double kept = recorded(kKeepRecords);
        const double streamed = recorded(kStreamToFiles);
        if (off <= 0 || (kept <= 0 && streamed <= 0)) continue;
        std::printf("  %-13s %5d-byte bodies: off %10.0f/s  records kept %10.0f/s (%5.1f%%)  streamed %10.0f/s (%5.1f%%)\n",
                    direction, size, off, kept, 100.0 * (1.0 - kept / off), streamed, 100.0 * (1.0 - streamed / off));
      }
    }
    std::printf("\nround trip of one %zu-byte packet, p50 / p99 in microseconds:\n", kTripBody);
    for (const char* peer : {"Link", "LinkWait", "LinkEpoll", "Zmq", "Raw"}) {
      const std::string run = std::string("BM_RoundTrip_").append(peer).append("/iterations:1/real_time");
      std::printf("  %-9s %9.1f / %9.1f\n", peer, Figure(run, "median_us"), Figure(run, "p99_us"));
    }
    std::printf("\nCPU of an idle connected link: %.2f%% of a core\n",
                Figure("BM_IdleCpu_Link/iterations:1/real_time", "cpu_percent"));
  }

 private:
  double Figure(const std::string& run, const char* counter) const {
    const auto found = m_Figures.find(run + "#" + counter);
    return found == m_Figures.end() ? 0.0 : found->second;
  }

  std::map<std::string, double> m_Figures;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
