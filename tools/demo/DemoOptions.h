#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace maplink::demo {

struct DemoOptions {
  std::string host;       // empty: start the simulator on loopback
  uint16_t port = 0;
  uint32_t seconds = 10;  // 0: until Ctrl-C
  uint32_t rate = 2000;   // packets per second the host sends
  uint32_t bodySize = 64;
  bool recorder = false;  // show the packet recorder window (needs a display)
  int recorderWidth = 0;  // 0: the window's own size
  int recorderHeight = 0;
  std::string recorderWatch;  // empty: no watch filter
  bool threads = false;  // show the thread list view (needs a display)
  std::string capturePath;  // empty: no capture file
  std::string metricsPath;  // empty: no metrics file
  std::string captureRing;  // folder of a ring of capture files; empty: none
  std::string capturePipe;  // FIFO a live capture streams into; empty: none
};

extern const char* const kDemoUsage;

// The options of a command line, or nothing (with a message in "error") when
// it is not valid. "--help" gives options with help set.
struct ParsedOptions {
  std::optional<DemoOptions> options;
  bool help = false;
  std::string error;
};
ParsedOptions ParseDemoOptions(int argc, const char* const* argv);

}  // namespace maplink::demo
