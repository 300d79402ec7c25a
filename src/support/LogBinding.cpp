/*
 * Loads the logging library once through the injected loader, resolves its two exports, and routes
 * the free GetLogger and LoadLogLibrary through one lazily made, never destroyed binding.
 */
#include "support/LogBinding.h"

#include "platform/Process.h"
#include "support/ResGuard.h"

namespace maplink {

namespace {
constexpr const char* kFatalCaption = "Error report";
}

LogBinding::LogBinding(std::string libraryName, Loader loader)
    : m_LibraryName(std::move(libraryName)), m_Loader(std::move(loader)) {}

ILog* LogBinding::GetLogger() {
  LoadLogLibrary();
  // Safe to call here: Load ended the process had this export been missing, so m_GetLog is set
  // once LoadLogLibrary returns.
  return m_GetLog();
}

void LogBinding::LoadLogLibrary() {
  std::call_once(m_LoadOnce, [this] { Load(); });
}

// Runs only inside m_LoadOnce. Each failure ends the process, so no field is ever left half-filled
// for a later call to see.
void LogBinding::Load() {
  m_Library = m_Loader(m_LibraryName);
  if (!m_Library) {
    platform::FatalErrorExit(kFatalCaption, "Can't find quillet.dll!!!Fail to start server!!!");
  }
  m_GetLog = reinterpret_cast<GetLogFunction>(m_Library->Symbol("GetLog"));
  if (m_GetLog == nullptr) {
    platform::FatalErrorExit(kFatalCaption,
                             "Can't find GetLog function in quillet module!!!Fail to start server!!!");
  }
  m_LogFree = reinterpret_cast<LogFreeFunction>(m_Library->Symbol("Log_Free"));
  if (m_LogFree == nullptr) {
    platform::FatalErrorExit(kFatalCaption,
                             "Can't find Log_Free function in quillet module!!!Fail to start server!!!");
  }
}

LogBinding& ModuleLogBinding() {
  // A default-constructed binding, so the library name and loader are the constructor's defaults.
  return *SingletonEx::LazyInstance<LogBinding>::Instance();
}

ILog* GetLogger() { return ModuleLogBinding().GetLogger(); }

void LoadLogLibrary() { ModuleLogBinding().LoadLogLibrary(); }

}  // namespace maplink
