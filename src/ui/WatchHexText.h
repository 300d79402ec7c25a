#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace maplink {

// A watch string as a person types it, in the form the records' hex text
// has: two upper-case digits a byte, one space between bytes ("ffcc49",
// "FF CC 49" and "ff-cc-49" all give "FF CC 49"). Blanks, '-', ':' and ','
// separate groups of digits; each group holds whole bytes. Nothing when
// the text holds anything else, or a group with an odd number of digits;
// text with no digits at all gives the empty string.
std::optional<std::string> NormaliseWatchHex(std::string_view typed);

}  // namespace maplink
