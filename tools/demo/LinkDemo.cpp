/*
 * Runs the link against a game server or a local simulator. Run sets up the optional views and
 * capture stream and connects, then starts a sender thread that paces packets by elapsed time and
 * a receiver thread that checks each echo against the body it expects. The main thread prints a
 * status line and writes metrics each second until the time runs out, Ctrl-C arrives or a view is
 * closed. It then stops sending, waits up to five seconds for echoes, stops receiving and frees
 * the link; the atomic counters shared by the three threads decide the exit code.
 */
#include "LinkDemo.h"

#include <maplink/maplink.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "DemoApplication.h"
#include "GameServerSimulator.h"
#include "MetricsFile.h"
#include "RecorderWindowHost.h"
#include "ThreadListReader.h"

namespace maplink::demo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kDemoPacketType = 1;
// How long the demo waits at the end for echoes still on their way.
constexpr auto kDrainBound = std::chrono::seconds(5);
// A failure within this span of a reconnect is taken as the old
// connection's: the thread runs again on the new one instead of reconnecting.
constexpr auto kReconnectSettle = std::chrono::milliseconds(500);
constexpr int32_t kRetryDelayMs = 1000;
constexpr auto kInterruptPoll = std::chrono::milliseconds(50);

// Byte i of the body is (sequence + 7*i) mod 256, so the receiver can rebuild it from the echoed
// session ID alone: sequence 2 with size 3 gives the bytes 2, 9, 16.
std::string BodyOf(uint32_t sequence, uint32_t size) {
  std::string body(size, '\0');
  for (uint32_t i = 0; i < size; ++i) body[i] = static_cast<char>((sequence + i * 7) & 0xFF);
  return body;
}

// The recorder the link records its traffic into.
constexpr int32_t kLinkRecorder = 3;

// A volatile sig_atomic_t is the type a signal handler may write; the main loop polls it.
volatile std::sig_atomic_t g_Interrupted = 0;
void OnInterrupt(int) { g_Interrupted = 1; }
bool InterruptRequested() { return g_Interrupted != 0; }

// The most memory the process has held, in MiB ("VmHWM" of
// /proc/self/status), or 0 when it cannot be read.
double PeakResidentMiB() {
  // Tokens are read up to the "VmHWM:" label, and the next one is taken as kB, so 204800 gives
  // 200.0 MiB; when the file cannot be opened, nothing is read and 0 comes back.
  std::ifstream status("/proc/self/status");
  std::string field;
  while (status >> field) {
    if (field == "VmHWM:") {
      double kilobytes = 0;
      status >> kilobytes;
      return kilobytes / 1024.0;
    }
  }
  return 0;
}

}  // namespace

LinkDemo::LinkDemo(DemoOptions options) : m_Options(std::move(options)) {
  if (!m_Options.metricsPath.empty()) m_Metrics = std::make_unique<MetricsFile>(m_Options.metricsPath);
}

LinkDemo::~LinkDemo() = default;

bool LinkDemo::StartSimulator() {
  m_Simulator = std::make_unique<sim::GameServerSimulator>();
  if (!m_Simulator->Start()) {
    std::fprintf(stderr, "maplink-demo: cannot start the game-server simulator on 127.0.0.1\n");
    return false;
  }
  std::printf("game-server simulator listening on 127.0.0.1:%u\n", m_Simulator->Port());
  return true;
}

int LinkDemo::Run() {
  // Installed first, so a Ctrl-C during setup leaves the flag set and the main loop ends at once.
  std::signal(SIGINT, &OnInterrupt);
  // The QApplication must exist before either view is made; Create fails only when a view is
  // wanted and there is no display.
  std::unique_ptr<DemoApplication> application = DemoApplication::Create(m_Options.recorder || m_Options.threads);
  if (!application) return 1;
  // The link records into recorder 3 once a host has added it; with the
  // window, the window's tab is that recorder.
  std::unique_ptr<RecorderWindowHost> window;
  if (m_Options.recorder) {
    window = std::make_unique<RecorderWindowHost>();
    if (!window->Open(kLinkRecorder)) return 1;
    if (m_Options.recorderWidth > 0) window->Resize(m_Options.recorderWidth, m_Options.recorderHeight);
    if (!m_Options.recorderWatch.empty()) window->HideRecordsHolding(m_Options.recorderWatch);
  } else {
    PackRecorder_AddRecorder("GameServer", kLinkRecorder, false);
    PackRecorder_SetEnableAll(true);
  }
  // Both branches above have added recorder 3 before its stream starts.
  if (!StartCaptureStream()) return 1;
  ThreadListReader threads;
  if (m_Options.threads) threads.Show();
  // Waiting goes through the Qt event loop, so the views keep answering while the main thread
  // waits.
  const auto pause = [&application](Clock::duration span) { application->RunEventsFor(span); };
  // The run ends once any view that was opened is closed; with no views this stays false.
  const auto windowClosed = [&] {
    return (window && !window->IsOpen()) || (m_Options.threads && !threads.IsOpen());
  };
  std::string host = m_Options.host;
  uint16_t port = m_Options.port;
  if (host.empty()) {
    if (!StartSimulator()) return 1;
    host = "127.0.0.1";
    port = m_Simulator->Port();
  }

  m_Link = GetGameServerProcess();
  m_Link->SetDisconnectHandler(&LinkDemo::OnDisconnect, this);
  // On failure the link is freed and any capture stream stopped, since no threads have been
  // started yet.
  if (!m_Link->Connect(host.c_str(), port)) {
    std::string reason = m_Link->GetLastErrorText();
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    std::fprintf(stderr, "maplink-demo: cannot connect to %s:%u: %s\n", host.c_str(), port, reason.c_str());
    FreeGameServerProcess();
    StopCaptureStream();
    return 1;
  }
  std::printf("linked to %s:%u; sending %u packets/s of %u bytes%s\n", host.c_str(), port, m_Options.rate,
              m_Options.bodySize, m_Options.seconds == 0 ? " until Ctrl-C" : "");
  std::fflush(stdout);

  m_Link->Start();
  GetThreadManagerInterface()->StartAll();
  IMapServerNetProxy& proxy = *m_Link->GetNetProxy();
  // Both threads hold proxy and this by reference; they are joined below before the link is freed.
  std::thread sender([&] { SendLoop(proxy); });
  std::thread receiver([&] { ReceiveLoop(proxy); });

  const auto start = Clock::now();
  uint32_t second = 0;
  // Status ticks are anchored to start, so second n is printed at start + n seconds with no drift
  // from print time; with --seconds 3, seconds 1, 2 and 3 are printed and the loop ends.
  while (!InterruptRequested() && !windowClosed() && (m_Options.seconds == 0 || second < m_Options.seconds)) {
    // Short naps, so Ctrl-C and a closed window are answered at once.
    const auto nextStatus = start + std::chrono::seconds(second + 1);
    while (Clock::now() < nextStatus && !InterruptRequested() && !windowClosed()) {
      pause(std::min<Clock::duration>(kInterruptPoll, nextStatus - Clock::now()));
    }
    if (InterruptRequested() || windowClosed()) break;
    PrintStatus(*m_Link, ++second, threads.Figures());
    WriteMetrics();
  }

  // Sending stops first, so m_Sent no longer grows while the drain compares counts.
  m_Sending.store(false);
  sender.join();
  const auto drainEnd = Clock::now() + kDrainBound;
  // Waits until every sent packet has come back, intact or not, or five seconds pass; echoes still
  // missing then count as lost in the summary.
  while (m_Echoed.load() + m_Mismatched.load() < m_Sent.load() && Clock::now() < drainEnd) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  m_Receiving.store(false);
  receiver.join();
  PrintStatus(*m_Link, second, threads.Figures());
  WriteMetrics();

  // The byte totals are read while the link still exists, for the summary printed after it is
  // freed.
  m_SendBytesAtEnd = m_Link->GetSendBytes();
  m_RecvBytesAtEnd = m_Link->GetRecvBytes();
  // FreeGameServerProcess alone closes the link: it shuts the connection
  // down without asking the handler. A Disconnect first would make the
  // receive thread fail on the closed connection and the handler reconnect
  // while the run ends.
  FreeGameServerProcess();
  if (m_Simulator) m_Simulator->Stop();
  m_Link = nullptr;
  StopCaptureStream();
  PrintSummary();
  const bool captured = SaveCapture();
  // Exit code 0 needs every sent packet echoed intact, the capture saved when one was asked for,
  // and no failed metrics write.
  return m_Echoed.load() == m_Sent.load() && m_Mismatched.load() == 0 && captured && !m_MetricsFailed ? 0 : 1;
}

void LinkDemo::WriteMetrics() {
  // Nothing happens without --metrics or after a good write; the first failure is reported, and
  // every failure keeps m_MetricsFailed set.
  if (!m_Metrics || m_Metrics->Write()) return;
  if (!m_MetricsFailed) {
    std::fprintf(stderr, "maplink-demo: cannot write the metrics to %s\n", m_Metrics->Path().c_str());
  }
  m_MetricsFailed = true;
}

bool LinkDemo::StartCaptureStream() {
  // A ring of 8 files of 16 MiB: the last minutes of a busy link.
  constexpr int32_t kRingFileMegabytes = 16;
  constexpr int32_t kRingFiles = 8;
  const bool toPipe = !m_Options.capturePipe.empty();
  // With neither option nothing is streamed and setup goes on; a pipe uses the FIFO path as given,
  // while a ring gets the file name prefix "maplink" inside DIR.
  if (!toPipe && m_Options.captureRing.empty()) return true;
  const std::string path = toPipe ? m_Options.capturePipe : m_Options.captureRing + "/maplink";
  if (PackRecorder_StartCaptureStream(kLinkRecorder, path.c_str(), kRingFileMegabytes, kRingFiles) != 0) {
    std::fprintf(stderr, "maplink-demo: cannot stream the capture to %s (see the log)\n", path.c_str());
    return false;
  }
  m_Streaming = true;
  if (toPipe) {
    std::printf("capture: streaming the link's packets to %s\n", path.c_str());
  } else {
    std::printf("capture: streaming the link's packets to %sNNNNN.pcapng (%d MiB each, the last %d kept)\n",
                path.c_str(), kRingFileMegabytes, kRingFiles);
  }
  std::fflush(stdout);
  return true;
}

void LinkDemo::StopCaptureStream() {
  if (m_Streaming) PackRecorder_StopCaptureStream(kLinkRecorder);
  m_Streaming = false;
}

bool LinkDemo::SaveCapture() {
  if (m_Options.capturePath.empty()) return true;
  const int32_t records = PackRecorder_SaveCapture(kLinkRecorder, m_Options.capturePath.c_str());
  if (records < 0) {
    std::fprintf(stderr, "maplink-demo: cannot save the capture to %s (see the log)\n",
                 m_Options.capturePath.c_str());
    return false;
  }
  std::printf("capture: %d records saved to %s\n", records, m_Options.capturePath.c_str());
  return true;
}

void LinkDemo::SendLoop(IMapServerNetProxy& proxy) {
  const auto start = Clock::now();
  uint64_t sequence = 0;
  // The due count is elapsed microseconds times rate over one million: at 2000/s, 1.5 s in gives
  // 3000, so packets owed after a late wake go out in a burst to catch up.
  while (m_Sending.load()) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    const uint64_t due = static_cast<uint64_t>(elapsed) * m_Options.rate / 1000000;
    // The sequence advances even when SendPack fails, so a refused packet is not retried and
    // m_Sent counts only the accepted ones.
    for (; sequence < due && m_Sending.load(); ++sequence) {
      const std::string body = BodyOf(static_cast<uint32_t>(sequence), m_Options.bodySize);
      // The sequence goes out as the session ID, which TakeEcho uses to rebuild the expected body.
      if (proxy.SendPack(stMapServer, stGameServer, static_cast<int32_t>(sequence), 0, kDemoPacketType,
                         body.data(), static_cast<int32_t>(body.size()))) {
        m_Sent.fetch_add(1);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void LinkDemo::ReceiveLoop(IMapServerNetProxy& proxy) {
  while (m_Receiving.load()) {
    // The thread naps 1 ms only when no packet was waiting, so a backlog is drained without
    // pauses.
    if (!TakeEcho(proxy)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool LinkDemo::TakeEcho(IMapServerNetProxy& proxy) {
  MMORPG::MMORPGPacket* packet = proxy.RecvPacket();
  if (packet == nullptr) return false;
  const tagPackHead* head = packet->GetHead();
  const uint32_t sequence = head->SessionID;
  // An echo is intact only when its direction is reversed, its type is the demo's, and its body
  // matches what BodyOf gives for its sequence at the set size.
  const bool intact = head->SrcServerType == stGameServer && head->DestServerType == stMapServer &&
                      head->packType == kDemoPacketType &&
                      std::string(packet->GetData(), static_cast<size_t>(packet->GetDataLen())) ==
                          BodyOf(sequence, m_Options.bodySize);
  (intact ? m_Echoed : m_Mismatched).fetch_add(1);
  proxy.FreePacket(packet);
  return true;
}

void LinkDemo::PrintStatus(IGameServerProcess& link, uint32_t second, const std::string& threadFigures) {
  IMapServerNetProxy& proxy = *link.GetNetProxy();
  std::printf("%4us  out %d/s in %d/s | bytes out %" PRIu64 " in %" PRIu64
              " | queues send %d recv %d | pool %d out, peak %d%s\n",
              second, proxy.GetSendRate(), proxy.GetRecvRate(), link.GetSendBytes(), link.GetRecvBytes(),
              link.GetSendQueueCount(), link.GetRecvQueueCount(), proxy.GetPacketCount(),
              proxy.GetPacketPeakCount(), threadFigures.c_str());
  std::fflush(stdout);
}

void LinkDemo::PrintSummary() {
  const uint64_t sent = m_Sent.load();
  const uint64_t echoed = m_Echoed.load();
  std::printf("summary: packets sent %" PRIu64 ", echoed %" PRIu64 ", lost %" PRIu64 ", damaged %" PRIu64
              "; bytes sent %" PRIu64 ", received %" PRIu64 "; reconnects %" PRIu64
              "; peak resident memory %.1f MiB\n",
              sent, echoed, sent - echoed - m_Mismatched.load(), m_Mismatched.load(), m_SendBytesAtEnd,
              m_RecvBytesAtEnd, m_Reconnects.load(), PeakResidentMiB());
}

// The link calls this with the LinkDemo that was passed to SetDisconnectHandler.
int32_t LinkDemo::OnDisconnect(void* demo) { return static_cast<LinkDemo*>(demo)->Reconnect(); }

int32_t LinkDemo::Reconnect() {
  std::lock_guard<std::mutex> lock(m_ReconnectMutex);
  // The mutex keeps failures that come together from reconnecting twice; a failure within 500 ms
  // of the last reconnect returns 0 without reconnecting.
  if (Clock::now() - m_LastReconnect < kReconnectSettle) return 0;
  // A failed reconnect returns the 1000 ms retry delay and leaves m_LastReconnect unchanged.
  if (!m_Link->Reconnect()) return kRetryDelayMs;
  m_LastReconnect = Clock::now();
  m_Reconnects.fetch_add(1);
  return 0;
}

}  // namespace maplink::demo
