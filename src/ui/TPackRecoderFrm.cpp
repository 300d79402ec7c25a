#include "ui/TPackRecoderFrm.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "recorder/PackCapture.h"
#include "support/LogBinding.h"
#include "support/TextFormat.h"
#include "ui/GlyphRunDelegate.h"
#include "ui/WatchHexText.h"

namespace maplink {

namespace {

constexpr int kClientWidth = 520;
constexpr int kClientHeight = 464;
constexpr int kRecorderTabsHeight = 25;
constexpr int kWatchBoxHeight = 186;
constexpr int kDirectionTabsHeight = 21;
constexpr int kTimerIntervalMs = 10;
constexpr int kStatusIntervalMs = 1000;
// While records stream in, the list shows them at most once in this span
// (25 times a second).
constexpr uint32_t kFrameMs = 40;
// While records arrive the status line follows them at most this often.
constexpr uint32_t kStatusWhileArrivingMs = 250;
constexpr int kWatchColumnWidth = 350;
constexpr int kPackColumnWidth = 64;
constexpr int kRowPadding = 4;
constexpr int kTimeColumnWidth = 80;
// "信息" is never narrower than this: its header stays readable.
constexpr int kInfoColumnMinWidth = 80;
constexpr int kRecvTab = 0;
constexpr QSize kButtonSize(75, 25);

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

// Whether every direction of every recorder records (checked), none does
// (unchecked) or some do (partly checked).
Qt::CheckState RecordingState(PackRecorderManager& manager) {
  int directions = 0;
  int enabled = 0;
  for (int32_t position = 0; position < manager.GetRecorderCount(); ++position) {
    PackRecorder* recorder = manager.GetRecorderAt(position);
    if (recorder == nullptr) continue;
    for (const OneWayPackRec* direction : {&recorder->GetRecvRecorder(), &recorder->GetSendRecorder()}) {
      ++directions;
      if (direction->IsEnabled()) ++enabled;
    }
  }
  if (enabled == 0) return Qt::Unchecked;
  return enabled == directions ? Qt::Checked : Qt::PartiallyChecked;
}

// The selected row of list, or -1.
int SelectedRow(const QTableView& list) {
  const QModelIndexList rows = list.selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

}  // namespace

TPackRecoderFrm::TPackRecoderFrm(PackRecorderManager& manager, std::unique_ptr<RecorderDialogs> dialogs,
                                 const platform::Clock& clock)
    : m_Manager(manager), m_Dialogs(std::move(dialogs)), m_Clock(clock), m_Status(clock) {
  setObjectName(QStringLiteral("PackRecoderFrm"));
  setWindowTitle(QStringLiteral("封包记录"));
  BuildControls();
  resize(kClientWidth, kClientHeight);

  Timer1 = Named(new QTimer(this), "Timer1");
  Timer1->setInterval(kTimerIntervalMs);
  connect(Timer1, &QTimer::timeout, this, &TPackRecoderFrm::Timer1Timer);
  Timer1->start();
  tmStatus = Named(new QTimer(this), "tmStatus");
  tmStatus->setInterval(kStatusIntervalMs);
  connect(tmStatus, &QTimer::timeout, this, &TPackRecoderFrm::RefreshStatusLine);
  tmStatus->start();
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

  auto* bottomRow = new QHBoxLayout();
  tsPack = Named(new QTabBar(this), "tsPack");
  tsPack->setShape(QTabBar::RoundedSouth);
  tsPack->setFixedHeight(kDirectionTabsHeight);
  tsPack->setExpanding(false);
  tsPack->addTab(QStringLiteral("Recv"));
  tsPack->addTab(QStringLiteral("Send"));
  tsPack->setCurrentIndex(kRecvTab);
  connect(tsPack, &QTabBar::currentChanged, this, &TPackRecoderFrm::tsPackChange);
  lbStatus = Named(new QLabel(this), "lbStatus");
  // Long notices are cut at the window's edge instead of widening it.
  lbStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bottomRow->addWidget(tsPack);
  bottomRow->addSpacing(8);
  bottomRow->addWidget(lbStatus, 1);
  form->addLayout(bottomRow);
}

void TPackRecoderFrm::KeepInformationColumnInView() {
  // Narrower than this, "信息" and its header would leave the list. The
  // frame is the style's, known once the list is polished.
  lvPack->setMinimumWidth(m_FixedColumnsWidth + kInfoColumnMinWidth +
                          lvPack->verticalScrollBar()->sizeHint().width() + 2 * lvPack->frameWidth());
}

void TPackRecoderFrm::BuildWatchBox() {
  GroupBox1 = Named(new QGroupBox(QStringLiteral("PackWatch"), this), "GroupBox1");
  GroupBox1->setFixedHeight(kWatchBoxHeight);
  // The switches in a row, the watch list beside its buttons below them;
  // the list takes the width the window gives.
  auto* box = new QVBoxLayout(GroupBox1);
  box->setContentsMargins(8, 2, 8, 8);
  box->setSpacing(4);
  auto* switches = new QHBoxLayout();
  switches->setSpacing(12);
  box->addLayout(switches);
  auto* watchRow = new QHBoxLayout();
  box->addLayout(watchRow, 1);
  auto* buttons = new QVBoxLayout();
  buttons->setSpacing(6);
  buttons->addStretch(1);

  cbEnable = Named(new QCheckBox(QStringLiteral("EnableWatch"), GroupBox1), "cbEnable");
  cbSelWatch = Named(new QCheckBox(QStringLiteral("EnableFilter"), GroupBox1), "cbSelWatch");
  cbDisSelWatch = Named(new QCheckBox(QStringLiteral("ConverseFilter"), GroupBox1), "cbDisSelWatch");
  cbDisSelWatch->setEnabled(false);
  for (QCheckBox* check : {cbEnable, cbSelWatch, cbDisSelWatch}) switches->addWidget(check);
  switches->addStretch(1);
  connect(cbEnable, &QCheckBox::clicked, this, &TPackRecoderFrm::cbEnableClick);
  connect(cbSelWatch, &QCheckBox::clicked, this, &TPackRecoderFrm::cbSelWatchClick);
  connect(cbDisSelWatch, &QCheckBox::clicked, this, &TPackRecoderFrm::cbSelWatchClick);

  lvAttention = Named(new QTableView(GroupBox1), "lvAttention");
  SetUpReportList(*lvAttention);
  lvAttention->horizontalHeader()->hide();
  lvAttention->setModel(&m_WatchModel);
  lvAttention->setColumnWidth(0, kWatchColumnWidth);

  btAdd = Named(new QPushButton(QStringLiteral("AddFilter"), GroupBox1), "btAdd");
  btDel = Named(new QPushButton(QStringLiteral("Del"), GroupBox1), "btDel");
  btClear = Named(new QPushButton(QStringLiteral("Clear"), GroupBox1), "btClear");
  for (QPushButton* button : {btAdd, btDel, btClear}) {
    button->setFixedSize(kButtonSize);
    buttons->addWidget(button);
  }
  watchRow->addWidget(lvAttention, 1);
  watchRow->addLayout(buttons);
  connect(btAdd, &QPushButton::clicked, this, &TPackRecoderFrm::btAddClick);
  connect(btDel, &QPushButton::clicked, this, &TPackRecoderFrm::btDelClick);
  connect(btClear, &QPushButton::clicked, this, &TPackRecoderFrm::btClearClick);
}

void TPackRecoderFrm::BuildPackList() {
  lvPack = Named(new QTableView(this), "lvPack");
  SetUpReportList(*lvPack);
  lvPack->setModel(&m_PackModel);
  lvPack->setItemDelegate(new GlyphRunDelegate(lvPack));
  QHeaderView& header = *lvPack->horizontalHeader();
  // Each column as wide as its header needs, "时间" as its text; "信息"
  // takes the rest of the width, so its header and the start of every hex
  // text are in view without scrolling sideways.
  header.setMinimumSectionSize(0);
  header.setDefaultSectionSize(kPackColumnWidth);
  int fixedWidth = 0;
  for (int column = 0; column < PackListModel::kInfoColumn; ++column) {
    const int least = column == PackListModel::kTimeColumn ? kTimeColumnWidth : kPackColumnWidth;
    header.resizeSection(column, std::max(least, header.sectionSizeHint(column)));
    fixedWidth += header.sectionSize(column);
  }
  header.setStretchLastSection(true);
  m_FixedColumnsWidth = fixedWidth;
  lvPack->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  BuildDataMenu();
  lvPack->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lvPack, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& position) { pmData->popup(lvPack->viewport()->mapToGlobal(position)); });
  // A row selected holds the list still; no selection, or the list
  // scrolled to its end by the person, lets it follow again.
  connect(lvPack->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const bool selected = lvPack->selectionModel()->hasSelection();
    if (selected && !m_HoldRow) {
      m_ResumeAtEnd = IsFollowing();
      m_HoldRow = true;
    } else if (!selected && m_HoldRow) {
      m_HoldRow = false;
      if (m_ResumeAtEnd) lvPack->scrollToBottom();
    }
  });
  connect(lvPack->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (value >= lvPack->verticalScrollBar()->maximum()) m_HoldRow = false;
  });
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
    RestartStatusLine();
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
  RestartStatusLine();
}

void TPackRecoderFrm::ShowRecorderState() {
  if (m_CurRec != nullptr) {
    const WatchFilterMode mode = m_CurRec->GetFilterMode();
    cbSelWatch->setChecked(mode != wfNone);
    cbDisSelWatch->setChecked(mode == wfShowMatch);
    cbDisSelWatch->setEnabled(mode != wfNone);
    RefreshWatchList();
    RefreshPackList();
  }
  // Shows the enable boxes too.
  RefreshStatusLine();
}

void TPackRecoderFrm::ShowEnableState() {
  cbEnableAll->setCheckState(RecordingState(m_Manager));
  if (m_CurRec != nullptr) cbEnable->setChecked(m_CurRec->IsEnabled());
}

void TPackRecoderFrm::RefreshWatchList() { m_WatchModel.Refresh(); }

bool TPackRecoderFrm::IsFollowing() const {
  const QScrollBar* scroll = lvPack->verticalScrollBar();
  return !m_HoldRow && scroll->value() >= scroll->maximum();
}

void TPackRecoderFrm::RefreshPackList() {
  // A list that follows shows the new rows; one the person scrolled up, or
  // holds a row of, stays where it is.
  const bool following = IsFollowing();
  const int rowsBefore = m_PackModel.rowCount();
  m_PackModel.Refresh();
  const int rows = m_PackModel.rowCount();
  if (following && rows > rowsBefore) {
    // The scroll range follows new rows only at the next layout: lay out now.
    lvPack->doItemsLayout();
    lvPack->scrollToBottom();
  }
}

void TPackRecoderFrm::RestartStatusLine() {
  if (m_CurRec == nullptr) {
    m_Status.Restart(0, 0);
  } else {
    m_Status.Restart(m_CurRec->GetPackCount(), m_CurRec->GetStoredCount());
  }
  RefreshStatusLine();
}

void TPackRecoderFrm::RefreshStatusLine() {
  m_StatusShownAt = m_Clock.NowMs();
  // Also where a host or another thread switched recording without the window.
  ShowEnableState();
  if (m_CurRec != nullptr) {
    m_Status.Take(m_CurRec->GetPackCount(), m_PackModel.rowCount(), m_CurRec->GetStoredCount());
  }
  lbStatus->setText(m_Status.Text());
}

void TPackRecoderFrm::showEvent(QShowEvent* event) {
  KeepInformationColumnInView();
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
  ShowEnableState();
}

void TPackRecoderFrm::cbEnableAllClick() {
  // From the state the recorders are in, not the one the box was showing:
  // every recorder recording switches all off, anything else all on.
  m_Manager.SetEnableAll(RecordingState(m_Manager) != Qt::Checked);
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
  if (text) {
    // In the hex text's own form, so it matches what it looks like it
    // matches; text that is no hex bytes is refused.
    if (const std::optional<std::string> watch = NormaliseWatchHex(text->toStdString())) {
      m_CurRec->AddWatch(*watch);
    } else {
      m_Status.ShowNotice(QStringLiteral("not added: \"%1\" is not hex bytes (like FF CC 49)").arg(*text));
      RefreshStatusLine();
    }
  }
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
  RestartStatusLine();
}

void TPackRecoderFrm::niOutputClick() {
  if (m_CurRec == nullptr) return;
  std::optional<QString> fileName;
  {
    const AskingScope asking(m_Asking);
    fileName = m_Dialogs->AskOutputFile(this, SuggestedFileName("txt"));
  }
  if (!fileName) return;
  QString failure;
  const int records = WriteShownRecords(*fileName, failure);
  // The list shows what was written.
  RefreshPackList();
  ReportSave(*fileName, records, failure);
}

// The shown records of the shown direction as a pcapng capture, through
// the same temporary-file-and-rename as the export.
void TPackRecoderFrm::miOutputPcapngClick() {
  if (m_CurRec == nullptr) return;
  std::optional<QString> fileName;
  {
    const AskingScope asking(m_Asking);
    fileName = m_Dialogs->AskCaptureFile(this, SuggestedFileName("pcapng"));
  }
  if (!fileName) return;
  const CaptureDirection direction = m_CurRecSends ? CaptureDirection::kOutbound : CaptureDirection::kInbound;
  std::string reason;
  const int32_t records =
      SaveCaptureFile(fileName->toLocal8Bit().constData(), DirectionRecords(ShownRecords(), direction), &reason);
  RefreshPackList();
  ReportSave(*fileName, records, QString::fromLocal8Bit(reason));
}

QString TPackRecoderFrm::SuggestedFileName(const char* extension) const {
  QString name = tcPackType->tabText(tcPackType->currentIndex());
  // Kept to characters every file system takes.
  for (QChar& character : name) {
    if (!character.isLetterOrNumber() && character != u'-' && character != u'_') character = u'_';
  }
  if (name.isEmpty()) name = QStringLiteral("recorder");
  return QStringLiteral("%1-%2-%3.%4")
      .arg(name, m_CurRecSends ? QStringLiteral("Send") : QStringLiteral("Recv"),
           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")), QString::fromLatin1(extension));
}

void TPackRecoderFrm::ReportSave(const QString& fileName, int records, const QString& failure) {
  if (records >= 0) {
    m_Status.ShowNotice(QStringLiteral("saved %1 records to %2").arg(records).arg(fileName));
    RefreshStatusLine();
    return;
  }
  const AskingScope asking(m_Asking);
  m_Dialogs->ShowSaveFailed(this, QStringLiteral("Nothing was saved to %1:\n%2").arg(fileName, failure));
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
int TPackRecoderFrm::WriteShownRecords(const QString& fileName, QString& reason) {
  std::string text;
  const std::vector<OneWayPackRec::PackPtr> records = ShownRecords();
  for (const OneWayPackRec::PackPtr& record : records) {
    // The serial is the unsigned count the list shows, also past 2^31.
    text += FormatText("%u [%s] [0x%x:%d](%d) %s\r\n", record->m_Serial, record->m_Time.c_str(),
                       record->m_SessionID, record->m_PackOrder, static_cast<int>(record->m_Data.size()),
                       record->m_HexText.c_str());
  }
  QFile file(fileName);
  const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                       file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
  if (!written) {
    reason = file.errorString();
    GetLogger()->LogWarn("niOutputClick: cannot write %s: %s", fileName.toLocal8Bit().constData(),
                         reason.toLocal8Bit().constData());
    return -1;
  }
  return static_cast<int>(records.size());
}

void TPackRecoderFrm::Timer1Timer() {
  if (!m_NewPack->load(std::memory_order_relaxed)) return;
  // Every refresh that adds rows lays the list out and repaints all of it
  // (Qt's table view does on any row count change), at a cost that grows
  // with the window. While records stream in, the list is refreshed at most
  // once a frame; a record after a quiet spell is shown at once.
  const uint32_t now = platform::SystemClock().NowMs();
  if (now - m_PackListShownAt < kFrameMs) return;
  m_PackListShownAt = now;
  // Taken before the refresh: a record stored while it runs sets the flag
  // again and is shown at a later tick.
  m_NewPack->store(false, std::memory_order_relaxed);
  RefreshPackList();
  if (m_Clock.NowMs() - m_StatusShownAt >= kStatusWhileArrivingMs) RefreshStatusLine();
}

}  // namespace maplink
