#pragma once

namespace maplink {

// Whether the calling thread may touch widgets: a QApplication exists and
// this is its thread. When not, logs one warning naming the operation and
// what is left alone ("<operation>: no QApplication in this process,
// <leftAlone>") and answers false.
bool MayUseWidgets(const char* operation, const char* leftAlone);

// The same question without a log line, for teardown, when the logger may
// already be gone.
bool IsWidgetThread();

}  // namespace maplink
