#pragma once

// Saving a packet recorder's records as a capture file for a network
// analyser (pcapng; tools/wireshark/maplink.lua decodes the link's frames).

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
