#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "maplink/IPackageDispatcher.h"

// Frames payloads for a TCP byte stream and cuts a received stream back into
// frames (the format is in framing/FrameFormat.h). The only state kept from
// one RecvData call to the next is the incomplete frame at the end of the
// data, in m_RecvBuf. No lock: one thread at a time feeds a dispatcher, and
// every callback runs on that thread before RecvData returns.
class ChPackageDispatcher final : public IPackageDispatcher {
 public:
  ChPackageDispatcher() = default;
  ChPackageDispatcher(const ChPackageDispatcher&) = delete;
  ChPackageDispatcher& operator=(const ChPackageDispatcher&) = delete;

  void SetRecvFilter(maplink::RecvFilterFunc filter, void* context) override;
  void SetPackCallback(maplink::PackCallbackFunc callback, void* context) override;
  void SetErrorCallback(maplink::ErrorCallbackFunc callback, void* context) override;
  void SetFatalCallback(maplink::FatalCallbackFunc callback, void* context) override;
  void RecvData(const std::string& block) override;
  int32_t PackData(const void* data, uint32_t len, void* out, int32_t maxBuff) override;
  void ClearBuffer() override;
  int32_t GetPackHeadLen() const override;
  void SetLenMode(int32_t lenMode) override;
  int32_t GetCrcLen() const override;
  void SetUseCrc(bool useCrc) override;
  bool GetUseCrc() const override;
  // After the interface's operations, so its slots keep their documented order.
  virtual ~ChPackageDispatcher();

  // Why the rest of the data was dropped. A length field too short for the
  // CRC is refused as an over-long one is.
  enum class Refusal { BadMarker, OverLongLength };

  // What FrameCutter::Next found.
  struct Cut {
    enum class Kind {
      Payload,  // a whole frame: payload is its payload, valid while the cutter lives
      End,      // the data is used up; an incomplete frame at its end is held
      Refused,  // the rest of the data is dropped (the error callbacks were told)
    };
    Kind kind = Kind::End;
    std::string_view payload;
    Refusal refusal = Refusal::BadMarker;
    size_t droppedBytes = 0;  // Refused: the frame refused and the rest of the data
  };

  // One pass of cutting over the bytes held from earlier blocks and a new
  // block, the frames handed out in place one at a time: RecvData runs one
  // and calls back for each frame; a reader that copies each payload itself
  // (the module's receive loop) pulls frames from one instead. The error and fatal callbacks
  // are told as RecvData tells them; the frame callback and the filter are
  // not used. Lives on the stack of the thread feeding the dispatcher, while
  // block stays unchanged.
  class FrameCutter {
   public:
    FrameCutter(ChPackageDispatcher& dispatcher, const std::string& block);
    FrameCutter(const FrameCutter&) = delete;
    FrameCutter& operator=(const FrameCutter&) = delete;

    // The next frame; End (and again End) once the data is used up or refused.
    Cut Next();

   private:
    ChPackageDispatcher& m_Dispatcher;
    // The held bytes joined with the block, when bytes were held.
    std::string m_Joined;
    const std::string& m_Data;
    size_t m_Position = 0;
    bool m_Finished = false;
  };

  // Bytes of an incomplete frame held for the next RecvData.
  size_t GetHeldLength() const { return m_RecvBuf.size(); }

  // The CRC-32 of ISO-HDLC / IEEE 802.3 ("123456789" gives 0xCBF43926).
  static uint32_t CalcCRC(const void* bytes, size_t count);

 private:
  // A callback function with the context value handed back to it. The one who
  // installs it keeps the context alive while the callback stays set.
  template <typename Function>
  struct Callback {
    Function function = nullptr;
    void* context = nullptr;
  };

  // CutPack's answers besides the length of a delivered frame.
  static constexpr int64_t kHold = 0;      // the bytes end inside a frame
  static constexpr int64_t kRefused = -1;  // the stream cannot be cut further

  // Checks the frame at the start of bytes: its length when it is whole,
  // else kHold or kRefused.
  int64_t CutPack(const char* bytes, size_t count);
  // The payload of the whole frame of frameLen bytes at frame.
  std::string_view PayloadOf(const char* frame, int64_t frameLen) const;
  // Takes the held bytes out for a pass of cutting, joined with block.
  std::string JoinHeld(const std::string& block);
  // Holds the data from position on, the incomplete frame at its end.
  void Hold(std::string&& joined, const std::string& data, size_t position);
  void CheckCrc(const char* frame, size_t frameLen) const;
  void NotifyWaiting(const char* bytes, size_t count);
  void Refuse(Refusal why, const std::string& message);
  void Notify(const std::string& message);

  std::string m_RecvBuf;
  int32_t m_LenMode = 1;
  bool m_UseCrc = false;
  Callback<maplink::RecvFilterFunc> m_OnFilter;
  Callback<maplink::PackCallbackFunc> m_OnPack;
  Callback<maplink::ErrorCallbackFunc> m_OnError;
  Callback<maplink::FatalCallbackFunc> m_OnFatal;
  // The cause of the refusal CutPack answered last.
  Refusal m_LastRefusal = Refusal::BadMarker;
  // The payload handed to the frame callback, valid for the call: one
  // buffer reused for every frame, so cutting allocates nothing per frame.
  std::string m_Payload;
};
