#pragma once

// The packet recorder as the host drives it: recorders, each keeping the
// packets one link sends and receives, and the window that lists them
// ("封包记录"), with watch filters, copy, clear and output to a text file.
// The link records into the recorder with index number 3, once the host has
// added it and enabled it (from the window or with PackRecorder_SetEnableAll).
//
// Ownership: the module owns the recorders and the one window. Recorders
// live until the module is unloaded; the window from the first
// PackRecorder_CreateForm, PackRecorder_ShowForm or PackRecorder_AddRecorder
// with withWindow until PackRecorder_DestroyForm. Unloading the module on the
// QApplication's thread destroys a window that still exists.
//
// Threads: call these from the thread that runs the host's QApplication (its
// display thread). Without a QApplication in the process, or from another
// thread, the window is left alone with one warning in the log, while
// PackRecorder_AddRecorder still adds the recorder and
// PackRecorder_SetEnableAll still works: a server without a display records
// all the same.
//
// The window and its controls carry their names as objectName, part of the
// interface: "PackRecoderFrm", "tcPackType", "tsPack", "GroupBox1",
// "cbEnable", "cbSelWatch", "cbDisSelWatch", "cbEnableAll", "lvAttention",
// "lvPack", "btAdd", "btDel", "btClear", "pmData" with "miCopy", "miClear",
// "niOutput", "miOutputPcapng", the status line "lbStatus" (a QLabel), and
// the timers "Timer1" and "tmStatus". Its questions are Qt's modal dialogs;
// a failed save is told in a QMessageBox named "SaveFailed".

#include <cstdint>

#include "maplink/Export.h"

extern "C" {
// Creates the window, hidden, unless it exists.
MAPLINK_EXPORT void PackRecorder_CreateForm();
// Creates the window when there is none, selects its second recorder tab
// (where there is one) and shows it, in front.
MAPLINK_EXPORT void PackRecorder_ShowForm();
// Destroys the window, if any; recorders and records stay. No recorder
// notifies it afterwards.
MAPLINK_EXPORT void PackRecorder_DestroyForm();
// Adds a recorder with this index number (numbers may repeat), and with
// withWindow also a tab captioned name (UTF-8, zero-terminated) to the
// window, which is created hidden when there is none. A null name gives an
// empty caption and a warning.
MAPLINK_EXPORT void PackRecorder_AddRecorder(const char* name, int32_t index, bool withWindow);
// Switches recording on or off in both directions of every recorder;
// answers the number of recorders. The window's "EnableAllRec" and
// "EnableWatch" show the new state (at once from the display thread, within
// a second from any other).
MAPLINK_EXPORT int32_t PackRecorder_SetEnableAll(bool enable);
}
