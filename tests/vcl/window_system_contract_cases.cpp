// The window system's promises, the same on every system: forms made hidden and shown
// where they asked to be, their bounds and the registry the display driver reads, the
// user's resizes and close requests, the loop that never blocks in ProcessMessage and
// sleeps in WaitMessage, quit signals, and a server that dies under the program.
#include "vcl/window_system_contract.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "scanpane/vcl/exception.h"
#include "support/blocked_in_poll.h"
#include "support/x_window_probe.h"

namespace contract {

using kernel::POINT;
using testsupport::PollUntil;
using namespace std::chrono_literals;
using Sizes = std::vector<std::pair<Integer, Integer>>;

void WindowSystemContract::SetUp() { sut_ = GetParam().make(); }

void WindowSystemContract::TearDown()
{
    ws_.reset();
    sut_.reset();
}

void WindowSystemContract::OpenOnFixtureServer()
{
    ASSERT_NO_FATAL_FAILURE(sut_->UseFixtureServer());
    // Whatever the test runner left ignored, these cases send quit signals.
    for (int number : {SIGINT, SIGTERM, SIGHUP}) signal(number, SIG_DFL);
    ws_ = sut_->Open();
    ASSERT_NE(ws_, nullptr);
}

std::unique_ptr<vcl::FormWindow> WindowSystemContract::Form(RecordingClient& client, Integer left, Integer top,
                                                            Integer width, Integer height, const std::string& caption)
{
    auto window = ws_->CreateFormWindow(client);
    sut_->Made(window->Handle());
    window->SetCaption(caption);
    window->SetBounds(left, top, width, height);
    return window;
}

std::unique_ptr<vcl::FormWindow> WindowSystemContract::ShownForm(RecordingClient& client, Integer left, Integer top,
                                                                 Integer width, Integer height,
                                                                 const std::string& caption)
{
    auto window = Form(client, left, top, width, height, caption);
    window->Show();
    EXPECT_TRUE(PumpUntil([&] { return window->Viewable(); })) << caption << " never became viewable";
    return window;
}

bool WindowSystemContract::PumpUntil(const std::function<bool()>& condition)
{
    return PollUntil([&] {
        while (ws_->ProcessMessage()) {
        }
        return condition();
    });
}

void WindowSystemOutsideContract::HandleEverythingSentSoFar(const std::string& caption, RecordingClient& client)
{
    const int before = client.close_requests;
    sut_->RequestClose(caption);
    EXPECT_TRUE(PumpUntil([&] { return client.close_requests > before; }));
    client.close_requests = before;
}

namespace {

// The signal comes once this thread sleeps in the wait, never before it: false when it
// never slept there.
class SignalInTheWait {
public:
    explicit SignalInTheWait(int number)
        : thread_([this, number, main = gettid()] {
              slept_ = PollUntil([&] { return testsupport::BlockedInPoll(getpid(), main); }, 30s);
              kill(getpid(), number);
          })
    {}
    bool Join()
    {
        thread_.join();
        return slept_;
    }

private:
    std::atomic<bool> slept_{false};
    std::thread thread_;
};

// Runs act on a thread of its own once the main thread sleeps in poll, or after 10 s
// (at once for a watchdog, which only waits the 10 s); unless cancelled first, by the
// object's end.
class ActInTheWait {
public:
    ActInTheWait(std::function<void()> act, bool watchdog)
        : thread_([this, act = std::move(act), watchdog, main = gettid()] {
              const auto deadline = std::chrono::steady_clock::now() + 10s;
              std::unique_lock<std::mutex> lock(mutex_);
              while (!cancelled_ && std::chrono::steady_clock::now() < deadline) {
                  if (!watchdog && testsupport::BlockedInPoll(getpid(), main)) {
                      found_asleep_ = true;
                      break;
                  }
                  wake_.wait_for(lock, watchdog ? 10s : 5ms);
              }
              if (cancelled_) return;
              lock.unlock();
              acted_ = true;
              act();
          })
    {}
    ~ActInTheWait()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    bool acted() const { return acted_; }
    // The main thread slept in poll when it acted.
    bool found_asleep() const { return found_asleep_; }

private:
    std::atomic<bool> acted_{false};
    std::atomic<bool> found_asleep_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::thread thread_;  // last: it uses the members above
};

}  // namespace

TEST_P(WindowSystemContract, AFormIsMadeHiddenAndShownAtItsPlaceAndSize)
{
    ASSERT_NO_FATAL_FAILURE(OpenOnFixtureServer());
    RecordingClient client;
    auto window = Form(client, 247, 119, 366, 270, "Contract Form1");
    EXPECT_NE(window->Handle(), 0u);
    EXPECT_NE(window->Handle(), ws_->ApplicationHandle());
    ASSERT_TRUE(sut_->EntryOf(window->Handle()));
    EXPECT_FALSE(sut_->EntryOf(window->Handle())->viewable);
    EXPECT_FALSE(window->Viewable());

    window->Show();
    EXPECT_FALSE(window->Viewable()) << "viewable before the server said it is shown";
    ASSERT_TRUE(PumpUntil([&] { return window->Viewable(); }));
    EXPECT_EQ(window->ClientOrigin(), (POINT{247, 119}));
    EXPECT_EQ(sut_->EntryOf(window->Handle()), (Entry{247, 119, 366, 270, true}));
    EXPECT_EQ(client.resizes, Sizes{}) << "its own size is no resize by the user";
    EXPECT_EQ(client.close_requests, 0);
}

TEST_P(WindowSystemContract, SetBoundsMovesAndResizesAtOnceAndTheRegistryFollows)
{
    ASSERT_NO_FATAL_FAILURE(OpenOnFixtureServer());
    RecordingClient client;
    auto window = ShownForm(client, 100, 100, 200, 150, "Contract Bounds");
    window->SetBounds(400, 300, 250, 120);
    EXPECT_EQ(window->ClientOrigin(), (POINT{400, 300}));
    ASSERT_TRUE(PumpUntil([&] {
        return sut_->EntryOf(window->Handle()) == Entry{400, 300, 250, 120, true};
    })) << testing::PrintToString(sut_->EntryOf(window->Handle()));
    window->SetBounds(120, 110, 310, 260);
    window->SetBounds(130, 90, 320, 240);
    EXPECT_EQ(window->ClientOrigin(), (POINT{130, 90}));
    ASSERT_TRUE(PumpUntil([&] {
        return sut_->EntryOf(window->Handle()) == Entry{130, 90, 320, 240, true};
    })) << testing::PrintToString(sut_->EntryOf(window->Handle()));
    EXPECT_EQ(client.resizes, Sizes{}) << "the form's own sizes are no resize by the user";
}

TEST_P(WindowSystemContract, HideAndShowAgainFollowViewable)
{
    ASSERT_NO_FATAL_FAILURE(OpenOnFixtureServer());
    RecordingClient client;
    auto window = ShownForm(client, 60, 50, 200, 150, "Contract Hidden");
    for (int round = 0; round < 2; ++round) {
        window->Hide();
        ASSERT_TRUE(PumpUntil([&] { return !window->Viewable() && !sut_->EntryOf(window->Handle())->viewable; }))
            << "round " << round << ": still viewable after Hide";
        window->Show();
        ASSERT_TRUE(PumpUntil([&] { return window->Viewable(); })) << "round " << round << ": not shown again";
        EXPECT_EQ(sut_->EntryOf(window->Handle()), (Entry{60, 50, 200, 150, true}));
        EXPECT_EQ(window->ClientOrigin(), (POINT{60, 50}));
    }
    EXPECT_EQ(client.resizes, Sizes{});
    EXPECT_EQ(client.close_requests, 0);
}

// Two forms in the registry, each followed on its own, and each gone with its window.
TEST_P(WindowSystemContract, TheRegistryFollowsEachWindowFromCreationToDestruction)
{
    ASSERT_NO_FATAL_FAILURE(OpenOnFixtureServer());
    RecordingClient first_client;
    RecordingClient second_client;
    auto first = ShownForm(first_client, 10, 20, 200, 150, "Contract First");
    auto second = Form(second_client, 500, 400, 300, 200, "Contract Second");
    EXPECT_TRUE(PumpUntil([&] {
        return sut_->EntryOf(second->Handle()) == Entry{500, 400, 300, 200, false};
    })) << testing::PrintToString(sut_->EntryOf(second->Handle()));
    second->Show();
    ASSERT_TRUE(PumpUntil([&] { return second->Viewable(); }));
    EXPECT_EQ(sut_->EntryOf(second->Handle()), (Entry{500, 400, 300, 200, true}));
    EXPECT_EQ(sut_->EntryOf(first->Handle()), (Entry{10, 20, 200, 150, true}));

    first.reset();
    EXPECT_EQ(sut_->EntryOf(second->Handle()), (Entry{500, 400, 300, 200, true}));
    second->Hide();
    ASSERT_TRUE(PumpUntil([&] { return !sut_->EntryOf(second->Handle())->viewable; }));
    const kernel::HWND gone = second->Handle();
    second.reset();
    EXPECT_FALSE(sut_->EntryOf(gone)) << "an entry outlived its window";
}

TEST_P(WindowSystemContract, ProcessMessageNeverBlocksWithNothingThere)
{
    ASSERT_NO_FATAL_FAILURE(OpenOnFixtureServer());
    RecordingClient client;
    auto window = ShownForm(client, 100, 100, 200, 150, "Contract Idle");
    // What the server sends for a new window is handled in a few turns, then nothing is
    // there: a call that blocked would hold the test until its time runs out. A busy
    // server may still send something late (a buffer's release), which is handled too.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(PollUntil([&] { return !ws_->ProcessMessage(); }));
    EXPECT_EQ(client.close_requests, 0);
}

// Each quit signal wakes a loop asleep in WaitMessage and becomes the main form's close
// request (the first form made), never another's.
TEST_P(WindowSystemContract, QuitSignalsWakeTheWaitAndAskTheMainFormToClose)
{
    ASSERT_NO_FATAL_FAILURE(OpenOnFixtureServer());
    RecordingClient main_client;
    RecordingClient other_client;
    auto main_window = ShownForm(main_client, 100, 100, 200, 150, "Contract Main");
    auto other_window = ShownForm(other_client, 400, 100, 200, 150, "Contract Other");
    int expected = 0;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        // The loop as an application runs it; a wait the signal did not wake would never end.
        SignalInTheWait signal_sender(number);
        while (main_client.close_requests == expected) {
            ws_->WaitMessage();
            while (ws_->ProcessMessage()) {
            }
        }
        EXPECT_TRUE(signal_sender.Join()) << "the loop never slept in poll for signal " << number;
        ++expected;
    }
    ASSERT_TRUE(PollUntil([&] { return !ws_->ProcessMessage(); }));
    EXPECT_EQ(main_client.close_requests, expected);
    EXPECT_EQ(other_client.close_requests, 0);
}

TEST_P(WindowSystemContract, AQuitSignalWaitsForAFormToClose)
{
    ASSERT_NO_FATAL_FAILURE(OpenOnFixtureServer());
    raise(SIGTERM);
    // Nothing takes the request while there is no form: it waits.
    PollUntil([&] { return !ws_->ProcessMessage(); });
    RecordingClient client;
    auto window = ws_->CreateFormWindow(client);
    EXPECT_TRUE(ws_->ProcessMessage());
    EXPECT_EQ(client.close_requests, 1);
}

TEST_P(WindowSystemContract, SignalHandlersAreRestoredWhenTheWindowSystemGoes)
{
    ASSERT_NO_FATAL_FAILURE(OpenOnFixtureServer());
    ws_.reset();
    const int numbers[] = {SIGINT, SIGTERM, SIGHUP};
    {
        auto ws = sut_->Open();
        ASSERT_NE(ws, nullptr);
        for (int number : numbers) {
            struct sigaction during {};
            sigaction(number, nullptr, &during);
            EXPECT_NE(during.sa_handler, SIG_DFL) << "signal " << number << " is not handled";
        }
    }
    for (int number : numbers) {
        struct sigaction after {};
        sigaction(number, nullptr, &after);
        EXPECT_EQ(after.sa_handler, SIG_DFL) << "signal " << number << " was not restored";
    }
}

// As under nohup or in a background job: the program keeps ignoring it.
TEST_P(WindowSystemContract, AnIgnoredSignalStaysIgnored)
{
    ASSERT_NO_FATAL_FAILURE(OpenOnFixtureServer());
    ws_.reset();
    signal(SIGINT, SIG_IGN);
    {
        auto ws = sut_->Open();
        ASSERT_NE(ws, nullptr);
        struct sigaction during {};
        sigaction(SIGINT, nullptr, &during);
        EXPECT_EQ(during.sa_handler, SIG_IGN);
        sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, SIG_DFL);
    }
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    signal(SIGINT, SIG_DFL);
}

TEST_P(WindowSystemOutsideContract, TheCaptionIsWhatTheUserSeesNonAsciiIncluded)
{
    ASSERT_NO_FATAL_FAILURE(OpenOnFixtureServer());
    RecordingClient client;
    auto window = ShownForm(client, 10, 10, 200, 150, "Contract Caption");
    ASSERT_TRUE(PollUntil([&] { return sut_->Seen("Contract Caption"); }));
    const std::string caption = "Contract Fen\xC3\xAAtre \xE2\x80\x94 \xC3\xBC";
    window->SetCaption(caption);
    EXPECT_TRUE(PumpUntil([&] { return sut_->Seen(caption) && !sut_->Seen("Contract Caption"); }));
}

TEST_P(WindowSystemOutsideContract, AResizeFromOutsideIsReportedOnceWithTheNewSize)
{
    ASSERT_NO_FATAL_FAILURE(OpenOnFixtureServer());
    RecordingClient client;
    const std::string caption = "Contract Resized";
    auto window = ShownForm(client, 100, 100, 200, 150, caption);
    const Sizes sizes = {{420, 90}, {640, 480}, {120, 100}};
    Sizes told;
    for (const auto& [width, height] : sizes) {
        sut_->ResizeFromOutside(caption, width, height);
        told.emplace_back(width, height);
        ASSERT_TRUE(PumpUntil([&] { return client.resizes.size() >= told.size(); }))
            << "no resize to " << width << "x" << height;
        HandleEverythingSentSoFar(caption, client);
        EXPECT_EQ(client.resizes, told);
        const auto entry = sut_->EntryOf(window->Handle());
        ASSERT_TRUE(entry);
        EXPECT_EQ(std::pair(Integer(entry->width), Integer(entry->height)), std::pair(width, height));
        EXPECT_EQ(sut_->SeenSize(caption), std::optional(std::pair(int(width), int(height))));
    }
    EXPECT_EQ(window->ClientOrigin(), (POINT{100, 100})) << "the origin moved with a resize";
}

TEST_P(WindowSystemOutsideContract, AResizeAndACloseRequestGoToThatFormsClientOnly)
{
    ASSERT_NO_FATAL_FAILURE(OpenOnFixtureServer());
    RecordingClient first_client;
    RecordingClient second_client;
    auto first = ShownForm(first_client, 100, 100, 200, 150, "Contract A");
    auto second = ShownForm(second_client, 400, 100, 200, 150, "Contract B");
    sut_->ResizeFromOutside("Contract B", 300, 200);
    sut_->RequestClose("Contract B");
    // Sway sends the resize once the windows it waits for have drawn: after the request.
    ASSERT_TRUE(PumpUntil([&] { return second_client.close_requests > 0 && !second_client.resizes.empty(); }));
    HandleEverythingSentSoFar("Contract A", first_client);
    EXPECT_EQ(second_client.resizes, (Sizes{{300, 200}}));
    EXPECT_EQ(second_client.close_requests, 1);
    EXPECT_EQ(first_client.resizes, Sizes{});
    EXPECT_EQ(first_client.close_requests, 0);
    EXPECT_TRUE(second->Viewable()) << "the request alone closed the window";
}

TEST_P(WindowSystemOutsideContract, ProcessMessageHandlesAtMostWhatIsThere)
{
    ASSERT_NO_FATAL_FAILURE(OpenOnFixtureServer());
    RecordingClient client;
    auto window = ShownForm(client, 100, 100, 200, 150, "Contract Twice");
    sut_->RequestClose("Contract Twice");
    sut_->RequestClose("Contract Twice");
    ASSERT_TRUE(PollUntil([&] {
        ws_->ProcessMessage();
        return client.close_requests >= 2;
    }));
    ASSERT_TRUE(PollUntil([&] { return !ws_->ProcessMessage(); }));
    EXPECT_EQ(client.close_requests, 2);
}

TEST_P(WindowSystemOutsideContract, WaitMessageSleepsUntilAnEventArrives)
{
    ASSERT_NO_FATAL_FAILURE(OpenOnFixtureServer());
    RecordingClient client;
    auto window = ShownForm(client, 100, 100, 200, 150, "Contract Asleep");
    HandleEverythingSentSoFar("Contract Asleep", client);
    ASSERT_TRUE(PollUntil([&] { return !ws_->ProcessMessage(); }));
    {
        // Other events may wake it first; a wait the request did not wake would never end.
        ActInTheWait user([&] { sut_->RequestClose("Contract Asleep"); }, false);
        while (client.close_requests == 0) {
            ws_->WaitMessage();
            while (ws_->ProcessMessage()) {
            }
        }
        EXPECT_TRUE(user.found_asleep()) << "the loop never slept before the request came";
    }
    EXPECT_EQ(client.close_requests, 1);
}

// An event already read into the client's queue leaves nothing on the socket to wake a
// poll: the wait must see the queue first.
TEST_P(WindowSystemOutsideContract, WaitMessageReturnsAtOnceForAnEventAlreadyQueued)
{
    ASSERT_NO_FATAL_FAILURE(OpenOnFixtureServer());
    RecordingClient client;
    auto window = ShownForm(client, 100, 100, 200, 150, "Contract Queued");
    HandleEverythingSentSoFar("Contract Queued", client);
    ASSERT_TRUE(PollUntil([&] { return !ws_->ProcessMessage(); }));
    ASSERT_TRUE(sut_->QueueCloseUnread("Contract Queued"));
    {
        ActInTheWait watchdog([&] { sut_->RequestClose("Contract Queued"); }, true);
        ws_->WaitMessage();
        EXPECT_FALSE(watchdog.acted()) << "WaitMessage slept with an event in the queue";
    }
    EXPECT_TRUE(PumpUntil([&] { return client.close_requests >= 1; }));
}

// The server dies: from then on every turn of the loop raises the loss, and the
// program's windows can still be used and destroyed without a crash.
TEST_P(WindowSystemLossContract, ALostConnectionIsRaisedAtEveryTurnOfTheLoop)
{
    ASSERT_NO_FATAL_FAILURE(sut_->UseOwnServer());
    ws_ = sut_->Open();
    ASSERT_NE(ws_, nullptr);
    RecordingClient client;
    auto window = ShownForm(client, 100, 100, 200, 150, "Contract Lost");
    sut_->KillOwnServer();

    std::string message;
    try {
        // Wakes up for the news; events that came before it may be handled first.
        for (;;) {
            ws_->WaitMessage();
            while (ws_->ProcessMessage()) {
            }
        }
    } catch (const vcl::EDisplayLost& error) {
        message = error.what();
    }
    EXPECT_EQ(message, sut_->LostMessage());
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(ws_->ProcessMessage(), vcl::EDisplayLost);
        EXPECT_THROW(ws_->WaitMessage(), vcl::EDisplayLost);
        EXPECT_THROW(ws_->CheckDisplay(), vcl::EDisplayLost);
    }
    EXPECT_EQ(client.close_requests, 0) << "the loss is no close request";
    ws_->ShowErrorBox("Title", "returns at once");
    window->SetBounds(1, 2, 3, 4);
    window->SetCaption("gone");
    window->Show();
    window->Hide();
    window.reset();
    EXPECT_THROW(ws_->CreateFormWindow(client), vcl::EExternalException);
}

}  // namespace contract
