#pragma once

#include <string>
#include <string_view>

namespace maplink::platform {

// "<what> <path>: <the system's text for errno>", the error text of a
// failed file operation.
std::string FileErrorText(const std::string& what, const std::string& path);

// Writes all of "bytes" to a file's descriptor, going on after a signal,
// and removes from "bytes" what was written; false, with FileErrorText in
// "error", when a write fails. "path" names the file in that text.
bool WriteAll(int descriptor, std::string_view& bytes, const std::string& path, std::string& error);

}  // namespace maplink::platform
