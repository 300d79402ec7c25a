#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "transport/Connection.h"

namespace maplink {

// What one run of a worker loop did: one shape for the send and the receive
// loop.
struct LoopResult {
  enum class Outcome {
    Worked,   // frames were written, or bytes read: run again at once
    Waiting,  // nothing to send, or no room to receive into
    Failed,   // see step, connection and error
  };
  // The step a failed run failed at.
  enum class Step { None, Write, Flush, Read };

  static LoopResult Worked() { return {Outcome::Worked}; }
  static LoopResult Waiting() { return {Outcome::Waiting}; }
  static LoopResult Failed(Step step, std::shared_ptr<const Connection> connection, uint32_t error) {
    return {Outcome::Failed, step, std::move(connection), error};
  }

  Outcome outcome = Outcome::Waiting;
  Step step = Step::None;
  // Failed only: the connection the run failed on (null when there was
  // none), and the error (0 when the peer closed in order).
  std::shared_ptr<const Connection> connection = nullptr;
  uint32_t error = 0;
};

}  // namespace maplink
