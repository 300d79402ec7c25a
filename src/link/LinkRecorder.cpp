/*
 * Looks up the recorder at kLinkRecorderIndex on each call and returns its send or receive half,
 * or null when no recorder exists there.
 */
#include "link/LinkRecorder.h"

#include "recorder/PackRecorderManager.h"

namespace maplink {

OneWayPackRec* FindLinkRecorder(LinkDirection direction) {
  PackRecorder* recorder = GetPackRecorderManager().FindRecorder(kLinkRecorderIndex);
  if (recorder == nullptr) return nullptr;
  return direction == LinkDirection::Send ? &recorder->GetSendRecorder() : &recorder->GetRecvRecorder();
}

}  // namespace maplink
