/*
 * Turns the link's state into Prometheus text. ReadLink gathers every link figure into one
 * LinkFigures value. The Write functions turn it into metric families in a fixed order, and the
 * pool's and managed threads' families are read from module-wide objects instead. Each Family call
 * opens a family, and the Integer or Ratio calls after it add its samples, so a sample belongs to
 * the family written just before it.
 */
#include "link/LinkMetrics.h"

#include <maplink/IMapServerNetProxy.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/GameServerProcess.h"
#include "link/MapServerNetLogic.h"
#include "packet/MMORPGPacketPool.h"
#include "support/PrometheusText.h"
#include "threads/ThreadManager.h"

namespace maplink {

namespace {

using Type = PrometheusText::Type;

// Thread CPU figures come as whole percents; dividing by this gives the ratio the format expects,
// so 37 becomes 0.37.
constexpr double kPercent = 100.0;

// One queue's depth and bounds.
struct QueueFigures {
  int64_t packets = 0;
  int64_t bytes = 0;
  // With no link, LinkFigures{} keeps these defaults, so the limit families report QueueLimit's
  // default bounds rather than 0.
  int64_t limitPackets = QueueLimit::kDefaultMaxPackets;
  int64_t limitBytes = QueueLimit::kDefaultMaxBytes;
};

// Everything read from the link, zeros without one.
struct LinkFigures {
  bool connected = false;
  bool threadsRunning = false;
  int32_t sendRate = 0;
  int32_t recvRate = 0;
  uint64_t sentBytes = 0;
  uint64_t receivedBytes = 0;
  QueueFigures sendQueue;
  QueueFigures recvQueue;
  RefusedInput refused{};
  MapServerNetLogic::SendRefusals sendRefusals{};
  GameServerProcess::ConnectCounts connects{};
};

// The packet count comes from the queue itself; the body bytes and both bounds come from the
// queue's limit.
QueueFigures ReadQueue(int32_t packets, const QueueLimit& limit) {
  return {packets, limit.Bytes(), limit.MaxPackets(), limit.MaxBytes()};
}

// Each figure is read by its own call, one after another, so figures in one scrape need not all
// agree to the same instant. GetNetProxy is dereferenced without a check.
LinkFigures ReadLink(GameServerProcess& link) {
  IMapServerNetProxy& proxy = *link.GetNetProxy();
  const MapServerNetLogic& queues = link.Queues();
  LinkFigures figures;
  figures.connected = link.IsConnected();
  figures.threadsRunning = link.AreThreadsRunning();
  figures.sendRate = proxy.GetSendRate();
  figures.recvRate = proxy.GetRecvRate();
  figures.sentBytes = link.GetSendBytes();
  figures.receivedBytes = link.GetRecvBytes();
  figures.sendQueue = ReadQueue(link.GetSendQueueCount(), queues.SendLimit());
  figures.recvQueue = ReadQueue(link.GetRecvQueueCount(), queues.RecvLimit());
  link.GetRefusedInput(&figures.refused);
  figures.sendRefusals = queues.GetSendRefusals();
  figures.connects = link.GetConnectCounts();
  return figures;
}

// A count that cannot be below 0 as the format's unsigned integer.
uint64_t Count(int64_t value) { return value > 0 ? static_cast<uint64_t>(value) : 0; }

// Connected and threads-running become 1 or 0; the three connect counters pass through as they
// are.
void WriteConnection(PrometheusText& text, const LinkFigures& link) {
  text.Family("maplink_connected", Type::Gauge,
              "1 while the link holds a connection to the game server, else 0.");
  text.Integer(link.connected ? 1 : 0);
  text.Family("maplink_worker_threads_running", Type::Gauge,
              "1 while both of the link's worker threads run, else 0.");
  text.Integer(link.threadsRunning ? 1 : 0);
  text.Family("maplink_connects_total", Type::Counter, "Connections made by Connect.");
  text.Integer(link.connects.connects);
  text.Family("maplink_reconnects_total", Type::Counter, "Connections made by Reconnect.");
  text.Integer(link.connects.reconnects);
  text.Family("maplink_connect_failures_total", Type::Counter, "Connects and reconnects that failed.");
  text.Integer(link.connects.failures);
}

// The rates are signed and go through Count, so a negative rate is written as 0; the byte totals
// are already unsigned.
void WriteTraffic(PrometheusText& text, const LinkFigures& link) {
  text.Family("maplink_sent_packets_per_second", Type::Gauge,
              "Packets the host sent with SendPack in the last whole second.");
  text.Integer(Count(link.sendRate));
  text.Family("maplink_received_packets_per_second", Type::Gauge,
              "Packets the host took with RecvPacket in the last whole second.");
  text.Integer(Count(link.recvRate));
  text.Family("maplink_sent_bytes_total", Type::Counter, "Whole frame bytes handed to the connection.");
  text.Integer(link.sentBytes);
  text.Family("maplink_received_bytes_total", Type::Counter,
              "Frame payload bytes received (packet headers and bodies).");
  text.Integer(link.receivedBytes);
}

void WriteQueues(PrometheusText& text, const LinkFigures& link) {
  struct QueueFamily {
    const char* name;
    const char* help;
    int64_t QueueFigures::*figure;
  };
  // Each entry names a family and a pointer to the QueueFigures member it reports. The loop below
  // then writes every family with one send and one receive sample, and Count clamps any negative
  // figure to 0.
  constexpr QueueFamily kQueueFamilies[] = {
      {"maplink_queue_packets", "Packets waiting in the queue.", &QueueFigures::packets},
      {"maplink_queue_bytes", "Body bytes of the packets waiting in the queue.", &QueueFigures::bytes},
      {"maplink_queue_limit_packets", "The queue's bound in packets.", &QueueFigures::limitPackets},
      {"maplink_queue_limit_bytes", "The queue's bound in body bytes.", &QueueFigures::limitBytes},
  };
  for (const QueueFamily& family : kQueueFamilies) {
    text.Family(family.name, Type::Gauge, family.help);
    text.Integer(Count(link.sendQueue.*family.figure), {{"queue", "send"}});
    text.Integer(Count(link.recvQueue.*family.figure), {{"queue", "receive"}});
  }
  // One family with three samples told apart by the "cause" label.
  text.Family("maplink_send_refused_total", Type::Counter,
              "Packets SendPack and SendData refused, per cause.");
  text.Integer(link.sendRefusals.queueFull, {{"cause", "queue_full"}});
  text.Integer(link.sendRefusals.sendThreadEnded, {{"cause", "send_thread_ended"}});
  text.Integer(link.sendRefusals.frameTooLong, {{"cause", "frame_too_long"}});
}

void WriteRefusedInput(PrometheusText& text, const LinkFigures& link) {
  // Each RefusedInput counter becomes one sample of this family, labelled by cause.
  text.Family("maplink_refused_input_total", Type::Counter, "Received input the link refused, per cause.");
  text.Integer(link.refused.BadMarker, {{"cause", "bad_marker"}});
  text.Integer(link.refused.OverLongLength, {{"cause", "over_long_length"}});
  text.Integer(link.refused.ShortPayload, {{"cause", "short_payload"}});
  text.Integer(link.refused.StaleFrames, {{"cause", "stale_frame"}});
  text.Family("maplink_refused_input_bytes_total", Type::Counter,
              "Received bytes dropped with refused input.");
  text.Integer(link.refused.DroppedBytes);
}

// Without a pool, every family still appears, with 0, so a scraper sees the same family names
// either way.
void WritePool(PrometheusText& text) {
  MMORPG::MMORPGPacketPool* pool = MMORPG::ExistingPacketPool();
  text.Family("maplink_pool_packets", Type::Gauge, "Packets the packet pool owns, free or out.");
  text.Integer(Count(pool != nullptr ? pool->Count() : 0));
  text.Family("maplink_pool_free_packets", Type::Gauge, "Packets of the pool that are free.");
  text.Integer(Count(pool != nullptr ? pool->EmptyCount() : 0));
  text.Family("maplink_pool_packets_out", Type::Gauge, "Packets of the pool out now.");
  text.Integer(Count(pool != nullptr ? MMORPG::GetCount() : 0));
  text.Family("maplink_pool_packets_out_peak", Type::Gauge,
              "The most packets of the pool that were out at once.");
  text.Integer(Count(pool != nullptr ? MMORPG::GetMaxCount() : 0));
}

// One managed thread's figures, read while the manager holds its list.
struct ThreadFigures {
  bool running = false;
  std::string name;
  int32_t cpu = 0;
  int32_t kernelCpu = 0;
};

// All threads are read first, so both CPU families below come from the same snapshot. A slot whose
// thread is null gets a default ThreadFigures that is not running, and writeEach skips it.
void WriteThreads(PrometheusText& text) {
  const ThreadManager& manager = GetThreadManager();
  const int32_t count = manager.GetThreadCount();
  std::vector<ThreadFigures> threads;
  for (int32_t index = 0; index < count; ++index) {
    threads.push_back(manager.ReadThread(index, [](const SingleThread* thread) {
      if (thread == nullptr) return ThreadFigures{};
      return ThreadFigures{true, thread->GetName(), thread->GetCpuUsage(), thread->GetKernelCpuUsage()};
    }));
  }
  // The "index" label is the slot's position in the manager's list, so skipped slots leave gaps.
  // For example, if slot 1 is empty, the labels run 0, 2, 3.
  const auto writeEach = [&](int32_t ThreadFigures::*figure) {
    for (size_t index = 0; index < threads.size(); ++index) {
      if (!threads[index].running) continue;
      const std::string position = std::to_string(index);
      text.Ratio(threads[index].*figure / kPercent, {{"thread", threads[index].name}, {"index", position}});
    }
  };
  text.Family(
      "maplink_thread_cpu_ratio", Type::Gauge,
      "Share of the process's CPU time each running managed thread used over its last sampled second.");
  writeEach(&ThreadFigures::cpu);
  text.Family("maplink_thread_kernel_cpu_ratio", Type::Gauge,
              "Share of the process's CPU time each running managed thread spent in the kernel over its last "
              "sampled second.");
  writeEach(&ThreadFigures::kernelCpu);
}

}  // namespace

// A null link gives default figures, but the pool and thread families are still read. The families
// come out in the order of the calls below.
std::string LinkMetricsText(GameServerProcess* link) {
  const LinkFigures figures = link != nullptr ? ReadLink(*link) : LinkFigures{};
  PrometheusText text;
  WriteConnection(text, figures);
  WriteTraffic(text, figures);
  WriteQueues(text, figures);
  WriteRefusedInput(text, figures);
  WritePool(text);
  WriteThreads(text);
  return text.Text();
}

}  // namespace maplink
