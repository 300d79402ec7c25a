// The thread list view over threads that are registered but never started:
// how SetListView sets a view up, what each cell reads, how a refresh
// changes the rows without disturbing the view, and how views are detached,
// replaced and forgotten.

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QTreeView>
#include <thread>

#include "ThreadListViewFixture.h"
#include "common/ManualClock.h"
#include "threads/ThreadTestSupport.h"
#include "ui/ThreadManagerInterface.h"

namespace maplink {
namespace {

using test::LogLevel;
using test::Row;
using test::Text;
using ::testing::ElementsAre;

// An empty subclass, so that the tests below share the fixture's members under this suite name.
class ThreadListViewTest : public test::ThreadListViewFixture {};

// Gives the row number of each row the selection model reports as fully selected, in the order it
// reports them; for example, a click on any cell of row 1 under row selection yields {1}.
std::vector<int> SelectedRows(const QAbstractItemView& view) {
  std::vector<int> rows;
  for (const QModelIndex& index : view.selectionModel()->selectedRows()) rows.push_back(index.row());
  return rows;
}

// The width the cells of "column" need.
int ContentsWidth(const QAbstractItemView& view, int column) { return view.sizeHintForColumn(column); }

// Every column at least as wide as its header's text: none reads clipped.
void ExpectHeadersFit(const QHeaderView& header) {
  // The loop below checks only the header's own sections, so the count must first equal the
  // model's column count.
  ASSERT_EQ(header.count(), ThreadListModel::kColumnCount);
  for (int column = 0; column < header.count(); ++column) {
    // sectionSizeHint is the width the caption needs, so a narrower section would clip it.
    EXPECT_GE(header.sectionSize(column), header.sectionSizeHint(column)) << "column " << column;
    // Also rejects a collapsed column, whose size hint could itself be 0.
    EXPECT_GT(header.sectionSize(column), 0);
  }
}

TEST_F(ThreadListViewTest, SetListViewMakesTheViewAReadOnlyListOfThreads) {
  AddIdleThreads({"SendToGameServer", "RecvFromGameServer"});
  Attach(m_Table);
  const QAbstractItemModel& model = *m_Table.model();
  // Two threads are registered, but the model stays empty until RefreshListView is called.
  EXPECT_EQ(model.rowCount(), 0) << "the rows come with the first refresh";
  std::vector<std::string> captions;
  for (int column = 0; column < model.columnCount(); ++column) {
    captions.push_back(Text(model.headerData(column, Qt::Horizontal)));
  }
  EXPECT_THAT(captions,
              ElementsAre("Thread Name", "Thread ID", "CPU Useage", "Kernel CPU Useage", "Thread State"));
  ExpectHeadersFit(*m_Table.horizontalHeader());
  EXPECT_TRUE(m_Table.showGrid());
  EXPECT_EQ(m_Table.editTriggers(), QAbstractItemView::NoEditTriggers);

  // After the refresh there is one row for each registered thread.
  m_View.RefreshListView();
  ASSERT_EQ(Rows(), 2);
  const QModelIndex cell = model.index(0, ThreadListModel::kNameColumn);
  EXPECT_FALSE(model.flags(cell) & Qt::ItemIsEditable);
  // A false return shows that the model itself refuses edits, not just the view's edit triggers.
  EXPECT_FALSE(m_Table.model()->setData(cell, QStringLiteral("renamed")));

  // A click on one cell selects its whole row.
  m_Table.resize(600, 200);
  // The view must be shown and exposed, so that visualRect gives real geometry for the click.
  m_Table.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_Table));
  const QModelIndex clicked = model.index(1, ThreadListModel::kCpuColumn);
  QTest::mouseClick(m_Table.viewport(), Qt::LeftButton, {}, m_Table.visualRect(clicked).center());
  // Only row 1 is selected, even though the click landed on a single CPU cell.
  EXPECT_THAT(SelectedRows(m_Table), ElementsAre(1));
  EXPECT_TRUE(m_Table.selectionModel()->isRowSelected(1, QModelIndex()));
}

TEST_F(ThreadListViewTest, EachRowReadsItsThreadFromTheManager) {
  AddIdleThreads({"SendToGameServer", "RecvFromGameServer"});
  Attach(m_Table);
  m_View.RefreshListView();
  ASSERT_EQ(Rows(), 2);
  const std::vector<std::string> names{"SendToGameServer", "RecvFromGameServer"};
  for (int row = 0; row < 2; ++row) {
    // Row n reads the manager's thread n, so rows follow registration order.
    const uint32_t id = m_Manager.GetThread(row)->GetThreadId();
    // A thread that was never started still has a nonzero id, which the ID column shows as text.
    EXPECT_NE(id, 0u);
    // An idle thread shows 0 in both CPU columns and the state "Suspended".
    EXPECT_THAT(TableRow(row), ElementsAre(names[row], std::to_string(id), "0", "0", "Suspended"));
  }
}

TEST_F(ThreadListViewTest, CellsOfKnownFiguresAndOfAMissingThread) {
  test::ManualClock clock{5000};
  test::FakeCpuTimes cpu;
  test::RecordingSleeper sleeper;
  // The manual clock and fake CPU times make the figures exact, with no real time passing.
  SingleThread thread("Probe", false, ThreadFunc{}, ThreadContext{m_Manager, clock, cpu, sleeper});
  // A baseline, then a period in which the process used 1000 units, the
  // thread 120 in the kernel and 250 in user mode.
  cpu.Set({.Kernel = 1000, .User = 3000}, {.Kernel = 100, .User = 100});
  // The first UpdateCpuUsage only sets the baseline the next call measures from.
  thread.UpdateCpuUsage();
  clock.Advance(1000);
  cpu.Set({.Kernel = 1200, .User = 3800}, {.Kernel = 220, .User = 350});
  // Process delta: 200 kernel + 800 user = 1000. Thread delta: 120 kernel + 250 user = 370. So CPU
  // is 370/1000 = 37 percent and kernel CPU is 120/1000 = 12 percent.
  thread.UpdateCpuUsage();

  std::vector<std::string> cells;
  std::vector<bool> missingHasCell;
  for (int column = 0; column < ThreadListModel::kColumnCount; ++column) {
    cells.push_back(Text(ThreadListModel::CellText(&thread, column)));
    // Records whether each cell of a missing thread holds a value at all.
    missingHasCell.push_back(ThreadListModel::CellText(nullptr, column).isValid());
  }
  EXPECT_THAT(cells, ElementsAre("Probe", std::to_string(thread.GetThreadId()), "37", "12", "Suspended"));
  EXPECT_EQ(Text(ThreadListModel::CellText(nullptr, ThreadListModel::kNameColumn)), "ERROR");
  // For a missing thread only the name column has a value; every other column is an invalid
  // QVariant.
  EXPECT_THAT(missingHasCell, ElementsAre(true, false, false, false, false));
}

TEST_F(ThreadListViewTest, RowsOfEndedRegistrationsReadErrorUntilTheNextRefresh) {
  AddIdleThreads({"SendToGameServer", "RecvFromGameServer"});
  Attach(m_Table);
  m_View.RefreshListView();
  m_Manager.ExitAll();
  // ExitAll removes the registrations but not the rows, since the row count changes only on a
  // refresh.
  ASSERT_EQ(Rows(), 2);
  // Each row now finds no thread, so it shows the missing-thread cells: "ERROR" for the name and
  // nothing else.
  EXPECT_THAT(TableRow(0), ElementsAre("ERROR", "", "", "", ""));
  EXPECT_THAT(TableRow(1), ElementsAre("ERROR", "", "", "", ""));
  m_View.RefreshListView();
  EXPECT_EQ(Rows(), 0);
}

TEST_F(ThreadListViewTest, RefreshAddsAndRemovesRowsWithoutMovingTheView) {
  std::vector<std::string> names;
  // Forty rows are more than a 200-pixel-high table can show, so the view can scroll.
  for (int i = 0; i < 40; ++i) names.push_back("Worker" + std::to_string(i));
  AddIdleThreads(names);
  m_Table.resize(600, 200);
  m_Table.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_Table));
  Attach(m_Table);
  m_View.RefreshListView();
  QCoreApplication::processEvents();  // the view lays the new rows out
  ASSERT_EQ(Rows(), 40);

  const QAbstractItemModel& model = *m_Table.model();
  // These spies show whether a refresh resets the whole model or removes rows.
  QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
  QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
  // Puts row 20 at the top, which needs a nonzero scroll value.
  m_Table.scrollTo(model.index(20, 0), QAbstractItemView::PositionAtTop);
  const int scrolled = m_Table.verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);
  m_Table.selectRow(22);

  AddIdleThreads({"Late0", "Late1", "Late2"});
  m_View.RefreshListView();
  QCoreApplication::processEvents();
  // The three new threads are appended after the 40 existing rows, so those keep their indices,
  // which the scroll and selection checks below rely on.
  EXPECT_EQ(Rows(), 43);
  EXPECT_EQ(m_Table.verticalScrollBar()->value(), scrolled);
  EXPECT_THAT(SelectedRows(m_Table), ElementsAre(22));
  EXPECT_EQ(m_Table.currentIndex().row(), 22);
  EXPECT_EQ(Row(m_Table, 42)[0], "Late2");

  m_Manager.ExitAll();
  m_View.RefreshListView();
  EXPECT_EQ(Rows(), 0);
  // All 43 rows go in a single removal, and without a reset the view keeps no stale rows.
  EXPECT_EQ(removals.count(), 1);
  EXPECT_EQ(resets.count(), 0);
}

// Counts the paint events of the widget it watches.
class PaintCounter final : public QObject {
 public:
  explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  int Count() const { return m_Count; }
  // Lets the pending paints happen: events until a pass paints nothing.
  void Settle() {
    for (int pass = 0; pass < 20; ++pass) {
      const int before = m_Count;
      QCoreApplication::processEvents();
      if (m_Count == before) return;
    }
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++m_Count;
    // Returning false lets the paint event still reach the widget.
    return false;
  }

 private:
  int m_Count = 0;
};

TEST_F(ThreadListViewTest, RefreshRepaintsTheRowsShownEvenWhenTheCountStays) {
  AddIdleThreads({"SendToGameServer", "RecvFromGameServer"});
  m_Table.resize(600, 200);
  m_Table.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_Table));
  Attach(m_Table);
  m_View.RefreshListView();
  PaintCounter paints(*m_Table.viewport());
  // Lets the first refresh's paints finish, so they are not part of the baseline.
  paints.Settle();
  const int before = paints.Count();
  // The row count stays at 2, yet the repaint count must still rise.
  m_View.RefreshListView();
  paints.Settle();
  EXPECT_GT(paints.Count(), before);
}

// A detached view is not touched: it keeps its model and the rows of its
// last refresh, which read the live figures when it repaints.
TEST_F(ThreadListViewTest, NullDetachesTheViewWithoutTouchingItAndLaterRefreshesDoNothing) {
  AddIdleThreads({"SendToGameServer"});
  Attach(m_Table);
  m_View.RefreshListView();
  const QAbstractItemModel* model = m_Table.model();
  // Detaching leaves the table's model and rows as they are.
  m_View.SetListView(nullptr);
  AddIdleThreads({"RecvFromGameServer"});
  m_View.RefreshListView();
  EXPECT_EQ(m_Table.model(), model);
  ASSERT_EQ(Rows(), 1) << "no refresh reaches a detached view";
  EXPECT_EQ(Row(m_Table, 0)[0], "SendToGameServer");
  // A detach on the display thread logs no warning.
  EXPECT_TRUE(m_Capture.Texts(LogLevel::Warn).empty());
}

// A refresh widens the columns whose cells no longer fit and never narrows
// one, also one the person widened.
TEST_F(ThreadListViewTest, ARefreshWidensTheColumnsTheirCellsNoLongerFit) {
  AddIdleThreads({"SendToGameServer"});
  Attach(m_Table);
  m_View.RefreshListView();
  QHeaderView& header = *m_Table.horizontalHeader();
  ExpectHeadersFit(header);
  // The width after the first refresh, which the longer name must later exceed.
  const int nameWidth = header.sectionSize(ThreadListModel::kNameColumn);
  EXPECT_GE(nameWidth, ContentsWidth(m_Table, ThreadListModel::kNameColumn));

  AddIdleThreads({"AThreadWithAVeryMuchLongerNameThanTheOthers"});
  m_View.RefreshListView();
  // The new name is wider than the column, so the refresh widens it to fit.
  EXPECT_GT(header.sectionSize(ThreadListModel::kNameColumn), nameWidth);
  EXPECT_GE(header.sectionSize(ThreadListModel::kNameColumn),
            ContentsWidth(m_Table, ThreadListModel::kNameColumn));

  // A width set by hand, 200 pixels more than the refresh chose, which the next refresh must keep.
  const int widened = header.sectionSize(ThreadListModel::kStateColumn) + 200;
  header.resizeSection(ThreadListModel::kStateColumn, widened);
  m_View.RefreshListView();
  EXPECT_EQ(header.sectionSize(ThreadListModel::kStateColumn), widened);
}

TEST_F(ThreadListViewTest, AnotherViewTakesOverAndIsSetUpAfresh) {
  AddIdleThreads({"SendToGameServer", "RecvFromGameServer"});
  Attach(m_Table);
  QTreeView tree;
  // Attaching the tree while the table is attached moves the refreshes to the tree.
  Attach(tree);
  // The tree gets its own model, which is empty until the next refresh.
  EXPECT_EQ(tree.model()->rowCount(), 0);
  ExpectHeadersFit(*tree.header());
  EXPECT_EQ(tree.selectionBehavior(), QAbstractItemView::SelectRows);
  m_View.RefreshListView();
  ASSERT_EQ(tree.model()->rowCount(), 2);
  EXPECT_EQ(Row(tree, 1)[0], "RecvFromGameServer");
  ASSERT_NE(m_Table.model(), nullptr) << "the first view keeps its model";
  // The table was never refreshed before the tree took over, so it still has 0 rows.
  EXPECT_EQ(Rows(), 0) << "and is refreshed no more";
}

TEST_F(ThreadListViewTest, AViewAttachedAgainGetsOneFreshModel) {
  AddIdleThreads({"SendToGameServer"});
  Attach(m_Table);
  m_View.RefreshListView();
  // Attaching the same view again replaces its model with a new, empty one.
  Attach(m_Table);
  EXPECT_EQ(Rows(), 0);
  // The model is a child of the view, so exactly one child model means the earlier one was
  // deleted.
  EXPECT_EQ(m_Table.findChildren<QAbstractItemModel*>().size(), 1) << "the earlier model is gone";
  m_View.RefreshListView();
  EXPECT_EQ(Rows(), 1);
}

TEST_F(ThreadListViewTest, AViewTheHostDestroyedIsForgotten) {
  AddIdleThreads({"SendToGameServer"});
  auto table = std::make_unique<QTableView>();
  Attach(*table);
  m_View.RefreshListView();
  // Destroys the view while it is still attached.
  table.reset();
  // Neither this refresh nor the detach below may touch the destroyed view.
  m_View.RefreshListView();
  m_View.SetListView(nullptr);
  Attach(m_Table);
  m_View.RefreshListView();
  // A later attach and refresh still work as usual.
  EXPECT_EQ(Rows(), 1);
}

TEST_F(ThreadListViewTest, AModelTheHostSetsLaterStaysOnDetach) {
  Attach(m_Table);
  QStringListModel hostModel;
  m_Table.setModel(&hostModel);
  m_View.SetListView(nullptr);
  // The detach does not remove a model the host set after the attach.
  EXPECT_EQ(m_Table.model(), &hostModel);
  // Takes the local model out of the view before it goes out of scope, while the view lives on.
  m_Table.setModel(nullptr);
}

TEST_F(ThreadListViewTest, CallsOffTheDisplayThreadWarnAndTouchNothing) {
  AddIdleThreads({"SendToGameServer"});
  Attach(m_Table);
  const QAbstractItemModel* model = m_Table.model();
  std::thread other([this] {
    m_View.SetListView(nullptr);
    m_View.RefreshListView();
  });
  // The join makes both calls finish before the checks run.
  other.join();
  EXPECT_EQ(m_Table.model(), model);
  EXPECT_EQ(Rows(), 0);
  // Each call logs exactly one warning and changes neither the model nor the rows.
  EXPECT_EQ(m_Capture.Count(LogLevel::Warn, "SetListView: called off the QApplication's thread"), 1);
  EXPECT_EQ(m_Capture.Count(LogLevel::Warn, "RefreshListView: called off the QApplication's thread"), 1);
}

// The module's own interface hands the name and the flag on to the module's
// thread manager; a null name registers the thread without a name.
TEST(ThreadManagerInterfaceTest, AddThreadPassesTheNameAndTheFlagOn) {
  test::LogCapture capture;
  IThreadManagerInterface* threads = GetThreadManagerInterface();
  threads->AddThread("WithComponents", ThreadFunc{}, true);
  threads->AddThread("WithoutComponents", ThreadFunc{}, false);
  // A null name is registered as an empty name and logs one warning.
  threads->AddThread(nullptr, ThreadFunc{}, false);
  ASSERT_EQ(threads->GetThreadCount(), 3);
  const ThreadManager& manager = GetThreadManager();
  EXPECT_EQ(manager.GetThread(0)->GetName(), "WithComponents");
  // The last AddThread argument becomes the thread's GetCoInit.
  EXPECT_TRUE(manager.GetThread(0)->GetCoInit());
  EXPECT_FALSE(manager.GetThread(1)->GetCoInit());
  EXPECT_EQ(manager.GetThread(2)->GetName(), "");
  EXPECT_EQ(capture.Count(LogLevel::Warn, "AddThread: no name given"), 1);
  // ExitAll through the interface empties the module's thread manager.
  threads->ExitAll();
  EXPECT_EQ(threads->GetThreadCount(), 0);
}

}  // namespace
}  // namespace maplink
