#pragma once

// Saving a packet recorder's records as a capture file for a network
// analyser (pcapng; tools/wireshark/maplink.lua decodes the link's frames),
// and streaming them, as they are recorded, to a ring of capture files or
// to a FIFO an analyser reads live.

#include <cstdint>

#include "maplink/Export.h"

// Writes both directions of the first recorder with index number "index" to
// "path" as a pcapng file, merged in time order (serial order within a
// direction), and answers the number of records written. The file is
// written under a temporary name beside "path" and renamed over it when
// whole: a failed save leaves no partial file and an existing file as it
// was. -1, with a warning in the log, for no such recorder, a null or empty
// path, or a file that cannot be written.
//
// Threads: any thread, also while the link records into the recorder and
// while another thread clears it; the file holds the records stored when
// the save began.
extern "C" MAPLINK_EXPORT int32_t PackRecorder_SaveCapture(int32_t index, const char* path);

// Streams both directions of the first recorder with index number "index",
// merged in time order, as pcapng, from a writer thread of the module's own,
// until PackRecorder_StopCaptureStream. Every packet the recorder is offered
// is streamed, whether its directions keep records for the window or not;
// the stream keeps nothing in memory beyond a bounded hand-off (4 MiB each
// way). The link never waits for it: a packet that finds the hand-off full
// is dropped, counted in the capture's interface statistics (isb_ifdrop)
// and in a warning at most once a second.
//
// - "path" names a FIFO: one endless capture into it, for a live reader
//   ("tshark -i FIFO", "wireshark -k -i FIFO"). It begins when a reader
//   opens the FIFO; a reader that goes away ends it with one warning,
//   never with SIGPIPE.
// - Any other "path": a ring of files named "path" + a running number of at
//   least five digits + ".pcapng" (link00001.pcapng, ...), each at most
//   fileMegabytes MiB, at most fileCount of them kept, the oldest removed.
//   Files of the same names already there count as the ring's oldest, and
//   numbering goes on after them. Every file is a whole capture; the one
//   being written reads up to its last whole block at any moment, also
//   after the process was killed.
//
// 0 on success. -1, with a warning in the log and nothing made on disk,
// for no such recorder, a null or empty path, a path that names a folder
// or cannot be written to, fileMegabytes or fileCount not above 0, or a
// stream of the recorder that runs already.
//
// Threads: any thread, one start or stop at a time per recorder.
extern "C" MAPLINK_EXPORT int32_t PackRecorder_StartCaptureStream(int32_t index, const char* path,
                                                                  int32_t fileMegabytes, int32_t fileCount);

// Ends the recorder's stream: what it still holds is written (to a FIFO
// for as long as its reader takes it, a second or two at most), then the capture's
// statistics. 0 on success, also for a stream that had ended on its own;
// -1 and a warning for no such recorder or no stream started.
extern "C" MAPLINK_EXPORT int32_t PackRecorder_StopCaptureStream(int32_t index);
