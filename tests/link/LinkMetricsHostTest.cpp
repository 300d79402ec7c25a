// GetLinkMetrics as a host calls it: only libmaplink.so and <maplink/maplink.h>.

#include <gtest/gtest.h>
#include <maplink/maplink.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "common/LinkMetricsText.h"
#include "common/PrometheusReader.h"

namespace maplink::test {
namespace {

// Checks the snprintf contract: the answer is always the whole length, at most size - 1 characters
// are copied followed by a terminating zero, and 16 guard bytes of 0x7f show that nothing lands at
// or past size.
TEST(LinkMetricsHostTest, TheBufferIsFilledAsSnprintfFillsIt) {
  // Freeing the link first means both calls below measure the text of a process without a link.
  FreeGameServerProcess();
  const std::string whole = WholeLinkMetrics();
  const auto length = static_cast<int32_t>(whole.size());
  ASSERT_GT(length, 0);
  EXPECT_EQ(GetLinkMetrics(nullptr, 0), length) << "a null buffer with size 0 measures the text";

  constexpr char kUntouched = '\x7f';
  constexpr size_t kGuard = 16;
  for (const int32_t size : {0, 1, 2, length / 2, length - 1, length, length + 1, length + 100}) {
    std::vector<char> buffer(static_cast<size_t>(size) + kGuard, kUntouched);
    EXPECT_EQ(GetLinkMetrics(buffer.data(), size), length) << "size " << size;
    if (size > 0) {
      // For size 1, kept is 0 and only the terminator is written; for length + 100, kept is the
      // whole text and the zero lands at index length.
      const size_t kept = std::min<size_t>(static_cast<size_t>(size) - 1, whole.size());
      EXPECT_EQ(std::string(buffer.data(), kept), whole.substr(0, kept)) << "size " << size;
      EXPECT_EQ(buffer[kept], '\0') << "size " << size;
    }
    EXPECT_TRUE(std::all_of(buffer.begin() + size, buffer.end(), [&](char c) { return c == kUntouched; }))
        << "nothing is written at or past size " << size;
  }
}

// A negative size, or a null buffer with a positive size, answers -1, leaves the buffer as it was
// and logs one warning per call, three in all.
TEST(LinkMetricsHostTest, ANegativeSizeOrANullBufferWithASizeIsRefusedWithAWarning) {
  LogCapture log;
  char buffer[8] = "intact";
  EXPECT_EQ(GetLinkMetrics(buffer, -1), -1);
  EXPECT_EQ(GetLinkMetrics(nullptr, -5), -1);
  EXPECT_EQ(GetLinkMetrics(nullptr, 8), -1);
  EXPECT_STREQ(buffer, "intact");
  EXPECT_EQ(log.Count(LogLevel::Warn, "GetLinkMetrics refused a buffer of"), 3);
}

// With no link, each of the link's figures must read zero while the text still parses as
// Prometheus exposition.
TEST(LinkMetricsHostTest, WithoutALinkTheLinksFiguresReadZeroAndTheTextParses) {
  FreeGameServerProcess();
  const ParsedMetrics metrics = ParsePrometheusText(WholeLinkMetrics());
  ASSERT_TRUE(metrics.Parsed()) << metrics.run.errors;
  for (const char* zero :
       {"maplink_connected", "maplink_worker_threads_running", "maplink_sent_bytes_total",
        "maplink_received_bytes_total", "maplink_connects_total", "maplink_reconnects_total",
        "maplink_sent_packets_per_second", "maplink_refused_input_bytes_total",
        "maplink_queue_packets{queue=\"send\"}", "maplink_send_refused_total{cause=\"queue_full\"}",
        "maplink_refused_input_total{cause=\"bad_marker\"}"}) {
    EXPECT_EQ(metrics.Value(zero), 0) << zero;
  }
  // The limits read one million packets for the send queue and 256 MiB for the receive queue.
  EXPECT_EQ(metrics.Value("maplink_queue_limit_packets{queue=\"send\"}"), 1000000)
      << "the bounds a new link starts with";
  EXPECT_EQ(metrics.Value("maplink_queue_limit_bytes{queue=\"receive\"}"), 256.0 * 1024 * 1024);
}

}  // namespace
}  // namespace maplink::test
