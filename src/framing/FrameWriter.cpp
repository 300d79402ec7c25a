/*
 * Writes a frame head into out: the marker word, then totalPackLen in a 4- or 2-byte field.
 */
#include "framing/FrameWriter.h"

#include "support/CommFunc.h"

namespace maplink::frame {

int32_t WriteHead(void* out, uint32_t totalPackLen, bool longLength) {
  int32_t offset = 0;
  WriteWord(out, offset, PackFlag);
  if (longLength) {
    WriteDWord(out, offset, totalPackLen);
  } else {
    // The cast keeps only totalPackLen's low 16 bits.
    WriteWord(out, offset, static_cast<uint16_t>(totalPackLen));
  }
  return offset;
}

}  // namespace maplink::frame
