#pragma once

#include <string>

class GameServerProcess;

namespace maplink {

// The link's figures as Prometheus text (see <maplink/LinkMetrics.h> for
// what they are). A null link reads as a link that has done nothing yet:
// its figures are 0; the pool's and the threads' are read all the same.
//
// Threads: any thread; "link" must stay alive for the call.
std::string LinkMetricsText(GameServerProcess* link);

}  // namespace maplink
