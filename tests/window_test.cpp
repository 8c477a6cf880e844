// Windows and messages: binding, the queue's order, Escape and the close box.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "System/Application.h"
#include "System/Mainframe.h"

namespace {

// Logs each message the object receives, in arrival order, then hands it to the base handler so
// the window still behaves normally; the tests inspect seen to learn which messages reached this
// object.
class RecordingWindow : public Window {
public:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        seen.push_back(msg);
        return Window::HandleMessage(msg, wParam, lParam);
    }
    std::vector<UINT> seen;
};

// Empties the thread's queue so that messages a test leaves behind, such as a posted WM_QUIT,
// cannot reach the next test.
void DrainQueue()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

bool Contains(const std::vector<UINT>& v, UINT m)
{
    for (UINT x : v)
        if (x == m) return true;
    return false;
}

// No WS_VISIBLE flag is set, so the test windows are never shown.
constexpr DWORD kHiddenStyle = WS_POPUP | WS_CAPTION;

TEST(Window, BindsOnNcCreateAndNothingBefore)
{
    RecordingWindow window;
    window.Open("binding", kHiddenStyle, 0, 0, 0, 64, 48, nullptr, nullptr);
    ASSERT_NE(window.hwnd, nullptr);
    ASSERT_FALSE(window.seen.empty());
    EXPECT_EQ(window.seen.front(), WM_NCCREATE); // the size query before it never reached the object
    EXPECT_FALSE(Contains(window.seen, WM_GETMINMAXINFO));
    EXPECT_TRUE(Contains(window.seen, WM_CREATE));
    DestroyWindow(window.hwnd);
    DrainQueue();
}

TEST(Window, TwoWindowsShareTheClassAndKeepTheirOwnObjects)
{
    RecordingWindow a;
    RecordingWindow b;
    a.Open("a", kHiddenStyle, 0, 0, 0, 32, 32, nullptr, nullptr);
    b.Open("b", kHiddenStyle, 0, 0, 0, 32, 32, nullptr, nullptr);
    ASSERT_NE(a.hwnd, b.hwnd);
    a.seen.clear();
    b.seen.clear();
    // Only b gets the message, so the pump must dispatch by hwnd to the object bound to that
    // window, even though both windows share one class.
    PostMessageA(b.hwnd, WM_USER + 7, 0, 0);
    EXPECT_TRUE(application.PumpMessages());
    EXPECT_FALSE(Contains(a.seen, WM_USER + 7));
    EXPECT_TRUE(Contains(b.seen, WM_USER + 7));
    DestroyWindow(a.hwnd);
    DestroyWindow(b.hwnd);
    DrainQueue();
}

TEST(Window, PumpStopsAtQuitAndLeavesTheRest)
{
    RecordingWindow window;
    window.Open("queue", kHiddenStyle, 0, 0, 0, 32, 32, nullptr, nullptr);
    window.seen.clear();
    PostMessageA(window.hwnd, WM_USER + 1, 0, 0);
    // The quit sits between two user messages: the pump must dispatch the first, return false at
    // WM_QUIT, and leave the second still queued.
    PostQuitMessage(0);
    PostMessageA(window.hwnd, WM_USER + 2, 0, 0);

    EXPECT_FALSE(application.PumpMessages());
    EXPECT_TRUE(Contains(window.seen, WM_USER + 1));
    EXPECT_FALSE(Contains(window.seen, WM_USER + 2));

    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2u);
    EXPECT_TRUE(application.PumpMessages()); // empty queue
    DestroyWindow(window.hwnd);
    DrainQueue();
}

// Builds a key-down event for the given SDL window and pushes it onto SDL's queue, where
// PumpMessages turns it into window messages; the assert fails the test if SDL rejects the event.
void PushKey(SDL_Window* window, SDL_Keycode key)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID(window);
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

TEST(Mainframe, EscapeTypedEndsTheLoop)
{
    Mainframe frame;
    frame.OpenWindow(kHiddenStyle, 0, 0);
    ASSERT_NE(frame.hwnd, nullptr);
    DrainQueue();

    PushKey(GetSdlWindow(frame.hwnd), SDLK_a); // other keys do nothing
    EXPECT_TRUE(application.PumpMessages());

    PushKey(GetSdlWindow(frame.hwnd), SDLK_ESCAPE);
    EXPECT_FALSE(application.PumpMessages()); // WM_KEYDOWN, WM_CHAR 27, then WM_QUIT
    EXPECT_TRUE(IsWindow(frame.hwnd));        // the window stays
    DestroyWindow(frame.hwnd);
    DrainQueue();
}

TEST(Mainframe, EscapeKeyDownAloneDoesNotQuit)
{
    Mainframe frame;
    frame.OpenWindow(kHiddenStyle, 0, 0);
    DrainQueue();
    // Built by hand and dispatched directly, with no TranslateMessage, so the key-down alone must
    // post nothing; only the WM_CHAR 27 dispatched below may post the quit.
    MSG msg{};
    msg.hwnd = frame.hwnd;
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_ESCAPE;
    DispatchMessageA(&msg); // not translated: no WM_CHAR
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));

    msg.message = WM_CHAR;
    msg.wParam = 27;
    DispatchMessageA(&msg);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    DestroyWindow(frame.hwnd);
    DrainQueue();
}

TEST(Mainframe, CloseBoxDestroysTheWindowAndQuits)
{
    Mainframe frame;
    frame.OpenWindow(kHiddenStyle, 0, 0);
    DrainQueue();
    // Simulates the close box by pushing SDL's close event for the frame's window; unlike Escape,
    // this path must end with the window destroyed.
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    event.window.windowID = SDL_GetWindowID(GetSdlWindow(frame.hwnd));
    ASSERT_EQ(SDL_PushEvent(&event), 1);

    EXPECT_FALSE(application.PumpMessages()); // WM_CLOSE -> destruction -> WM_DESTROY -> WM_QUIT
    EXPECT_FALSE(IsWindow(frame.hwnd));
    DrainQueue();
}

} // namespace
