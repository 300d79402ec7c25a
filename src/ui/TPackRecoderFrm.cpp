#include "ui/TPackRecoderFrm.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "recorder/PackCapture.h"
#include "support/LogBinding.h"
#include "support/TextFormat.h"
#include "ui/GlyphRunDelegate.h"

namespace maplink {

namespace {

constexpr int kClientWidth = 520;
constexpr int kClientHeight = 464;
constexpr int kRecorderTabsHeight = 25;
constexpr int kWatchBoxHeight = 186;
constexpr int kDirectionTabsHeight = 21;
constexpr int kTimerIntervalMs = 10;
constexpr int kWatchColumnWidth = 350;
constexpr int kPackColumnWidth = 64;
constexpr int kRowPadding = 4;
constexpr int kTimeColumnWidth = 80;
constexpr int kInfoColumnWidth = 600;
constexpr int kRecvTab = 0;

template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// A read-only report list with whole-row selection and grid lines, one
// row selected at a time, as a virtual list shows records.
void SetUpReportList(QTableView& list) {
  list.setEditTriggers(QAbstractItemView::NoEditTriggers);
  list.setSelectionBehavior(QAbstractItemView::SelectRows);
  list.setSelectionMode(QAbstractItemView::SingleSelection);
  list.setShowGrid(true);
  list.setWordWrap(false);
  list.verticalHeader()->hide();
  list.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Rows as high as a line of text, as a report list has them.
  list.verticalHeader()->setDefaultSectionSize(list.fontMetrics().height() + kRowPadding);
  list.horizontalHeader()->setStretchLastSection(false);
  list.horizontalHeader()->setHighlightSections(false);
}

// Counts a question under way for the span of its life.
class AskingScope {
 public:
  explicit AskingScope(int& asking) : m_Asking(asking) { ++m_Asking; }
  ~AskingScope() { --m_Asking; }
  AskingScope(const AskingScope&) = delete;
  AskingScope& operator=(const AskingScope&) = delete;

 private:
  int& m_Asking;
};

// The selected row of list, or -1.
int SelectedRow(const QTableView& list) {
  const QModelIndexList rows = list.selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

}  // namespace

TPackRecoderFrm::TPackRecoderFrm(PackRecorderManager& manager, std::unique_ptr<RecorderDialogs> dialogs)
    : m_Manager(manager), m_Dialogs(std::move(dialogs)) {
  setObjectName(QStringLiteral("PackRecoderFrm"));
  setWindowTitle(QStringLiteral("封包记录"));
  resize(kClientWidth, kClientHeight);
  BuildControls();

  Timer1 = Named(new QTimer(this), "Timer1");
  Timer1->setInterval(kTimerIntervalMs);
  connect(Timer1, &QTimer::timeout, this, &TPackRecoderFrm::Timer1Timer);
  Timer1->start();
}

TPackRecoderFrm::~TPackRecoderFrm() { ReleaseNotification(); }

void TPackRecoderFrm::ReleaseNotification() {
  // Only while it is this window's: another window may hold it by now.
  if (m_NotificationBound) m_Manager.ClearAllNotify();
  m_NotificationBound = false;
}

void TPackRecoderFrm::BuildControls() {
  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);

  auto* tabRow = new QHBoxLayout();
  tcPackType = Named(new QTabBar(this), "tcPackType");
  tcPackType->setFixedHeight(kRecorderTabsHeight);
  tcPackType->setExpanding(false);
  tcPackType->setDrawBase(false);
  connect(tcPackType, &QTabBar::currentChanged, this, [this] { tcPackTypeChange(); });
  cbEnableAll = Named(new QCheckBox(QStringLiteral("EnableAllRec"), this), "cbEnableAll");
  connect(cbEnableAll, &QCheckBox::clicked, this, &TPackRecoderFrm::cbEnableAllClick);
  tabRow->addWidget(tcPackType, 1);
  tabRow->addWidget(cbEnableAll, 0, Qt::AlignRight | Qt::AlignVCenter);
  form->addLayout(tabRow);

  BuildWatchBox();
  form->addWidget(GroupBox1);
  BuildPackList();
  form->addWidget(lvPack, 1);

  tsPack = Named(new QTabBar(this), "tsPack");
  tsPack->setShape(QTabBar::RoundedSouth);
  tsPack->setFixedHeight(kDirectionTabsHeight);
  tsPack->setExpanding(false);
  tsPack->addTab(QStringLiteral("Recv"));
  tsPack->addTab(QStringLiteral("Send"));
  tsPack->setCurrentIndex(kRecvTab);
  connect(tsPack, &QTabBar::currentChanged, this, &TPackRecoderFrm::tsPackChange);
  form->addWidget(tsPack);
}

void TPackRecoderFrm::BuildWatchBox() {
  GroupBox1 = Named(new QGroupBox(QStringLiteral("PackWatch"), this), "GroupBox1");
  GroupBox1->setFixedHeight(kWatchBoxHeight);
  // Placed as the form lays them out, left, top, width, height.
  cbEnable = Named(new QCheckBox(QStringLiteral("EnableWatch"), GroupBox1), "cbEnable");
  cbEnable->setGeometry(8, 15, 99, 18);
  cbSelWatch = Named(new QCheckBox(QStringLiteral("EnableFilter"), GroupBox1), "cbSelWatch");
  cbSelWatch->setGeometry(117, 16, 99, 17);
  cbDisSelWatch = Named(new QCheckBox(QStringLiteral("ConverseFilter"), GroupBox1), "cbDisSelWatch");
  cbDisSelWatch->setGeometry(221, 16, 120, 17);
  cbDisSelWatch->setEnabled(false);
  connect(cbEnable, &QCheckBox::clicked, this, &TPackRecoderFrm::cbEnableClick);
  connect(cbSelWatch, &QCheckBox::clicked, this, &TPackRecoderFrm::cbSelWatchClick);
  connect(cbDisSelWatch, &QCheckBox::clicked, this, &TPackRecoderFrm::cbSelWatchClick);

  lvAttention = Named(new QTableView(GroupBox1), "lvAttention");
  lvAttention->setGeometry(8, 39, 409, 138);
  SetUpReportList(*lvAttention);
  lvAttention->horizontalHeader()->hide();
  lvAttention->setModel(&m_WatchModel);
  lvAttention->setColumnWidth(0, kWatchColumnWidth);

  btAdd = Named(new QPushButton(QStringLiteral("AddFilter"), GroupBox1), "btAdd");
  btAdd->setGeometry(423, 90, 75, 25);
  btDel = Named(new QPushButton(QStringLiteral("Del"), GroupBox1), "btDel");
  btDel->setGeometry(423, 121, 75, 25);
  btClear = Named(new QPushButton(QStringLiteral("Clear"), GroupBox1), "btClear");
  btClear->setGeometry(423, 152, 75, 25);
  connect(btAdd, &QPushButton::clicked, this, &TPackRecoderFrm::btAddClick);
  connect(btDel, &QPushButton::clicked, this, &TPackRecoderFrm::btDelClick);
  connect(btClear, &QPushButton::clicked, this, &TPackRecoderFrm::btClearClick);
}

void TPackRecoderFrm::BuildPackList() {
  lvPack = Named(new QTableView(this), "lvPack");
  SetUpReportList(*lvPack);
  lvPack->setModel(&m_PackModel);
  lvPack->setItemDelegate(new GlyphRunDelegate(lvPack));
  lvPack->horizontalHeader()->setDefaultSectionSize(kPackColumnWidth);
  lvPack->setColumnWidth(PackListModel::kTimeColumn, kTimeColumnWidth);
  lvPack->setColumnWidth(PackListModel::kInfoColumn, kInfoColumnWidth);
  BuildDataMenu();
  lvPack->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lvPack, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& position) { pmData->popup(lvPack->viewport()->mapToGlobal(position)); });
}

// The packet list's menu, its items in their order. Items are added here,
// after the last one.
void TPackRecoderFrm::BuildDataMenu() {
  pmData = Named(new QMenu(this), "pmData");
  auto addItem = [this](const char* name, const QString& caption, void (TPackRecoderFrm::*handler)()) {
    QAction* action = Named(pmData->addAction(caption), name);
    connect(action, &QAction::triggered, this, handler);
  };
  addItem("miCopy", QStringLiteral("复制"), &TPackRecoderFrm::miCopyClick);
  addItem("miClear", QStringLiteral("清空"), &TPackRecoderFrm::miClearClick);
  addItem("niOutput", QStringLiteral("输出"), &TPackRecoderFrm::niOutputClick);
  addItem("miOutputPcapng", QStringLiteral("输出 pcapng"), &TPackRecoderFrm::miOutputPcapngClick);
}

void TPackRecoderFrm::AddRecorderTab(const QString& name, int32_t index) {
  {
    const QSignalBlocker quiet(tcPackType);
    tcPackType->addTab(name);
  }
  m_Manager.AddRecorder(index);
}

void TPackRecoderFrm::SelectRecorderTab(int position) {
  if (position < 0 || position >= tcPackType->count()) return;
  const QSignalBlocker quiet(tcPackType);
  tcPackType->setCurrentIndex(position);
}

void TPackRecoderFrm::SelectRecorder(int direction) {
  if (direction == -1) direction = tsPack->currentIndex();
  PackRecorder* recorder = m_Manager.GetRecorderAt(tcPackType->currentIndex());
  if (recorder == nullptr) {
    m_CurRec = nullptr;
    m_PackModel.SetDirection(nullptr, false);
    m_WatchModel.SetDirection(nullptr);
    return;
  }
  const bool send = direction != kRecvTab;
  m_CurRec = send ? &recorder->GetSendRecorder() : &recorder->GetRecvRecorder();
  m_CurRecSends = send;
  m_Manager.ClearAllNotify();
  // PackArrived: runs on the recording thread and only sets the flag.
  m_CurRec->SetOnNewPack([newPack = m_NewPack] { newPack->store(true, std::memory_order_relaxed); });
  m_NotificationBound = true;
  // The link's sent records are whole frames, its received ones packets.
  m_PackModel.SetDirection(m_CurRec, send);
  m_WatchModel.SetDirection(m_CurRec);
}

void TPackRecoderFrm::ShowRecorderState() {
  if (m_CurRec == nullptr) return;
  cbEnable->setChecked(m_CurRec->IsEnabled());
  const WatchFilterMode mode = m_CurRec->GetFilterMode();
  cbSelWatch->setChecked(mode != wfNone);
  cbDisSelWatch->setChecked(mode == wfShowMatch);
  cbDisSelWatch->setEnabled(mode != wfNone);
  RefreshWatchList();
  RefreshPackList();
}

void TPackRecoderFrm::RefreshWatchList() { m_WatchModel.Refresh(); }

void TPackRecoderFrm::RefreshPackList() {
  // A list scrolled to its end follows the new rows; one the user scrolled
  // up stays where it is.
  const QScrollBar* scroll = lvPack->verticalScrollBar();
  const bool atEnd = scroll->value() >= scroll->maximum();
  const int rowsBefore = m_PackModel.rowCount();
  m_PackModel.Refresh();
  const int rows = m_PackModel.rowCount();
  if (atEnd && rows > rowsBefore) {
    // The scroll range follows new rows only at the next layout: lay out now.
    lvPack->doItemsLayout();
    lvPack->scrollToBottom();
  }
}

void TPackRecoderFrm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Shown by the program, not restored from an icon by the window system.
  if (!event->spontaneous()) tcPackTypeChange();
}

void TPackRecoderFrm::tcPackTypeChange() {
  SelectRecorder(-1);
  ShowRecorderState();
}

void TPackRecoderFrm::tsPackChange(int newTab) {
  SelectRecorder(newTab);
  ShowRecorderState();
}

void TPackRecoderFrm::cbEnableClick() {
  if (m_CurRec == nullptr) return;
  m_CurRec->SetEnable(cbEnable->isChecked());
}

void TPackRecoderFrm::cbEnableAllClick() {
  m_Manager.SetEnableAll(cbEnableAll->isChecked());
  ShowRecorderState();
}

void TPackRecoderFrm::cbSelWatchClick() {
  // "ConverseFilter" disabled keeps its mark: "EnableFilter" checked again
  // brings the converse filter back.
  cbDisSelWatch->setEnabled(cbSelWatch->isChecked());
  if (m_CurRec == nullptr) return;
  WatchFilterMode mode = wfNone;
  if (cbSelWatch->isChecked()) mode = cbDisSelWatch->isChecked() ? wfShowMatch : wfHideMatch;
  m_CurRec->SetFilterMode(mode);
  RefreshPackList();
}

void TPackRecoderFrm::btAddClick() {
  if (m_CurRec == nullptr) return;
  std::optional<QString> text;
  {
    const AskingScope asking(m_Asking);
    text = m_Dialogs->AskWatchString(this);
  }
  if (text) m_CurRec->AddWatch(text->toStdString());
  RefreshWatchList();
}

void TPackRecoderFrm::btDelClick() {
  if (m_CurRec == nullptr) return;
  m_CurRec->DeleteWatch(SelectedRow(*lvAttention));
  RefreshWatchList();
}

void TPackRecoderFrm::btClearClick() {
  if (m_CurRec == nullptr) return;
  m_CurRec->ClearWatch();
  RefreshWatchList();
}

void TPackRecoderFrm::miCopyClick() {
  if (m_CurRec == nullptr) return;
  const int row = SelectedRow(*lvPack);
  if (row < 0) return;
  const OneWayPackRec::PackPtr record = m_CurRec->GetViewPack(row);
  if (record == nullptr) return;
  QGuiApplication::clipboard()->setText(QString::fromLatin1(record->m_HexText));
}

void TPackRecoderFrm::miClearClick() {
  if (m_CurRec == nullptr) return;
  m_CurRec->ClearPacks();
  RefreshPackList();
}

void TPackRecoderFrm::niOutputClick() {
  if (m_CurRec == nullptr) return;
  std::optional<QString> fileName;
  {
    const AskingScope asking(m_Asking);
    fileName = m_Dialogs->AskOutputFile(this);
  }
  if (!fileName) return;
  WriteShownRecords(*fileName);
  // The list shows what was written.
  RefreshPackList();
}

// The shown records of the shown direction as a pcapng capture, through
// the same temporary-file-and-rename as the export.
void TPackRecoderFrm::miOutputPcapngClick() {
  if (m_CurRec == nullptr) return;
  std::optional<QString> fileName;
  {
    const AskingScope asking(m_Asking);
    fileName = m_Dialogs->AskCaptureFile(this);
  }
  if (!fileName) return;
  const CaptureDirection direction = m_CurRecSends ? CaptureDirection::kOutbound : CaptureDirection::kInbound;
  SaveCaptureFile(fileName->toLocal8Bit().constData(), DirectionRecords(ShownRecords(), direction));
  RefreshPackList();
}

std::vector<OneWayPackRec::PackPtr> TPackRecoderFrm::ShownRecords() {
  std::vector<OneWayPackRec::PackPtr> records;
  const int32_t rows = m_CurRec->ApplyFilter();
  records.reserve(static_cast<size_t>(rows));
  for (int32_t row = 0; row < rows; ++row) {
    if (OneWayPackRec::PackPtr record = m_CurRec->GetViewPack(row)) records.push_back(std::move(record));
  }
  return records;
}

// One line per shown record, each ended by CR LF: serial, time, session id
// in hex, pack order, length, hex text.
bool TPackRecoderFrm::WriteShownRecords(const QString& fileName) {
  std::string text;
  for (const OneWayPackRec::PackPtr& record : ShownRecords()) {
    // The serial is the unsigned count the list shows, also past 2^31.
    text += FormatText("%u [%s] [0x%x:%d](%d) %s\r\n", record->m_Serial, record->m_Time.c_str(),
                       record->m_SessionID, record->m_PackOrder, static_cast<int>(record->m_Data.size()),
                       record->m_HexText.c_str());
  }
  QFile file(fileName);
  const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                       file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
  if (!written) {
    GetLogger()->LogWarn("niOutputClick: cannot write %s: %s", fileName.toLocal8Bit().constData(),
                         file.errorString().toLocal8Bit().constData());
  }
  return written;
}

void TPackRecoderFrm::Timer1Timer() {
  // Taken before the refresh: a record stored while it runs sets the flag
  // again and is shown at the next tick.
  if (m_NewPack->exchange(false, std::memory_order_relaxed)) RefreshPackList();
}

}  // namespace maplink
