/*
 * Checks that messages posted or sent to a MessageWindow run its handler on the Qt UI thread, and
 * that payloads are freed whether they are delivered, dropped or refused. Worker threads use only
 * the window's handle, while the test body sits on the UI thread and must turn the event loop
 * before a queued message can reach the handler. Handlers write to test locals by reference, and
 * Counted::alive, shared between tests, has to be back at 0 when a test that uses it ends.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/WaitFor.h"
#include "platform/MessageWindow.h"
#include "platform/WinMessages.h"

using platform::MessageWindow;
using platform::Payload;

namespace {

// Call this on the UI thread: handlers run there, so a plain sleep or join would leave their
// messages queued.
template <class Pred>
bool PumpUntil(Pred pred)
{
    return testsupport::WaitFor(pred, 5000);
}

// Counts live instances, so a test sees every payload freed.
struct Counted {
    // Atomic because a payload can be built on a worker and destroyed on the UI thread.
    static inline std::atomic<int> alive{0};
    int value;
    explicit Counted(int v) : value(v) { ++alive; }
    // Copies and moves count too, since a moved-from object still runs the destructor. Passing a
    // temporary to Make goes 1, 2, then back to 1 once the temporary dies.
    Counted(const Counted& o) : value(o.value) { ++alive; }
    Counted(Counted&& o) noexcept : value(o.value) { ++alive; }
    ~Counted() { --alive; }
};

struct Received {
    UINT msg;
    WPARAM wParam;
    // -1 when the payload holds no Counted; the posted values start at 0, so the two can't be
    // confused.
    int value;
    bool onUiThread;
};

}  // namespace

TEST(Messages, PostsFromWorkersArriveOnTheUiThreadInOrder)
{
    std::vector<Received> got;
    MessageWindow w([&](UINT msg, WPARAM wParam, Payload& p) -> LRESULT {
        const Counted* c = p.Get<Counted>();
        got.push_back({msg, wParam, c ? c->value : -1, QThread::currentThread() == qApp->thread()});
        return 0;
    });
    const platform::HWND hwnd = w.Hwnd();
    ASSERT_NE(hwnd, 0u);
    ASSERT_TRUE(IsWindow(hwnd));

    constexpr int kPosts = 500;
    std::thread worker([hwnd] {
        for (int i = 0; i < kPosts; ++i)
            EXPECT_TRUE(PostMessage(hwnd, WM_DEV_STATUS_RESPONSE, static_cast<WPARAM>(i), Payload::Make(Counted(i))));
    });
    // Joining before pumping means all 500 posts are queued while the UI thread is blocked, so a
    // post must not wait for the handler. It also leaves got to one thread, without a lock.
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return got.size() == kPosts; }));
    for (int i = 0; i < kPosts; ++i) {
        EXPECT_EQ(got[i].msg, WM_DEV_STATUS_RESPONSE);
        EXPECT_EQ(got[i].wParam, static_cast<WPARAM>(i));
        EXPECT_EQ(got[i].value, i);
        EXPECT_TRUE(got[i].onUiThread);
    }
    EXPECT_EQ(Counted::alive.load(), 0);
}

TEST(Messages, PayloadOfAClosedWindowIsFreed)
{
    int handled = 0;
    platform::HWND hwnd = 0;
    {
        MessageWindow w([&](UINT, WPARAM, Payload&) -> LRESULT { return ++handled; });
        hwnd = w.Hwnd();
        // Queued but never delivered: the window closes first.
        ASSERT_TRUE(PostMessage(hwnd, WM_DEV_ALARM, 1, Payload::Make(Counted(1))));
        // A move-only payload: dropping it must destroy the unique_ptr, which in turn frees its
        // Counted.
        ASSERT_TRUE(PostMessage(hwnd, WM_DEV_ALARM, 2, Payload::Make(std::make_unique<Counted>(2))));
        EXPECT_EQ(Counted::alive.load(), 2);
    }
    EXPECT_EQ(Counted::alive.load(), 0);
    EXPECT_FALSE(IsWindow(hwnd));

    // Posting to the gone window fails and frees the payload at once.
    EXPECT_FALSE(PostMessage(hwnd, WM_DEV_ALARM, 3, Payload::Make(Counted(3))));
    EXPECT_EQ(Counted::alive.load(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);

    // A new window never gets the old handle.
    MessageWindow next([](UINT, WPARAM, Payload&) -> LRESULT { return 0; });
    EXPECT_NE(next.Hwnd(), hwnd);
}

TEST(Messages, WindowClosedByItsOwnHandlerDropsTheRest)
{
    auto w = std::make_unique<MessageWindow>(nullptr);
    int handled = 0;
    w = std::make_unique<MessageWindow>([&](UINT msg, WPARAM, Payload&) -> LRESULT {
        ++handled;
        // The reset destroys the window whose handler is still running, so nothing captured is
        // touched after it.
        if (msg == WM_CLOSE)
            w.reset();
        return 0;
    });
    const platform::HWND hwnd = w->Hwnd();
    PostMessage(hwnd, WM_CLOSE);
    PostMessage(hwnd, WM_DEV_ALARM, 0, Payload::Make(Counted(7)));
    ASSERT_TRUE(PumpUntil([&] { return !w; }));
    QCoreApplication::processEvents();
    // processEvents outside a running event loop doesn't carry out deleteLater, so deferred
    // deletions are flushed here before the counts are read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(Counted::alive.load(), 0);
}

TEST(Messages, SendRunsTheHandlerAndReturnsItsResult)
{
    std::vector<std::string> seen;
    MessageWindow w([&](UINT msg, WPARAM wParam, Payload& p) -> LRESULT {
        const std::string* s = p.Get<std::string>();
        seen.push_back(s ? *s : std::string("-"));
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        return msg == WM_VX_LOGIN_CHECK ? static_cast<LRESULT>(wParam) + 1 : 0;
    });
    // On the UI thread: at once.
    EXPECT_EQ(SendMessage(w.Hwnd(), WM_VX_LOGIN_CHECK, 41, Payload::Make(std::string("admin"))), 42);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "admin");

    // From a worker: blocks until the UI thread answered.
    std::atomic<LRESULT> answer{-1};
    const platform::HWND hwnd = w.Hwnd();
    std::thread worker([&] { answer = SendMessage(hwnd, WM_VX_LOGIN_CHECK, 9, Payload::Make(std::string("op"))); });
    // Pump before joining: the worker waits for the UI thread's answer, so joining first would
    // deadlock. The handler returns 9 + 1 = 10, which can't be mistaken for the initial -1.
    EXPECT_TRUE(PumpUntil([&] { return answer.load() != -1; }));
    worker.join();
    EXPECT_EQ(answer.load(), 10);
    EXPECT_EQ(seen.back(), "op");

    // Handle 0 names no window; had the handler run, the result would be 1 + 1 = 2.
    EXPECT_EQ(SendMessage(0, WM_VX_LOGIN_CHECK, 1), 0);
}

TEST(Messages, WorkerSendToAWindowThatClosesReturnsZero)
{
    auto w = std::make_unique<MessageWindow>([](UINT, WPARAM, Payload&) -> LRESULT { return 5; });
    const platform::HWND hwnd = w->Hwnd();
    std::atomic<LRESULT> answer{-1};
    std::thread worker([&] { answer = SendMessage(hwnd, WM_VX_LOGIN_CHECK, 0, Payload::Make(Counted(1))); });
    // Give the send time to be queued, then close the window without
    // handling it (had the close come first, the answer is 0 as well).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // No events are pumped here, so closing the window is what must release the blocked worker;
    // otherwise the join would hang. The handler would have answered 5, so 0 shows it didn't run.
    w.reset();
    worker.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_EQ(Counted::alive.load(), 0);
}

TEST(Messages, PayloadKeepsItsTypeAndValue)
{
    Payload empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.Get<int>(), nullptr);

    Payload code = Payload::Make<LPARAM>(-100);
    ASSERT_TRUE(code);
    ASSERT_NE(code.Get<LPARAM>(), nullptr);
    EXPECT_EQ(*code.Get<LPARAM>(), -100);
    EXPECT_EQ(code.Get<int>(), nullptr);  // another type is never reinterpreted

    Payload moved = std::move(code);
    EXPECT_FALSE(code);  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(*moved.Get<LPARAM>(), -100);
}
