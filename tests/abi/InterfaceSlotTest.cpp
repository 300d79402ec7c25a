// The order of every interface's operations, and of the packet's virtual
// operations, is part of the binary interface a host is compiled against.

#include <gtest/gtest.h>
#include <maplink/IGameServerProcess.h>
#include <maplink/IMMORPGPacketQueue.h>
#include <maplink/IMapServerNetProxy.h>
#include <maplink/IPackageDispatcher.h>
#include <maplink/IThreadManagerInterface.h>
#include <maplink/MMORPGPacket.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// The slot of a virtual operation in its class's table. Under the x86-64 C++
// ABI a pointer to a virtual member function holds 1 + the byte offset of
// its slot.
template <typename Member>
ptrdiff_t SlotOf(Member member) {
  // Under that ABI a member function pointer is two words: ptr, and adj, the adjustment added to
  // this.
  struct Representation {
    ptrdiff_t ptr;
    ptrdiff_t adj;
  };
  // Stops the copy below from reading a member pointer of another size as this layout.
  static_assert(sizeof(Member) == sizeof(Representation));
  Representation representation;
  // memcpy reads the pointer's bytes without breaking the aliasing rules a cast would.
  std::memcpy(&representation, &member, sizeof representation);
  // Dividing the byte offset by the pointer size gives the slot: with 8-byte pointers the third
  // slot has offset 16 and ptr 17, and (17 - 1) / 8 = 2.
  return (representation.ptr - 1) / static_cast<ptrdiff_t>(sizeof(void*));
}

struct Slot {
  const char* operation;
  ptrdiff_t slot;
};

// Expects the i-th entry at slot first + i and names the operation on each miss, so an added,
// removed or swapped operation shows where the order breaks.
void ExpectSlotsInOrder(const std::vector<Slot>& slots, ptrdiff_t first = 0) {
  for (size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(slots[i].slot, first + static_cast<ptrdiff_t>(i)) << slots[i].operation;
  }
}

// Start is expected at slot 0, so no virtual member, a destructor included, may come before it;
// the other 17 follow at slots 1 to 17.
TEST(InterfaceSlotTest, GameServerProcess) {
  using I = IGameServerProcess;
  ExpectSlotsInOrder({
      {"Start", SlotOf(&I::Start)},
      {"Connect", SlotOf(&I::Connect)},
      {"Reconnect", SlotOf(&I::Reconnect)},
      {"Disconnect", SlotOf(&I::Disconnect)},
      {"SetDisconnectHandler", SlotOf(&I::SetDisconnectHandler)},
      {"GetSocket", SlotOf(&I::GetSocket)},
      {"IsConnected", SlotOf(&I::IsConnected)},
      {"GetRecvBytes", SlotOf(&I::GetRecvBytes)},
      {"GetSendBytes", SlotOf(&I::GetSendBytes)},
      {"GetSendQueueCount", SlotOf(&I::GetSendQueueCount)},
      {"GetRecvQueueCount", SlotOf(&I::GetRecvQueueCount)},
      {"GetNetProxy", SlotOf(&I::GetNetProxy)},
      {"SetConnectTimeOut", SlotOf(&I::SetConnectTimeOut)},
      {"GetLastErrorText", SlotOf(&I::GetLastErrorText)},
      {"AreThreadsRunning", SlotOf(&I::AreThreadsRunning)},
      {"SetSendQueueLimit", SlotOf(&I::SetSendQueueLimit)},
      {"SetRecvQueueLimit", SlotOf(&I::SetRecvQueueLimit)},
      {"GetRefusedInput", SlotOf(&I::GetRefusedInput)},
  });
}

// Twenty operations at slots 0 to 19; each numbered user queue keeps the order pop, push, count.
TEST(InterfaceSlotTest, MapServerNetProxy) {
  using I = IMapServerNetProxy;
  ExpectSlotsInOrder({
      {"SendPack", SlotOf(&I::SendPack)},
      {"SendData", SlotOf(&I::SendData)},
      {"RecvPacket", SlotOf(&I::RecvPacket)},
      {"GetSendRate", SlotOf(&I::GetSendRate)},
      {"GetRecvRate", SlotOf(&I::GetRecvRate)},
      {"PopUserQueue1", SlotOf(&I::PopUserQueue1)},
      {"PushUserQueue1", SlotOf(&I::PushUserQueue1)},
      {"CountUserQueue1", SlotOf(&I::CountUserQueue1)},
      {"PopUserQueue2", SlotOf(&I::PopUserQueue2)},
      {"PushUserQueue2", SlotOf(&I::PushUserQueue2)},
      {"CountUserQueue2", SlotOf(&I::CountUserQueue2)},
      {"PopUserQueue3", SlotOf(&I::PopUserQueue3)},
      {"PushUserQueue3", SlotOf(&I::PushUserQueue3)},
      {"CountUserQueue3", SlotOf(&I::CountUserQueue3)},
      {"NewPacket", SlotOf(&I::NewPacket)},
      {"FreePacket", SlotOf(&I::FreePacket)},
      {"GetPacketCount", SlotOf(&I::GetPacketCount)},
      {"GetPacketPeakCount", SlotOf(&I::GetPacketPeakCount)},
      {"WaitForPackets", SlotOf(&I::WaitForPackets)},
      {"GetReceiveEventHandle", SlotOf(&I::GetReceiveEventHandle)},
  });
}

// Seven operations, with PacketPop first at slot 0 and Count last at slot 6.
TEST(InterfaceSlotTest, PacketQueue) {
  using I = IMMORPGPacketQueue;
  ExpectSlotsInOrder({
      {"PacketPop", SlotOf(&I::PacketPop)},
      {"Push", SlotOf(&I::Push)},
      {"Pop", SlotOf(&I::Pop)},
      {"Front", SlotOf(&I::Front)},
      {"Release", SlotOf(&I::Release)},
      {"Clear", SlotOf(&I::Clear)},
      {"Count", SlotOf(&I::Count)},
  });
}

// Twelve operations, so GetUseCrc must sit at slot 11.
TEST(InterfaceSlotTest, PackageDispatcher) {
  using I = IPackageDispatcher;
  ExpectSlotsInOrder({
      {"SetRecvFilter", SlotOf(&I::SetRecvFilter)},
      {"SetPackCallback", SlotOf(&I::SetPackCallback)},
      {"SetErrorCallback", SlotOf(&I::SetErrorCallback)},
      {"SetFatalCallback", SlotOf(&I::SetFatalCallback)},
      {"RecvData", SlotOf(&I::RecvData)},
      {"PackData", SlotOf(&I::PackData)},
      {"ClearBuffer", SlotOf(&I::ClearBuffer)},
      {"GetPackHeadLen", SlotOf(&I::GetPackHeadLen)},
      {"SetLenMode", SlotOf(&I::SetLenMode)},
      {"GetCrcLen", SlotOf(&I::GetCrcLen)},
      {"SetUseCrc", SlotOf(&I::SetUseCrc)},
      {"GetUseCrc", SlotOf(&I::GetUseCrc)},
  });
}

// SetListView and RefreshListView are expected last, at slots 6 and 7.
TEST(InterfaceSlotTest, ThreadManagerInterface) {
  using I = IThreadManagerInterface;
  ExpectSlotsInOrder({
      {"AddThread", SlotOf(&I::AddThread)},
      {"GetThreadCount", SlotOf(&I::GetThreadCount)},
      {"StartAll", SlotOf(&I::StartAll)},
      {"StopAll", SlotOf(&I::StopAll)},
      {"ExitAll", SlotOf(&I::ExitAll)},
      {"IsStarted", SlotOf(&I::IsStarted)},
      {"SetListView", SlotOf(&I::SetListView)},
      {"RefreshListView", SlotOf(&I::RefreshListView)},
  });
}

TEST(InterfaceSlotTest, PacketDestructorThenCanFree) {
  // The virtual destructor takes the first two slots (complete and deleting).
  ExpectSlotsInOrder({{"CanFree", SlotOf(&MMORPG::MMORPGPacket::CanFree)}}, 2);
  // The stack packet's CanFree must land on the same slot 2 as the base's.
  ExpectSlotsInOrder({{"MMORPGPacket_Stack::CanFree", SlotOf(&MMORPG::MMORPGPacket_Stack::CanFree)}}, 2);
}

TEST(InterfaceSlotTest, ThreadFuncIsTheFunctionThenTheObject) {
  // Checked at compile time: the two pointers fill the whole struct, with no padding or other
  // field.
  static_assert(sizeof(ThreadFunc) == 2 * sizeof(void*));
  // Function comes first and Object directly after it, one pointer width in: 8 bytes with 8-byte
  // pointers.
  EXPECT_EQ(offsetof(ThreadFunc, Function), 0u);
  EXPECT_EQ(offsetof(ThreadFunc, Object), sizeof(void*));
}

TEST(InterfaceSlotTest, RefusedInputCountersInTheirOrder) {
  using R = maplink::RefusedInput;
  // The counters sit 8 bytes apart in this order, from offset 0 to offset 32.
  EXPECT_EQ(offsetof(R, BadMarker), 0u);
  EXPECT_EQ(offsetof(R, OverLongLength), 8u);
  EXPECT_EQ(offsetof(R, ShortPayload), 16u);
  EXPECT_EQ(offsetof(R, StaleFrames), 24u);
  EXPECT_EQ(offsetof(R, DroppedBytes), 32u);
}

}  // namespace
