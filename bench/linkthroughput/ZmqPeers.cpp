/*
 * Builds the pair of ZeroMQ sockets the header declares and wraps blocking send and receive. The
 * constructor binds one socket to a free loopback port, reads back the endpoint it got, and
 * connects the other socket to it. m_Ok stays false if any step fails.
 */
#include "ZmqPeers.h"

#include <zmq.h>

namespace bench {

ZmqPeers::ZmqPeers(int bindType, int connectType) : m_Context(zmq_ctx_new()) {
  m_Bound = zmq_socket(m_Context, bindType);
  m_Connected = zmq_socket(m_Context, connectType);
  if (m_Bound == nullptr || m_Connected == nullptr) return;
  // No linger, so closing the sockets drops unsent messages and zmq_ctx_term below does not wait
  // on them.
  const int noLinger = 0;
  zmq_setsockopt(m_Bound, ZMQ_LINGER, &noLinger, sizeof noLinger);
  zmq_setsockopt(m_Connected, ZMQ_LINGER, &noLinger, sizeof noLinger);
  if (zmq_bind(m_Bound, "tcp://127.0.0.1:*") != 0) return;
  char endpoint[256] = {};
  size_t endpointSize = sizeof endpoint;
  if (zmq_getsockopt(m_Bound, ZMQ_LAST_ENDPOINT, endpoint, &endpointSize) != 0) return;
  m_Ok = zmq_connect(m_Connected, endpoint) == 0;
}

ZmqPeers::~ZmqPeers() {
  if (m_Connected != nullptr) zmq_close(m_Connected);
  if (m_Bound != nullptr) zmq_close(m_Bound);
  // Both sockets are closed first, because zmq_ctx_term waits for the context's open sockets.
  zmq_ctx_term(m_Context);
}

void ZmqPeers::Shutdown() { zmq_ctx_shutdown(m_Context); }

bool ZmqSend(void* socket, const void* data, size_t length) {
  return zmq_send(socket, data, length, 0) == static_cast<int>(length);
}

int ZmqReceive(void* socket, void* buffer, size_t size) { return zmq_recv(socket, buffer, size, 0); }

}  // namespace bench
