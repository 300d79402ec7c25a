/*
 * Carries out the PackRecorder_* C exports, each of which forwards to the matching method of the
 * module-wide GetPackRecorderWindow(). Window work first passes MayUseWidgets, which logs and
 * refuses outside the QApplication's thread, while the work on the manager runs regardless.
 * EnsureForm creates the window hidden when first needed. DeleteForm forgets the window before it
 * deletes it.
 */
#include "ui/PackRecorderWindow.h"

#include <maplink/PackRecorder.h>

#include <QString>

#include "support/LogBinding.h"
#include "support/ResGuard.h"
#include "ui/QtAccess.h"

namespace maplink {

namespace {

// The tail of the warning MayUseWidgets logs when an operation that only touches the window is
// refused.
constexpr const char* kLeftAlone = "the recorder window is left alone";

}  // namespace

PackRecorderWindow::PackRecorderWindow()
    : PackRecorderWindow(GetPackRecorderManager(), [] { return std::make_unique<QtRecorderDialogs>(); }) {}

PackRecorderWindow::PackRecorderWindow(PackRecorderManager& manager, DialogsFactory makeDialogs,
                                       const platform::Clock& clock)
    : m_Manager(manager), m_MakeDialogs(std::move(makeDialogs)), m_Clock(clock) {}

PackRecorderWindow::~PackRecorderWindow() {
  // Uses IsWidgetThread, not MayUseWidgets, because at teardown the logger may be gone; from any
  // other thread the window is left undeleted.
  if (!m_Form.isNull() && IsWidgetThread()) DeleteForm();
}

void PackRecorderWindow::CreateForm() {
  if (!MayUseWidgets("PackRecorder_CreateForm", kLeftAlone)) return;
  EnsureForm();
}

void PackRecorderWindow::ShowForm() {
  if (!MayUseWidgets("PackRecorder_ShowForm", kLeftAlone)) return;
  TPackRecoderFrm& form = EnsureForm();
  // Each show resets the form's tab and recorder selection and redraws its state before the window
  // is shown, raised and activated.
  form.SelectRecorderTab(1);
  form.SelectRecorder(-1);
  form.ShowRecorderState();
  form.show();
  form.raise();
  form.activateWindow();
}

void PackRecorderWindow::DestroyForm() {
  if (!MayUseWidgets("PackRecorder_DestroyForm", kLeftAlone)) return;
  DeleteForm();
}

void PackRecorderWindow::AddRecorder(const char* name, int32_t index, bool withWindow) {
  if (!withWindow) {
    m_Manager.AddRecorder(index);
    return;
  }
  if (!MayUseWidgets("PackRecorder_AddRecorder", "the recorder is added without a tab")) {
    m_Manager.AddRecorder(index);
    return;
  }
  if (name == nullptr)
    GetLogger()->LogWarn("PackRecorder_AddRecorder: no name given, the tab has no caption");
  // m_Manager is not called on this path; the tab is added through the form, which is created
  // first if there is none.
  EnsureForm().AddRecorderTab(name == nullptr ? QString() : QString::fromUtf8(name), index);
}

int32_t PackRecorderWindow::SetEnableAll(bool enable) {
  const int32_t recorders = m_Manager.SetEnableAll(enable);
  // Called on the display thread the window shows it at once; from any other
  // its status refresh shows it within a second.
  if (!m_Form.isNull() && IsWidgetThread()) m_Form->ShowEnableState();
  return recorders;
}

TPackRecoderFrm& PackRecorderWindow::EnsureForm() {
  // Each new window gets its own dialogs from m_MakeDialogs.
  if (m_Form.isNull()) m_Form = new TPackRecoderFrm(m_Manager, m_MakeDialogs(), m_Clock);
  return *m_Form;
}

void PackRecorderWindow::DeleteForm() {
  TPackRecoderFrm* form = m_Form.data();
  // Cleared before the delete, so anything reached during deletion already sees no window.
  m_Form.clear();
  if (form == nullptr) return;
  form->ReleaseNotification();
  form->hide();
  // Asked to go from inside one of its own dialogs (a host's timer runs in
  // the dialog's event loop): deleted once that handler has returned.
  if (form->IsAsking()) {
    form->deleteLater();
  } else {
    delete form;
  }
}

PackRecorderWindow& GetPackRecorderWindow() {
  return SingletonEx::ModuleInstance<PackRecorderWindow>::Instance();
}

}  // namespace maplink

extern "C" {

MAPLINK_EXPORT void PackRecorder_CreateForm() { maplink::GetPackRecorderWindow().CreateForm(); }

MAPLINK_EXPORT void PackRecorder_ShowForm() { maplink::GetPackRecorderWindow().ShowForm(); }

MAPLINK_EXPORT void PackRecorder_DestroyForm() { maplink::GetPackRecorderWindow().DestroyForm(); }

MAPLINK_EXPORT void PackRecorder_AddRecorder(const char* name, int32_t index, bool withWindow) {
  maplink::GetPackRecorderWindow().AddRecorder(name, index, withWindow);
}

MAPLINK_EXPORT int32_t PackRecorder_SetEnableAll(bool enable) {
  return maplink::GetPackRecorderWindow().SetEnableAll(enable);
}
}
