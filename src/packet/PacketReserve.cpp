#include "packet/PacketReserve.h"

#include <algorithm>

#include "packet/MMORPGPacketPool.h"

namespace MMORPG {

PacketReserve::PacketReserve(MMORPGPacketPool* pool) : m_Pool(pool) {}

PacketReserve::~PacketReserve() { GiveBackRest(); }

MMORPGPacketPool& PacketReserve::Pool() {
  // The module's pool is looked up on first use, so a reserve costs nothing
  // until its thread makes packets.
  if (m_Pool == nullptr) m_Pool = GetPacketPool();
  return *m_Pool;
}

MMORPGPacket* PacketReserve::Take() {
  if (m_Idle.empty()) {
    Pool().TakeIdle(m_RefillSize, m_Idle);
    if (m_Idle.empty()) return nullptr;
  }
  MMORPGPacket* packet = m_Idle.back();
  m_Idle.pop_back();
  Pool().Lend(packet);
  ++m_TakenSinceGiveBack;
  return packet;
}

void PacketReserve::GiveBackRest() {
  if (!m_Idle.empty()) Pool().ReturnIdle(m_Idle);
  m_Idle.clear();
  m_RefillSize = std::clamp<size_t>(m_TakenSinceGiveBack, 1, kMaxRefill);
  m_TakenSinceGiveBack = 0;
}

}  // namespace MMORPG
