// The packet's send path and the pool, each beside a baseline.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "maplink/MMORPGPacket.h"
#include "packet/MMORPGPacketPool.h"

namespace {

using MMORPG::MMORPGPacket;

void FillPacket(MMORPGPacket& packet, size_t bodySize) {
  const std::string body(bodySize, 'b');
  packet.SetSessionID(1);
  packet.SetPackType(2);
  packet.SetDestServerType(stGameServer);
  packet.SetSrcServerType(stMapServer);
  packet.ReadData(body.data(), static_cast<int32_t>(body.size()));
}

void BM_GetSendData(benchmark::State& state) {
  MMORPG::MMORPGPacket_Stack packet;
  FillPacket(packet, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string frame = packet.GetSendData();
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) + 15));
}

// Baseline: one string holding a frame head, the header and a copy of the body.
void BM_CopyIntoFrameString(benchmark::State& state) {
  MMORPG::MMORPGPacket_Stack packet;
  FillPacket(packet, static_cast<size_t>(state.range(0)));
  const std::string head(15, 'h');
  for (auto _ : state) {
    std::string frame;
    frame.reserve(head.size() + packet.m_Data.size());
    frame.append(head).append(packet.m_Data);
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) + 15));
}

void BM_PoolTakeAndGiveBack(benchmark::State& state) {
  MMORPG::GetPacketPool();
  for (auto _ : state) {
    MMORPGPacket* packet = MMORPGPacket::Alloc();
    benchmark::DoNotOptimize(packet);
    MMORPGPacket::Free(packet);
  }
}

// Baseline: making and destroying a packet object each time.
void BM_NewAndDeletePacket(benchmark::State& state) {
  for (auto _ : state) {
    auto* packet = new MMORPGPacket();
    benchmark::DoNotOptimize(packet);
    delete packet;
  }
}

// The same with a 256-byte body read in: a pooled packet keeps its body's
// memory between uses, a new one allocates it again.
const std::string kBody(256, 'b');

void BM_PoolTakeFillAndGiveBack(benchmark::State& state) {
  MMORPG::GetPacketPool();
  for (auto _ : state) {
    MMORPGPacket* packet = MMORPGPacket::Alloc();
    packet->ReadData(kBody.data(), static_cast<int32_t>(kBody.size()));
    benchmark::DoNotOptimize(packet);
    MMORPGPacket::Free(packet);
  }
}

void BM_NewFillAndDeletePacket(benchmark::State& state) {
  for (auto _ : state) {
    auto* packet = new MMORPGPacket();
    packet->ReadData(kBody.data(), static_cast<int32_t>(kBody.size()));
    benchmark::DoNotOptimize(packet);
    delete packet;
  }
}

// One thread takes packets and another gives them back one by one, as the
// host's SendPack and the send thread, or the receive thread and the host's
// FreePacket: each packet crosses cores. Packets travel in blocks of
// kHandOffBlock; at most kBlocksInFlight blocks wait, so the pool keeps its size.
class GiveBackThread {
 public:
  static constexpr size_t kHandOffBlock = 64;
  static constexpr size_t kBlocksInFlight = 8;

  GiveBackThread() : m_Thread([this] { Run(); }) {}
  ~GiveBackThread() {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Stop = true;
    }
    m_Changed.notify_all();
    m_Thread.join();
  }
  GiveBackThread(const GiveBackThread&) = delete;
  GiveBackThread& operator=(const GiveBackThread&) = delete;

  void HandOver(std::vector<MMORPGPacket*>&& block) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [this] { return m_Blocks.size() < kBlocksInFlight; });
    m_Blocks.push_back(std::move(block));
    m_Changed.notify_all();
  }
  // Waits until every block handed over has been given back.
  void Drain() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [this] { return m_Blocks.empty() && !m_Busy; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
      m_Changed.wait(lock, [this] { return m_Stop || !m_Blocks.empty(); });
      if (m_Blocks.empty()) return;
      std::vector<MMORPGPacket*> block = std::move(m_Blocks.front());
      m_Blocks.pop_front();
      m_Busy = true;
      m_Changed.notify_all();
      lock.unlock();
      for (MMORPGPacket* packet : block) MMORPGPacket::Free(packet);
      lock.lock();
      m_Busy = false;
      m_Changed.notify_all();
    }
  }

  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::deque<std::vector<MMORPGPacket*>> m_Blocks;
  bool m_Busy = false;
  bool m_Stop = false;
  std::thread m_Thread;
};

void BM_PoolTakeHereGiveBackThere(benchmark::State& state) {
  MMORPG::GetPacketPool();
  GiveBackThread giveBack;
  std::vector<MMORPGPacket*> block;
  for (auto _ : state) {
    block.reserve(GiveBackThread::kHandOffBlock);
    for (size_t i = 0; i < GiveBackThread::kHandOffBlock; ++i) block.push_back(MMORPGPacket::Alloc());
    giveBack.HandOver(std::move(block));
    block.clear();
  }
  giveBack.Drain();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(GiveBackThread::kHandOffBlock));
}

// Baseline: the same hand-off of blocks with packets made and deleted.
void BM_NewHereDeleteThere(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<MMORPGPacket*>> blocks;
  bool stop = false;
  std::thread deleter([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stop || !blocks.empty(); });
      if (blocks.empty()) return;
      std::vector<MMORPGPacket*> block = std::move(blocks.front());
      blocks.pop_front();
      changed.notify_all();
      lock.unlock();
      for (MMORPGPacket* packet : block) delete packet;
      lock.lock();
    }
  });
  for (auto _ : state) {
    std::vector<MMORPGPacket*> block;
    block.reserve(GiveBackThread::kHandOffBlock);
    for (size_t i = 0; i < GiveBackThread::kHandOffBlock; ++i) block.push_back(new MMORPGPacket());
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return blocks.size() < GiveBackThread::kBlocksInFlight; });
    blocks.push_back(std::move(block));
    changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  changed.notify_all();
  deleter.join();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(GiveBackThread::kHandOffBlock));
}

BENCHMARK(BM_GetSendData)->Arg(32)->Arg(256)->Arg(4096);
BENCHMARK(BM_CopyIntoFrameString)->Arg(32)->Arg(256)->Arg(4096);
BENCHMARK(BM_PoolTakeAndGiveBack)->ThreadRange(1, 2);
BENCHMARK(BM_NewAndDeletePacket)->ThreadRange(1, 2);
BENCHMARK(BM_PoolTakeFillAndGiveBack);
BENCHMARK(BM_NewFillAndDeletePacket);
BENCHMARK(BM_PoolTakeHereGiveBackThere)->UseRealTime();
BENCHMARK(BM_NewHereDeleteThere)->UseRealTime();

}  // namespace
