#pragma once

#include <memory>

#include "platform/DynamicLibrary.h"

namespace maplink::test {

// libmaplink.so loaded by path (MAPLINK_LIBRARY_PATH, which the test target
// defines), as a host that loads the module at run time; unloaded with
// Unload or when this goes.
class LoadedModule {
 public:
  LoadedModule() : m_Library(platform::DynamicLibrary::Open(MAPLINK_LIBRARY_PATH)) {}
  bool IsLoaded() const { return m_Library != nullptr; }
  // The exported function name, as a pointer of type Function.
  template <typename Function>
  Function Export(const char* name) const {
    return reinterpret_cast<Function>(m_Library->Symbol(name));
  }
  void Unload() { m_Library.reset(); }

 private:
  std::unique_ptr<platform::DynamicLibrary> m_Library;
};

}  // namespace maplink::test
