/*
 * Implements the Win32-style window and message layer declared in Window.h on top of SDL2, keeping
 * all of its state in one lazily built process-wide WindowSystem. CreateWindowExA looks up a class
 * registered by RegisterClassA, opens an SDL OpenGL window and sends the creation messages to the
 * class's procedure. PeekMessageA first calls PumpSdlEvents, which turns SDL close and key events
 * into queued messages. TranslateMessage may then put a WM_CHAR at the front of the queue, and
 * DispatchMessageA hands each message to its window's procedure. Destroyed windows stay in the
 * list, marked dead, so stale handles are recognized rather than reused.
 */
#include "Platform/Window.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A handle's record; alive turns false on destruction, but the record and its SDL window are never
// freed, so the handle keeps pointing at valid memory.
struct HWND__ {
    SDL_Window* sdl = nullptr;
    // SDL's window id, which is how SDL events are matched back to this handle.
    Uint32 sdlId = 0;
    WNDPROC proc = nullptr;
    std::intptr_t userData = 0;
    bool alive = false;
};

namespace {

// The program has one thread, so the layer's state is plain process-wide data.
struct WindowSystem {
    // Registered classes keyed by name; CreateWindowExA copies the procedure out of the entry.
    std::map<std::string, WNDCLASSA> classes;
    std::vector<std::unique_ptr<HWND__>> windows; // kept until exit: handles stay comparable
    std::deque<MSG> queue;
    // Win32-style display counter: the cursor shows while it is zero or more.
    int cursorCount = 0;
};

// Built on first use, so no layer state exists before the first call into the layer.
WindowSystem& System()
{
    static WindowSystem system;
    return system;
}

// Dead windows are skipped because their hidden SDL windows still exist and keep their ids.
HWND FindSdlWindow(Uint32 id)
{
    for (auto& w : System().windows)
        if (w->alive && w->sdlId == id) return w.get();
    return nullptr;
}

HWND FirstLiveWindow()
{
    for (auto& w : System().windows)
        if (w->alive) return w.get();
    return nullptr;
}

void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    // SDL's 64-bit millisecond count, truncated to the 32-bit message time.
    msg.time = static_cast<DWORD>(SDL_GetTicks64());
    System().queue.push_back(msg);
}

// Virtual-key code of an SDL key, for the keys the layer reports (0: none).
WPARAM VirtualKey(SDL_Keycode key)
{
    switch (key) {
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_SPACE: return VK_SPACE;
    default: break;
    }
    // Letters map to the upper-case codes 'A' to 'Z' and digits to '0' to '9', as Win32 virtual
    // keys do; every other key gives 0 and is dropped.
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<WPARAM>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<WPARAM>('0' + (key - SDLK_0));
    return 0;
}

// Moves what SDL has seen into the message queue.
void PumpSdlEvents()
{
    // Before any window has started SDL video there are no events to read, and polling is skipped.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT: {
            // Also what SIGINT and SIGTERM turn into: close the show as the close box does.
            if (HWND hwnd = FirstLiveWindow()) Post(hwnd, WM_CLOSE, 0, 0);
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                if (HWND hwnd = FindSdlWindow(event.window.windowID)) Post(hwnd, WM_CLOSE, 0, 0);
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            HWND hwnd = FindSdlWindow(event.key.windowID);
            // A key event whose window id matches no live window goes to the first live window
            // instead.
            if (hwnd == nullptr) hwnd = FirstLiveWindow();
            const WPARAM vk = VirtualKey(event.key.keysym.sym);
            if (hwnd == nullptr || vk == 0) break;
            // lParam as Windows forms it: repeat count 1, scan code, previous state, transition.
            LPARAM lParam = 1 | (static_cast<LPARAM>(event.key.keysym.scancode & 0xFF) << 16);
            if (event.type == SDL_KEYDOWN) {
                // An auto-repeat means the key was already down, which bit 30 records.
                if (event.key.repeat) lParam |= LPARAM{1} << 30;
                Post(hwnd, WM_KEYDOWN, vk, lParam);
            } else {
                lParam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
                Post(hwnd, WM_KEYUP, vk, lParam);
            }
            break;
        }
        default: break;
        }
    }
}

bool Matches(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    // A null hwnd filter accepts every message, including the thread messages posted with a null
    // hwnd, such as WM_QUIT.
    if (hwnd != nullptr && msg.hwnd != hwnd) return false;
    if (filterMin == 0 && filterMax == 0) return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

// With video running, the driver name decides; the offscreen and dummy drivers have no screen.
// Otherwise an X11 or Wayland display variable must be set and non-empty.
bool DisplayExists()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        const char* driver = SDL_GetCurrentVideoDriver();
        return driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

} // namespace

// The address of System serves as a fixed, non-null instance handle.
HINSTANCE GetModuleHandleA(LPCSTR) { return reinterpret_cast<HINSTANCE>(&System); }
HICON LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return nullptr; }
void* GetStockObject(int) { return nullptr; }

ATOM RegisterClassA(const WNDCLASSA* windowClass)
{
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr || windowClass->lpfnWndProc == nullptr)
        return 0;
    auto& classes = System().classes;
    if (classes.count(windowClass->lpszClassName) != 0) return 0; // already registered
    classes[windowClass->lpszClassName] = *windowClass;
    // The atom is the number of registered classes, so the first class gets 1; 0 means a missing
    // field or a name already taken.
    return static_cast<ATOM>(classes.size());
}

BOOL AdjustWindowRect(WINRECT* rect, DWORD, BOOL)
{
    // SDL draws the frame outside the client area itself, so the outer size we
    // ask for is the client size.
    return rect != nullptr ? TRUE : FALSE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    auto& system = System();
    auto found = system.classes.find(className != nullptr ? className : "");
    if (found == system.classes.end()) return nullptr;
    // Zero or negative sizes fail before SDL is touched.
    if (width <= 0 || height <= 0) return nullptr;

    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "vantor: cannot start the video system: %s\n", SDL_GetError());
        return nullptr;
    }
    // The OpenGL attributes must be set before SDL_CreateWindow, because the window's pixel format
    // is chosen when it is created.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    Uint32 flags = SDL_WINDOW_OPENGL;
    flags |= (style & WS_VISIBLE) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    // WS_CAPTION is two bits, and both must be set to get a framed, resizable window; anything
    // less is borderless.
    if ((style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
    else flags |= SDL_WINDOW_RESIZABLE;
    SDL_Window* sdl = SDL_CreateWindow(windowName != nullptr ? windowName : "", x, y, width, height, flags);
    if (sdl == nullptr) {
        std::fprintf(stderr, "vantor: cannot open a window: %s\n", SDL_GetError());
        return nullptr;
    }

    // The handle is recorded and marked alive before any message is sent, so IsWindow,
    // SetWindowLongPtrA and DestroyWindow all work inside the procedure.
    system.windows.push_back(std::make_unique<HWND__>());
    HWND hwnd = system.windows.back().get();
    hwnd->sdl = sdl;
    hwnd->sdlId = SDL_GetWindowID(sdl);
    hwnd->proc = found->second.lpfnWndProc;
    hwnd->alive = true;

    CREATESTRUCTA create{};
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parent;
    create.cx = width;
    create.cy = height;
    create.x = x;
    create.y = y;
    create.style = static_cast<LONG>(style);
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    const LPARAM createParam = reinterpret_cast<LPARAM>(&create);

    // As on Windows, a size query comes first; the window is not bound to an object yet.
    hwnd->proc(hwnd, WM_GETMINMAXINFO, 0, 0);
    // Win32's refusal rules: a WM_NCCREATE result of 0 or a WM_CREATE result of -1 destroys the
    // half-made window (the procedure still gets WM_DESTROY) and returns null.
    if (hwnd->proc(hwnd, WM_NCCREATE, 0, createParam) == 0 || hwnd->proc(hwnd, WM_CREATE, 0, createParam) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    return hwnd;
}

BOOL IsWindow(HWND hwnd)
{
    // A linear search over every handle ever made, so a destroyed or foreign pointer gives FALSE
    // and is never dereferenced.
    for (auto& w : System().windows)
        if (w.get() == hwnd) return w->alive ? TRUE : FALSE;
    return FALSE;
}

BOOL DestroyWindow(HWND hwnd)
{
    if (!IsWindow(hwnd)) return FALSE;
    // Both messages are sent while the window still counts as alive, so the procedure can still
    // read its GWL_USERDATA pointer during them.
    hwnd->proc(hwnd, WM_DESTROY, 0, 0);
    hwnd->proc(hwnd, WM_NCDESTROY, 0, 0);
    hwnd->alive = false;
    // The SDL window only disappears from view: a graphics device may still have
    // its context on it, and the device outlives the window until the tear-down
    // releases it, as on Windows.
    if (hwnd->sdl != nullptr) SDL_HideWindow(hwnd->sdl);
    // Messages still queued for this window are dropped so they are not dispatched later; a second
    // DestroyWindow call returns FALSE.
    auto& queue = System().queue;
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->hwnd == hwnd) it = queue.erase(it);
        else ++it;
    }
    return TRUE;
}

std::intptr_t GetWindowLongPtrA(HWND hwnd, int index)
{
    // Only GWL_USERDATA is stored; any other index, or a dead window, reads as 0.
    if (!IsWindow(hwnd) || index != GWL_USERDATA) return 0;
    return hwnd->userData;
}

std::intptr_t SetWindowLongPtrA(HWND hwnd, int index, std::intptr_t value)
{
    if (!IsWindow(hwnd) || index != GWL_USERDATA) return 0;
    const std::intptr_t previous = hwnd->userData;
    hwnd->userData = value;
    return previous;
}

// The 32-bit forms truncate the pointer-sized value.
LONG GetWindowLongA(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrA(hwnd, index)); }

LONG SetWindowLongA(HWND hwnd, int index, LONG value) { return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value)); }

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM, LPARAM)
{
    switch (msg) {
    // TRUE lets creation go on; WM_CLOSE destroys the window; everything else gives 0.
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    default: return 0;
    }
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!IsWindow(hwnd)) return 0;
    // Calls the procedure directly and synchronously, without the queue.
    return hwnd->proc(hwnd, msg, wParam, lParam);
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A null hwnd is allowed and posts a thread message, which DispatchMessageA will not deliver.
    if (hwnd != nullptr && !IsWindow(hwnd)) return FALSE;
    Post(hwnd, msg, wParam, lParam);
    return TRUE;
}

void PostQuitMessage(int exitCode) { Post(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg)
{
    PumpSdlEvents();
    auto& queue = System().queue;
    // Scans in FIFO order and takes the first match; with PM_NOREMOVE the same message is returned
    // again next time.
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (!Matches(*it, hwnd, filterMin, filterMax)) continue;
        *msg = *it;
        if (removeMsg & PM_REMOVE) queue.erase(it);
        return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG* msg)
{
    if (msg == nullptr || msg->message != WM_KEYDOWN) return FALSE;
    const WPARAM vk = msg->wParam;
    WPARAM ch = 0;
    if (vk == VK_ESCAPE || vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB || vk == VK_SPACE) {
        ch = vk;
    } else if (vk >= 'A' && vk <= 'Z') {
        // Any Shift or Caps Lock state gives upper case, so Shift together with Caps Lock still
        // types 'A'; digits ignore Shift.
        const bool upper = (SDL_GetModState() & (KMOD_SHIFT | KMOD_CAPS)) != 0;
        ch = upper ? vk : static_cast<WPARAM>(std::tolower(static_cast<int>(vk)));
    } else if (vk >= '0' && vk <= '9') {
        ch = vk;
    }
    if (ch == 0) return FALSE;
    // The character comes right after the key that typed it.
    MSG typed = *msg;
    typed.message = WM_CHAR;
    typed.wParam = ch;
    // Putting it at the front makes the next PeekMessageA return the character before anything
    // else queued, including the WM_KEYUP.
    System().queue.push_front(typed);
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    // Thread messages with a null hwnd, and messages for destroyed windows, reach no procedure and
    // give 0.
    if (msg == nullptr || !IsWindow(msg->hwnd)) return 0;
    return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

int ShowCursor(BOOL show)
{
    auto& system = System();
    // Starting from 0, ShowCursor(FALSE) gives -1 and hides the cursor; a later ShowCursor(TRUE)
    // gives 0 and shows it again. Before video starts, only the count changes.
    system.cursorCount += show ? 1 : -1;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_ShowCursor(system.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return system.cursorCount;
}

void Sleep(DWORD milliseconds) { SDL_Delay(milliseconds); }

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT)
{
    const char* title = caption != nullptr ? caption : "Error";
    std::fprintf(stderr, "%s\n%s", title, text != nullptr ? text : "");
    // A newline is added unless the text already ends with one, so the stderr report always ends
    // on a complete line.
    if (text == nullptr || text[0] == '\0' || text[std::strlen(text) - 1] != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
    const char* quiet = std::getenv("VANTOR_NO_MESSAGEBOX");
    if ((quiet == nullptr || *quiet == '\0') && DisplayExists())
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text != nullptr ? text : "", nullptr);
    return IDOK;
}

// Null for a destroyed handle, even though its hidden SDL window still exists.
SDL_Window* GetSdlWindow(HWND hwnd) { return IsWindow(hwnd) ? hwnd->sdl : nullptr; }
