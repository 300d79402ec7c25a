/*
 * Turns the demo's command line into DemoOptions: each argument is looked up first among the flags
 * that take no value, then among the options that read the next argument through their own reader.
 * The first unknown option, missing value or rejected value stops the parse with a message and no
 * options, and --help stops it with help set. After all arguments are read, one last check rejects
 * a ring and a pipe given together, and only then are the options handed back.
 */
#include "DemoOptions.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cstring>
#include <string_view>

namespace maplink::demo {

// Its defaults and upper limits for --seconds, --rate and --size match the readers in
// kValueOptions and the defaults in DemoOptions.
const char* const kDemoUsage =
    "usage: maplink-demo [--connect HOST:PORT] [--seconds N] [--rate N] [--size N] [--recorder]\n"
    "                    [--recorder-size WxH] [--recorder-watch HEX] [--threads] [--capture FILE]\n"
    "                    [--metrics FILE] [--capture-ring DIR] [--capture-pipe FIFO]\n"
    "\n"
    "Runs the map server's link to a game server: connects, starts the send and\n"
    "receive threads, sends packets at a steady rate, takes the echoes back and\n"
    "prints one status line a second, then stops cleanly and prints a summary.\n"
    "\n"
    "  --connect HOST:PORT  link to this game server (it must echo packets back);\n"
    "                       default: a game-server simulator started on 127.0.0.1\n"
    "  --seconds N          run N seconds (default 10); 0 runs until Ctrl-C\n"
    "  --rate N             packets sent per second (default 2000, at most 1000000)\n"
    "  --size N             body bytes of each packet (default 64, at most 65536)\n"
    "  --recorder           open the packet recorder window on the link's traffic\n"
    "                       (needs a display); closing it ends the demo\n"
    "  --recorder-size WxH  give the recorder window this size (with --recorder)\n"
    "  --recorder-watch HEX add this watch string in the recorder window and hide the\n"
    "                       records that hold it (with --recorder)\n"
    "  --threads            open the thread list view, refreshed once a second\n"
    "                       (needs a display); closing it ends the demo\n"
    "  --capture FILE       at the end, save what the link recorded (recorder 3) to\n"
    "                       FILE as pcapng, for Wireshark with tools/wireshark/maplink.lua\n"
    "  --metrics FILE       write the link's metrics in Prometheus' text format to FILE\n"
    "                       once a second (replaced whole each time), for the node\n"
    "                       exporter's textfile collector\n"
    "  --capture-ring DIR   while the demo runs, stream recorder 3 to a ring of pcapng\n"
    "                       files DIR/maplink00001.pcapng, ... (16 MiB each, the last\n"
    "                       8 kept); DIR must exist\n"
    "  --capture-pipe FIFO  while the demo runs, stream recorder 3 into FIFO for a live\n"
    "                       reader (scripts/live-capture.sh makes one and starts tshark)\n"
    "  --help               this text\n"
    "\n"
    "Ctrl-C stops the demo cleanly at any time. A lost connection is reconnected\n"
    "after a short delay by the demo's disconnect handler.\n";

namespace {

// Accepts only text that is wholly a number: from_chars must consume every character, so "12x", ""
// and text with a leading space or plus sign fail, as does a value past the type's range or above
// max.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value, Number max) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && value <= max;
}

bool ParseSize(std::string_view text, DemoOptions& options) {
  // The text is split at the first 'x': "800x600" gives width 800 and height 600, while "0x600",
  // "800x" and "800x600x2" fail, since each side must be a whole number from 1 to 10000.
  const size_t cross = text.find('x');
  if (cross == std::string_view::npos) return false;
  constexpr int kMaxSide = 10000;
  return ParseNumber<int>(text.substr(0, cross), options.recorderWidth, kMaxSide) &&
         ParseNumber<int>(text.substr(cross + 1), options.recorderHeight, kMaxSide) && options.recorderWidth > 0 &&
         options.recorderHeight > 0;
}

bool ParseEndpoint(std::string_view text, DemoOptions& options) {
  // The last colon splits host from port, so a host holding colons keeps them; an empty host
  // (":8000") and a port of 0 or above 65535 are rejected.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  uint16_t port = 0;
  if (!ParseNumber<uint16_t>(text.substr(colon + 1), port, 65535) || port == 0) return false;
  // Host and port are written only once both parts are valid.
  options.host = std::string(text.substr(0, colon));
  options.port = port;
  return true;
}

}  // namespace

// A text option: any text but the empty one.
template <std::string DemoOptions::*kField>
bool ReadText(std::string_view value, DemoOptions& options) {
  // The field is written even when the value is empty, but the false return then ends the parse
  // with an error, so those options are never handed back.
  options.*kField = std::string(value);
  return !value.empty();
}

// Each option that takes a value, with what reads the value into the options.
using ValueReader = bool (*)(std::string_view value, DemoOptions& options);
struct ValueOption {
  std::string_view flag;
  ValueReader read;
};
// A flag in neither this table nor kFlagOptions is an unknown option; the limit for --seconds is
// one year of seconds.
constexpr ValueOption kValueOptions[] = {
    {"--connect", [](std::string_view value, DemoOptions& options) { return ParseEndpoint(value, options); }},
    {"--seconds",
     [](std::string_view value, DemoOptions& options) {
       return ParseNumber<uint32_t>(value, options.seconds, 86400u * 365);
     }},
    {"--rate",
     [](std::string_view value, DemoOptions& options) {
       // Unlike --seconds and --size, a value of zero is refused here.
       return ParseNumber<uint32_t>(value, options.rate, 1000000u) && options.rate > 0;
     }},
    {"--size",
     [](std::string_view value, DemoOptions& options) {
       return ParseNumber<uint32_t>(value, options.bodySize, 65536u);
     }},
    {"--recorder-size", ParseSize},
    {"--recorder-watch", ReadText<&DemoOptions::recorderWatch>},
    {"--capture", ReadText<&DemoOptions::capturePath>},
    {"--metrics", ReadText<&DemoOptions::metricsPath>},
    {"--capture-ring", ReadText<&DemoOptions::captureRing>},
    {"--capture-pipe", ReadText<&DemoOptions::capturePipe>},
};

// Each option without a value, with what it sets in the options.
struct FlagOption {
  std::string_view flag;
  void (*set)(DemoOptions& options);
};
constexpr FlagOption kFlagOptions[] = {
    {"--recorder", [](DemoOptions& options) { options.recorder = true; }},
    {"--threads", [](DemoOptions& options) { options.threads = true; }},
};

ParsedOptions ParseDemoOptions(int argc, const char* const* argv) {
  ParsedOptions parsed;
  DemoOptions options;
  // Arguments are read left to right: an option given twice keeps its last value, and a --help
  // placed before the first error returns at once, ignoring everything after it.
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      parsed.help = true;
      return parsed;
    }
    // Flags are matched before the value options; a flag sets its field and consumes no argument.
    const auto flagOption = std::find_if(std::begin(kFlagOptions), std::end(kFlagOptions),
                                         [&](const FlagOption& known) { return known.flag == flag; });
    if (flagOption != std::end(kFlagOptions)) {
      flagOption->set(options);
      continue;
    }
    const auto option = std::find_if(std::begin(kValueOptions), std::end(kValueOptions),
                                     [&](const ValueOption& known) { return known.flag == flag; });
    if (option == std::end(kValueOptions)) {
      parsed.error = "unknown option " + std::string(flag);
      return parsed;
    }
    // A value option given as the last argument has nothing to read.
    if (i + 1 >= argc) {
      parsed.error = "missing value after " + std::string(flag);
      return parsed;
    }
    // Advancing i consumes the value, so the loop resumes after it; a value that begins with "--"
    // is still taken as the value.
    const std::string_view value = argv[++i];
    if (!option->read(value, options)) {
      parsed.error = "bad value for " + std::string(flag) + ": " + std::string(value);
      return parsed;
    }
  }
  // Checked only after the loop, since either option may come first.
  if (!options.captureRing.empty() && !options.capturePipe.empty()) {
    parsed.error = "give --capture-ring or --capture-pipe, not both";
    return parsed;
  }
  parsed.options = options;
  return parsed;
}
}  // namespace maplink::demo
