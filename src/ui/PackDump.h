#pragma once

#include <string>

#include "recorder/tagOnePackData.h"

namespace maplink {

// A recorded packet as a person reads it: the decoded packet header
// (SessionID, PackOrder, packType, DestServerType, SrcServerType), then a
// classic hex dump, 16 bytes a line: offset, the bytes in hex, and their
// printable characters. framed: the record holds a whole frame (as the
// link's sent records do), so a frame head (the marker FF CC and a 4-byte
// length) comes before the header; a record without the marker is read as
// a bare packet. At most kMaxDumpBytes are dumped; a line says how many
// more there are.
std::string PackDumpText(const tagOnePackData& record, bool framed);

inline constexpr size_t kMaxDumpBytes = 512;

}  // namespace maplink
