#include "support/TextFormat.h"

#include <gtest/gtest.h>

#include <cstdarg>

#include "PrintfText.h"

namespace maplink {
namespace {

TEST(TextFormatTest, FormatsLikePrintfIncludingLongTexts) {
  EXPECT_EQ(FormatText("socket is active:%d", 7), "socket is active:7");
  EXPECT_EQ(FormatText("%s", std::string(5000, 'x').c_str()).size(), 5000u);
  EXPECT_EQ(FormatText("%s", ""), "");
}

void FormatInto(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void FormatInto(std::string& text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VFormatInto(text, format, args);
  va_end(args);
}

// The logging library formats every line into one reused buffer: a short
// text after a long one must not keep the long one's tail, and a longer one
// must not be cut at the old capacity.
TEST(TextFormatTest, ReusedBufferHoldsExactlyTheLatestText) {
  std::string buffer;
  FormatInto(buffer, "%s", std::string(300, 'a').c_str());
  EXPECT_EQ(buffer, std::string(300, 'a'));
  FormatInto(buffer, "len=%d", 5);
  EXPECT_EQ(buffer, "len=5");
  FormatInto(buffer, "%s|%s", std::string(1000, 'b').c_str(), "end");
  EXPECT_EQ(buffer, std::string(1000, 'b') + "|end");
}

TEST(TextFormatTest, BytesPassUnchangedZeroByteIncluded) {
  std::string buffer;
  FormatInto(buffer, "\xb7\xe2%c\xb0\xfc", 0);
  EXPECT_EQ(buffer, std::string("\xb7\xe2\0\xb0\xfc", 5));
}

TEST(TextFormatTest, PlaceTextJoinsSourceAndLine) {
  EXPECT_EQ(PlaceText("GameServerProcess", 190), "GameServerProcess : 190");
}

}  // namespace
}  // namespace maplink
