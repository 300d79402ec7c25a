#pragma once

// The link's figures in Prometheus' text exposition format, for a host that
// serves them from its own HTTP endpoint or writes them for the node
// exporter's textfile collector.

#include <cstdint>

#include "maplink/Export.h"

// Writes the link's figures as Prometheus text (# HELP and # TYPE lines,
// names under maplink_, counters ending in _total) into buffer, with
// snprintf's contract: answers the length of the whole text, writes at most
// size - 1 bytes of it and a terminating zero (nothing when size is 0, and
// buffer may then be null), so a caller whose buffer was too small calls
// again with the length + 1. -1, with a warning in the log, for a negative
// size, or a null buffer with a positive size.
//
// Figures: connection state, packets per second each way, byte totals,
// queue depths and bounds, packet-pool use, refused input and refused sends
// per cause, connects, reconnects and failed connects, and each managed
// thread's share of the process's CPU time. Without a link
// (before GetGameServerProcess or after FreeGameServerProcess) the link's
// figures read 0.
//
// Threads: any host thread, also while the link's threads run; not at the
// same time as GetGameServerProcess or FreeGameServerProcess.
extern "C" MAPLINK_EXPORT int32_t GetLinkMetrics(char* buffer, int32_t size);
