// A host that streams a recorder to a ring of files and records the link's
// packets (frames sent, payloads received) until it is killed:
// capture_stream_child RING_PATH. Prints "streaming" once the stream runs.

#include <cstdint>
#include <cstdio>
#include <string>

#include "SimFrame.h"
#include "recorder/CaptureStreamControl.h"
#include "recorder/PackRecorderManager.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: capture_stream_child RING_PATH\n");
    return 2;
  }
  maplink::PackRecorderManager manager;
  maplink::PackRecorder& recorder = *manager.AddRecorder(3);
  if (maplink::StartRecorderCaptureStream(manager, 3, argv[1], 1, 4) != 0) return 1;
  std::printf("streaming\n");
  std::fflush(stdout);
  for (uint32_t serial = 0;; ++serial) {
    const maplink::sim::SimPacket packet{
        .sessionId = serial, .packOrder = 0, .type = 1, .dest = 5, .src = 6, .body = std::string(100 + serial % 900, 'b')};
    std::string frame;
    maplink::sim::AppendFrame(frame, packet);
    recorder.GetSendRecorder().RecordPack(frame);
    recorder.GetRecvRecorder().RecordPack(std::string_view(frame).substr(maplink::sim::kFrameHeadBytes));
  }
}
