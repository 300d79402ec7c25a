// The thread manager over real worker threads: registration, StartAll,
// StopAll and ExitAll with their log lines, ended threads, foreign events,
// the destructor, and the module's own manager.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ThreadTestSupport.h"
#include "common/WaitUntil.h"
#include "common/Watchdog.h"
#include "platform/Process.h"
#include "threads/ThreadManager.h"

namespace maplink {
namespace {

using test::LogLevel;
using test::WaitUntil;
using namespace std::chrono_literals;

// Collects the Info texts that begin with prefix, in capture order; rfind(prefix, 0) matches only
// at position 0, which makes it a starts-with test.
std::vector<std::string> InfoLinesStartingWith(const test::LogCapture& capture, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& text : capture.Texts(LogLevel::Info)) {
    if (text.rfind(prefix, 0) == 0) found.push_back(text);
  }
  return found;
}

// Members are destroyed in reverse order, so m_Manager goes before m_Capture.
class ThreadManagerTest : public ::testing::Test {
 protected:
  test::LogCapture m_Capture;
  ThreadManager m_Manager;
};

TEST_F(ThreadManagerTest, StartAllWithoutThreadsOnlySetsTheFlag) {
  EXPECT_FALSE(m_Manager.IsStarted());
  // StartAll returns the number of threads it started: 0 here, with no log line, yet IsStarted
  // still turns true.
  EXPECT_EQ(m_Manager.StartAll(), 0);
  EXPECT_TRUE(m_Manager.IsStarted());
  EXPECT_TRUE(m_Capture.Lines().empty());
}

TEST_F(ThreadManagerTest, StartAllAndExitAllLogEachThreadInRegistrationOrder) {
  test::FuncProbe send(test::Returns(1));
  test::FuncProbe recv(test::Returns(1));
  m_Manager.AddThread("SendToGameServer", send.Func(), false);
  m_Manager.AddThread("RecvFromGameServer", recv.Func(), false);
  ASSERT_EQ(m_Manager.GetThreadCount(), 2);

  EXPECT_EQ(m_Manager.StartAll(), 2);
  // The OK line names the thread that called StartAll, not the started worker, so the expected id
  // is this test thread's.
  const std::string caller = std::to_string(platform::CurrentThreadId());
  EXPECT_EQ(InfoLinesStartingWith(m_Capture, "Starting thread"),
            (std::vector<std::string>{
                "Starting thread : SendToGameServer...",
                "Starting thread : SendToGameServer OK! CurrentThreadID = " + caller,
                "Starting thread : RecvFromGameServer...",
                "Starting thread : RecvFromGameServer OK! CurrentThreadID = " + caller,
            }));
  ASSERT_TRUE(WaitUntil([&] { return send.Calls() > 0 && recv.Calls() > 0; }));
  // Indexes follow registration order: the first thread gets 0 and the second gets 1, and each
  // function receives its own index.
  EXPECT_EQ(send.LastIndex(), 0);
  EXPECT_EQ(recv.LastIndex(), 1);

  m_Manager.ExitAll();
  const auto lines = m_Capture.Lines();
  const int sendPrepare = test::IndexOf(lines, LogLevel::Info, "SendToGameServer Thread Prepare Exit");
  const int recvPrepare = test::IndexOf(lines, LogLevel::Info, "RecvFromGameServer Thread Prepare Exit");
  const int sendExit = test::IndexOf(lines, LogLevel::Info, "SendToGameServer Thread Exit");
  const int recvExit = test::IndexOf(lines, LogLevel::Info, "RecvFromGameServer Thread Exit");
  const int allExited = test::IndexOf(lines, LogLevel::Info, "All Thread Exit OK!");
  EXPECT_GE(sendPrepare, 0);
  EXPECT_GT(sendExit, sendPrepare);
  // ExitAll finishes one thread's prepare and exit lines before it begins the next thread's, and
  // "All Thread Exit OK!" comes last.
  EXPECT_GT(recvPrepare, sendExit) << "one thread after the other";
  EXPECT_GT(recvExit, recvPrepare);
  EXPECT_GT(allExited, recvExit);
  EXPECT_FALSE(m_Manager.IsStarted());
  EXPECT_EQ(m_Manager.GetThreadCount(), 0);
  // After ExitAll the list is empty, so row 0 is out of range and yields null.
  EXPECT_EQ(m_Manager.GetThread(0), nullptr);

  // Registration after ExitAll starts counting from 0 again.
  m_Manager.AddThread("Again", send.Func(), false);
  EXPECT_EQ(m_Manager.GetThread(0)->GetThreadIndex(), 0) << "indexes count from 0 again";
  m_Manager.ExitAll();
}

TEST_F(ThreadManagerTest, StopAllStartsThreadsNeverStartedAndParksThem) {
  test::FuncProbe probe(test::Returns(0));
  for (const char* name : {"First", "Second"}) m_Manager.AddThread(name, probe.Func(), false);

  // StopAll on threads never started still resumes them. Each writes its start line, acknowledges
  // the stop with a Warn line and is reported "Stopp OK", but IsStarted stays false.
  m_Manager.StopAll();
  EXPECT_FALSE(m_Manager.IsStarted());
  for (const std::string name : {"First", "Second"}) {
    EXPECT_EQ(m_Capture.Count(LogLevel::Info, name + "  Sys start id"), 1) << name;
    EXPECT_TRUE(m_Capture.Contains(LogLevel::Warn, name + " Thread Stop")) << name;
    EXPECT_TRUE(m_Capture.Contains(LogLevel::Info, name + " Stopp OK")) << name;
  }
  EXPECT_EQ(m_Capture.Texts(LogLevel::Info).back(), "All Thread Stopped");
  for (int32_t i = 0; i < 2; ++i) {
    SingleThread* thread = m_Manager.GetThread(i);
    // The acknowledgement comes before the park, so this waits for the suspended flag and the
    // "Suspended" state text together.
    ASSERT_TRUE(WaitUntil([&] { return thread->IsSuspended() && thread->GetStateText() == "Suspended"; }));
  }
  m_Manager.ExitAll();
}

// ExitAll's resume is a thread's first: its body starts, sees the request to
// end at its first check and ends as a running thread does, with its start
// and exit lines and its exit notification, without calling its function.
TEST_F(ThreadManagerTest, ExitAllRunsTheBodyOfAThreadNeverStartedToItsEnd) {
  test::FuncProbe probe(test::Returns(0));
  int32_t exits = 0;
  // A captureless lambda converts to the plain function pointer; the counter goes through the
  // void*. It is read only after ExitAll has waited for the thread.
  const ThreadExitFunc onExit{[](void* counter, int32_t) { ++*static_cast<int32_t*>(counter); }, &exits};
  m_Manager.AddThread("Unstarted", probe.Func(), false, onExit);
  m_Manager.ExitAll();
  const auto lines = m_Capture.Lines();
  int start = -1;
  // The start line carries thread ids not known in advance, so this matches the first line with
  // the fixed prefix.
  for (size_t i = 0; i < lines.size() && start < 0; ++i) {
    if (lines[i].text.rfind("Unstarted  Sys start id", 0) == 0) start = static_cast<int>(i);
  }
  const int exit = test::IndexOf(lines, LogLevel::Info, "Unstarted Thread Exit");
  EXPECT_GE(start, 0);
  EXPECT_GT(exit, start);
  EXPECT_GT(test::IndexOf(lines, LogLevel::Info, "All Thread Exit OK!"), exit);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(probe.Calls(), 0);
}

TEST_F(ThreadManagerTest, StartAllAfterStopAllRunsEveryParkedThreadAgain) {
  std::vector<std::unique_ptr<test::FuncProbe>> probes;
  // Results 0, 1 and 3 cover "run again at once" and pauses of 1 and 3 ms, so threads parked in
  // each state must run again.
  for (int32_t result : {0, 1, 3}) {
    probes.push_back(std::make_unique<test::FuncProbe>(test::Returns(result)));
    m_Manager.AddThread("Worker" + std::to_string(result), probes.back()->Func(), false);
  }
  m_Manager.StartAll();
  m_Manager.StopAll();
  std::vector<int32_t> callsWhenParked;
  // These snapshots come after StopAll has parked every thread, so any later rise shows that
  // StartAll resumed it.
  for (const auto& probe : probes) callsWhenParked.push_back(probe->Calls());

  EXPECT_EQ(m_Manager.StartAll(), 3);
  for (size_t i = 0; i < probes.size(); ++i) {
    EXPECT_TRUE(WaitUntil([&] { return probes[i]->Calls() > callsWhenParked[i]; })) << "thread " << i;
  }
  m_Manager.ExitAll();
}

TEST_F(ThreadManagerTest, ThreadThatEndedItselfIsSkippedButStillCounted) {
  test::FuncProbe ender(test::Returns(-1));
  test::FuncProbe runner(test::Returns(1));
  m_Manager.AddThread("Ender", ender.Func(), false);
  m_Manager.AddThread("Runner", runner.Func(), false);
  m_Manager.StartAll();
  // Returning -1 ends Ender by itself, after which its slot reads as null.
  ASSERT_TRUE(WaitUntil([&] { return m_Manager.GetThread(0) == nullptr; }));
  EXPECT_NE(m_Manager.GetThread(1), nullptr);
  // Clearing here means the "Ender" check below sees only lines from the second StartAll onward.
  m_Capture.Clear();

  // The ended thread is still counted in StartAll's result, but it gets no log line and no further
  // call; ender.Calls stays 1.
  EXPECT_EQ(m_Manager.StartAll(), 2);
  m_Manager.StopAll();
  EXPECT_EQ(m_Manager.GetThreadCount(), 2);
  m_Manager.ExitAll();
  EXPECT_EQ(ender.Calls(), 1);
  for (const std::string& text : m_Capture.Texts(LogLevel::Info)) {
    EXPECT_EQ(text.find("Ender"), std::string::npos) << text;
  }
  EXPECT_TRUE(m_Capture.Contains(LogLevel::Info, "Starting thread : Runner..."));
  EXPECT_TRUE(m_Capture.Contains(LogLevel::Info, "Runner Stopp OK"));
  EXPECT_TRUE(m_Capture.Contains(LogLevel::Info, "Runner Thread Prepare Exit"));
  EXPECT_EQ(m_Manager.GetThreadCount(), 0);
}

TEST_F(ThreadManagerTest, ThreadEndedByAnExceptionIsStoppedAndEndedWithoutWaiting) {
  test::FuncProbe thrower([](int32_t, int32_t) -> int32_t { throw std::runtime_error("lost"); });
  m_Manager.AddThread("Thrower", thrower.Func(), false);
  m_Manager.StartAll();
  ASSERT_TRUE(m_Capture.WaitFor(LogLevel::Error, "Thrower Thread Exception: lost"));
  {
    test::Watchdog watchdog(20s, "StopAll and ExitAll over a thread ended by an exception");
    // The thrower can never acknowledge a stop, so StopAll and ExitAll must not wait for it; the
    // watchdog turns a hang into a failure.
    m_Manager.StopAll();
    m_Manager.ExitAll();
  }
  EXPECT_TRUE(m_Capture.Contains(LogLevel::Info, "Thrower Thread Prepare Exit"));
  // ExitAll still writes its prepare line, but the body's own exit step was skipped by the
  // exception.
  EXPECT_FALSE(m_Capture.Contains(LogLevel::Info, "Thrower Thread Exit"));
  EXPECT_EQ(m_Manager.GetThreadCount(), 0);
}

TEST_F(ThreadManagerTest, StopAllAndExitAllReleaseEventsNotOwnedByAThread) {
  for (bool exitAll : {false, true}) {
    SCOPED_TRACE(exitAll ? "ExitAll" : "StopAll");
    // Each pass uses a fresh event from CreateEvent that no thread owns, first for StopAll and
    // then for ExitAll.
    KestThreadEvent* foreign = m_Manager.CreateEvent();
    EXPECT_FALSE(foreign->IsOwnedByThread());
    auto waiter = std::async(std::launch::async, [&] { return foreign->WaitFor(platform::kInfinite); });
    if (exitAll) {
      m_Manager.ExitAll();
    } else {
      m_Manager.StopAll();
    }
    ASSERT_EQ(waiter.wait_for(20s), std::future_status::ready);
    // The result is Signaled if the waiter was already waiting at the release, or Abandoned if it
    // began to wait afterwards.
    const platform::WaitResult released = waiter.get();  // Abandoned when it began to wait after the release
    EXPECT_TRUE(released == platform::WaitResult::Signaled || released == platform::WaitResult::Abandoned);
    // Even after ResetEvent a wait returns Abandoned at once: the release disables waiting for
    // good.
    foreign->ResetEvent();
    EXPECT_EQ(foreign->WaitFor(platform::kInfinite), platform::WaitResult::Abandoned)
        << "waiting stays disabled";
  }
}

TEST_F(ThreadManagerTest, ExitAllCutsAPauseTheFunctionAskedForShort) {
  // A pause of 600000 ms; ExitAll must end it, or the watchdog fails the test.
  test::FuncProbe pausing([](int32_t, int32_t) { return 600000; });  // ten minutes
  m_Manager.AddThread("Pausing", pausing.Func(), false);
  m_Manager.StartAll();
  ASSERT_TRUE(WaitUntil([&] { return pausing.Calls() == 1; }));
  test::Watchdog watchdog(20s, "ExitAll during a ten-minute pause");
  m_Manager.ExitAll();
  EXPECT_EQ(pausing.Calls(), 1) << "no further call: the thread ended";
}

TEST_F(ThreadManagerTest, ExitAllReleasesTheEventsOfTheThreadsItEnded) {
  // An event not made for a registered thread stays, as do the events of
  // thread objects the manager does not own.
  KestThreadEvent* foreign = m_Manager.CreateEvent();
  // This thread is built on the manager's context but never added; with the foreign event it makes
  // the event count 2.
  KestThread unregistered(false, ThreadContext{m_Manager});
  const int32_t before = m_Manager.GetEventCount();
  EXPECT_EQ(before, 2);
  test::FuncProbe probe([](int32_t, int32_t) { return 1; });
  for (int round = 0; round < 100; ++round) {
    m_Manager.AddThread("A", probe.Func(), false);
    m_Manager.AddThread("B", probe.Func(), false);
    // Half the rounds start the threads and half do not, so ExitAll must release events in both
    // cases.
    if (round % 2 == 0) m_Manager.StartAll();
    m_Manager.ExitAll();
  }
  // Back at 2 after 200 registrations: each event ExitAll released belonged to a thread it ended.
  EXPECT_EQ(m_Manager.GetEventCount(), before) << "creating threads costs nothing once they are gone";
  foreign->SetEvent();
  // The first ExitAll released this foreign event, yet it still exists; a wait returns Abandoned
  // even after SetEvent.
  EXPECT_EQ(foreign->WaitFor(0), platform::WaitResult::Abandoned) << "still a live event (released by ExitAll)";
  // The unregistered thread's event was not released, so an immediate wait still times out.
  EXPECT_EQ(unregistered.GetEvent()->WaitFor(0), platform::WaitResult::Timeout) << "still a live event";
}

TEST_F(ThreadManagerTest, ReadThreadHandsTheThreadOrNullToTheReader) {
  test::FuncProbe probe(test::Returns(1));
  m_Manager.AddThread("Shown", probe.Func(), false);
  const auto name = [](const SingleThread* thread) {
    return thread == nullptr ? std::string("ERROR") : thread->GetName();
  };
  // ReadThread hands the reader the thread at the row, or null for rows 1 and -1 that are out of
  // range, and returns the reader's result.
  EXPECT_EQ(m_Manager.ReadThread(0, name), "Shown");
  EXPECT_EQ(m_Manager.ReadThread(1, name), "ERROR");
  EXPECT_EQ(m_Manager.ReadThread(-1, name), "ERROR");
  m_Manager.ExitAll();
}

TEST(ThreadManagerDestructorTest, EndsThreadsInEveryStateWithoutHanging) {
  const struct {
    const char* name;
    bool start;
    bool stop;
    // The manager's destructor does not run a never-started body, unlike ExitAll, so only the
    // Running and Parked cases write an exit line.
    bool exitLine;  // only a body that ran writes its exit line
  } cases[] = {
      {"NeverStarted", false, false, false},
      {"Running", true, false, true},
      {"Parked", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture capture;
    test::FuncProbe probe(test::Returns(0));
    {
      test::Watchdog watchdog(20s, std::string("destroying a manager with a thread ") + c.name);
      // The manager is held in a unique_ptr inside the watchdog's scope, so its destruction
      // happens while the watchdog is armed.
      auto manager = std::make_unique<ThreadManager>();
      manager->AddThread(c.name, probe.Func(), false);
      if (c.start) {
        manager->StartAll();
        ASSERT_TRUE(WaitUntil([&] { return probe.Calls() > 0; }));
      }
      if (c.stop) manager->StopAll();
    }
    EXPECT_EQ(capture.Contains(LogLevel::Info, std::string(c.name) + " Thread Exit"), c.exitLine);
    EXPECT_FALSE(capture.Contains(LogLevel::Info, "All Thread Exit OK!")) << "not an ExitAll";
  }
}

TEST(ModuleThreadManagerTest, OneManagerForTheModuleLeftEmptyByExitAll) {
  ThreadManager& manager = GetThreadManager();
  // GetThreadManager returns the same object on every call.
  EXPECT_EQ(&manager, &GetThreadManager());
  test::FuncProbe probe(test::Returns(1));
  manager.AddThread("Module", probe.Func(), false);
  // Built on the module manager without AddThread: its event belongs to that manager and is owned
  // by the thread, yet StartAll returns 1 and does not start it.
  SingleThread own("Own", false, probe.Func(), ThreadContext{manager});
  EXPECT_TRUE(own.GetEvent()->IsOwnedByThread());
  EXPECT_EQ(manager.StartAll(), 1);
  ASSERT_TRUE(WaitUntil([&] { return probe.Calls() > 0; }));
  manager.ExitAll();
  // ExitAll leaves the module's manager with no threads.
  EXPECT_EQ(manager.GetThreadCount(), 0);
}

}  // namespace
}  // namespace maplink
