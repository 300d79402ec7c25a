// The link's metrics, read through GetLinkMetrics and the Prometheus
// client's parser, while the link meets a send bound, refused input, a
// reconnect and a failed connect against the simulator.

#include <gtest/gtest.h>
#include <maplink/LinkMetrics.h>

#include <string>

#include "LinkFixture.h"
#include "common/LinkMetricsText.h"
#include "common/PortWithoutListener.h"
#include "common/PrometheusReader.h"
#include "threads/ThreadManager.h"

namespace maplink::test {
namespace {

class LinkMetricsTest : public LinkFixture {
 protected:
  // Waits until the metrics hold the sample line (name, labels and value as
  // written), then reads them with the parser.
  static ParsedMetrics ParsedOnceShowing(const std::string& sampleLine) {
    EXPECT_TRUE(WaitUntil(
        [&] { return WholeLinkMetrics().find("\n" + sampleLine + "\n") != std::string::npos; }, kBound))
        << sampleLine;
    ParsedMetrics parsed = ParsePrometheusText(WholeLinkMetrics());
    EXPECT_TRUE(parsed.Parsed()) << parsed.run.errors;
    return parsed;
  }
};

constexpr char kBody[] = "abc";
constexpr int kFrameLength = 6 + 9 + 3;  // head with a 4-byte length, packet header, body

TEST_F(LinkMetricsTest, EachChangeOfTheLinkShowsInTheMetrics) {
  IGameServerProcess* link = GetGameServerProcess();
  ASSERT_TRUE(link->Connect("127.0.0.1", m_Simulator.Port()));
  link->Start();
  // Queued while the threads are registered but not yet running: the third
  // meets the bound.
  ASSERT_TRUE(link->SetSendQueueLimit(2, 1 << 20));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Proxy().SendPack(0, 0, i, 0, 1, kBody, 3));
  EXPECT_FALSE(Proxy().SendPack(0, 0, 2, 0, 1, kBody, 3));

  ParsedMetrics metrics = ParsedOnceShowing("maplink_send_refused_total{cause=\"queue_full\"} 1");
  EXPECT_EQ(metrics.Value("maplink_queue_packets{queue=\"send\"}"), 2);
  EXPECT_EQ(metrics.Value("maplink_queue_bytes{queue=\"send\"}"), 6);
  EXPECT_EQ(metrics.Value("maplink_queue_limit_packets{queue=\"send\"}"), 2);
  EXPECT_EQ(metrics.Value("maplink_queue_limit_bytes{queue=\"send\"}"), 1 << 20);
  EXPECT_EQ(metrics.Value("maplink_connected"), 1);
  EXPECT_EQ(metrics.Value("maplink_connects_total"), 1);
  EXPECT_EQ(metrics.Value("maplink_worker_threads_running"), 0);
  EXPECT_EQ(metrics.Value("maplink_sent_bytes_total"), 0);
  EXPECT_EQ(metrics.Value("maplink_pool_packets_out"), 2) << "the two queued packets";

  // Running, the two leave and come back; the host has not taken them yet.
  GetThreadManager().StartAll();
  metrics = ParsedOnceShowing("maplink_queue_packets{queue=\"receive\"} 2");
  EXPECT_EQ(metrics.Value("maplink_received_bytes_total"), 2 * (kFrameLength - 6))
      << "payloads: no frame head";
  EXPECT_EQ(metrics.Value("maplink_sent_bytes_total"), 2 * kFrameLength);
  EXPECT_EQ(metrics.Value("maplink_queue_packets{queue=\"send\"}"), 0);
  EXPECT_EQ(metrics.Value("maplink_worker_threads_running"), 1);
  EXPECT_GE(metrics.Value("maplink_thread_cpu_ratio{index=\"0\",thread=\"SendToGameServer\"}"), 0);
  EXPECT_GE(metrics.Value("maplink_thread_kernel_cpu_ratio{index=\"1\",thread=\"RecvFromGameServer\"}"), 0);
  ASSERT_TRUE(FreeEchoes(2));

  // A frame head without the frame marker: the block is refused and counted.
  ASSERT_TRUE(m_Simulator.SendRaw(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)));
  metrics = ParsedOnceShowing("maplink_refused_input_total{cause=\"bad_marker\"} 1");
  EXPECT_EQ(metrics.Value("maplink_refused_input_bytes_total"), 8);
  EXPECT_EQ(metrics.Value("maplink_refused_input_total{cause=\"short_payload\"}"), 0);

  ASSERT_TRUE(link->Reconnect());
  ASSERT_TRUE(m_Simulator.WaitForConnections(2, kBound));
  metrics = ParsedOnceShowing("maplink_reconnects_total 1");
  EXPECT_EQ(metrics.Value("maplink_connects_total"), 1);
  EXPECT_EQ(metrics.Value("maplink_connected"), 1);

  link->Disconnect();
  EXPECT_FALSE(link->Connect("127.0.0.1", PortWithoutListener()));
  metrics = ParsedOnceShowing("maplink_connect_failures_total 1");
  EXPECT_EQ(metrics.Value("maplink_connected"), 0);
  EXPECT_EQ(metrics.Value("maplink_connects_total"), 1);
}

}  // namespace
}  // namespace maplink::test
