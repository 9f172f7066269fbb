// The win32 display: one borderless window of the class "Vandrix" with a WGL context.
//
// Start-up registers the class, asks for 512x384 at 16 bits per pixel and hides the cursor
// (displayChangeMode), then makes the window, its pixel format and context and shows it
// (displayOpen). Shutdown undoes it in reverse: context, device context and window, display
// mode, cursor, class.
//
// Where the screen does not take the demo's mode (most screens no longer offer 512x384), the
// window covers the desktop at its own size instead: the demo still draws into the bottom-left
// 512x384 pixels of the back buffer, and displaySwapBuffers copies that frame into a texture and
// draws it as one quad scaled to the screen's height at 4:3, nearest-neighbour, with black bars
// beside it.
#include "platform/display.h"
#include "platform/common/frame_scaler.h"
#include "platform/win32/display_win32.h"

namespace vandrix {

namespace {

constexpr char className[] = "Vandrix";

struct Win32Display {
    DisplayKey key = DisplayKey::none;  // the playback key not yet taken
    HINSTANCE instance = nullptr;
    bool classRegistered = false;
    bool modeChanged = false;
    bool cursorHidden = false;
    bool exactMode = false;
    HWND window = nullptr;
    HDC deviceContext = nullptr;
    HGLRC context = nullptr;
    FrameScaler scaler;
};

Win32Display display;

}  // namespace

LRESULT CALLBACK demoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_KEYDOWN:
            switch (wParam) {
                case VK_ESCAPE: PostQuitMessage(0); break;
                case VK_SPACE: display.key = DisplayKey::pause; break;
                case VK_LEFT: display.key = DisplayKey::back; break;
                case VK_RIGHT: display.key = DisplayKey::forward; break;
                case VK_HOME: display.key = DisplayKey::restart; break;
                default: break;
            }
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

HDC win32DeviceContext() { return display.deviceContext; }

bool win32ExactMode() { return display.exactMode; }

// The Windows build draws with the fixed renderer at the frame's size, full screen.
void displaySetOptions(DisplayOptions) {}

void displayDrawableSize(int* width, int* height) {
    *width = displayWidth;
    *height = displayHeight;
}

void displayChangeMode(int width, int height, int colorBits) {
    display.instance = GetModuleHandleA(nullptr);
    if (!display.classRegistered) {
        WNDCLASSA windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
        windowClass.lpfnWndProc = demoWindowProc;
        windowClass.hInstance = display.instance;
        windowClass.hIcon = LoadIconA(nullptr, IDI_WINLOGO);
        windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        windowClass.lpszClassName = className;
        display.classRegistered = RegisterClassA(&windowClass) != 0;
    }

    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    mode.dmBitsPerPel = static_cast<DWORD>(colorBits);
    mode.dmPelsWidth = static_cast<DWORD>(width);
    mode.dmPelsHeight = static_cast<DWORD>(height);
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    const LONG changed = ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN);
    display.modeChanged = changed == DISP_CHANGE_SUCCESSFUL;
    display.exactMode = display.modeChanged;

    if (!display.cursorHidden) {
        ShowCursor(FALSE);
        display.cursorHidden = true;
    }
}

const char* displayOpenProblem() { return ""; }

bool displayOpen(const char* title) {
    if (display.window != nullptr) return false;
    if (display.instance == nullptr) display.instance = GetModuleHandleA(nullptr);

    // Without the demo's mode the window covers the desktop: a screen at least as large as the
    // frame shows it scaled up, a smaller one shows the frame in its top-left corner.
    int width = displayWidth;
    int height = displayHeight;
    if (!display.exactMode) {
        const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
        const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
        if (screenWidth >= displayWidth && screenHeight >= displayHeight) {
            width = screenWidth;
            height = screenHeight;
        }
    }
    RECT rect{0, 0, width, height};
    AdjustWindowRectEx(&rect, WS_POPUP, FALSE, WS_EX_APPWINDOW);
    display.window =
        CreateWindowExA(WS_EX_APPWINDOW, className, title, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                        rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, display.instance, nullptr);
    if (display.window == nullptr) return false;

    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof(format);
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = displayColorBits;
    format.cDepthBits = displayDepthBits;
    format.iLayerType = PFD_MAIN_PLANE;
    display.deviceContext = GetDC(display.window);
    if (display.deviceContext == nullptr) return false;
    const int index = ChoosePixelFormat(display.deviceContext, &format);
    if (index == 0 || !SetPixelFormat(display.deviceContext, index, &format)) return false;

    display.context = wglCreateContext(display.deviceContext);
    if (display.context == nullptr) return false;
    if (!wglMakeCurrent(display.deviceContext, display.context)) {
        wglDeleteContext(display.context);
        display.context = nullptr;
        return false;
    }

    ShowWindow(display.window, SW_SHOW);
    SetForegroundWindow(display.window);
    SetFocus(display.window);
    return true;
}

DisplayPoll displayPoll() {
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return DisplayPoll::empty;
    if (message.message == WM_QUIT) return DisplayPoll::quit;
    TranslateMessage(&message);
    DispatchMessageA(&message);
    return DisplayPoll::handled;
}

DisplayKey displayTakeKey() {
    const DisplayKey key = display.key;
    display.key = DisplayKey::none;
    return key;
}

void displaySwapBuffers() {
    if (display.deviceContext == nullptr) return;
    RECT client{};
    if (!display.exactMode && GetClientRect(display.window, &client)) {
        const int w = client.right - client.left;
        const int h = client.bottom - client.top;
        if (display.context != nullptr) frameScalerPresent(&display.scaler, w, h);
    }
    SwapBuffers(display.deviceContext);
}

void displayReleaseContext() {
    if (display.context == nullptr) return;
    frameScalerRelease(&display.scaler);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(display.context);
    display.context = nullptr;
}

void displayClose() {
    if (display.window == nullptr) return;
    if (display.deviceContext != nullptr) {
        ReleaseDC(display.window, display.deviceContext);
        display.deviceContext = nullptr;
    }
    DestroyWindow(display.window);
    display.window = nullptr;
}

void displayRestoreMode() {
    if (display.modeChanged) {
        ChangeDisplaySettingsA(nullptr, 0);
        display.modeChanged = false;
    }
    if (display.cursorHidden) {
        ShowCursor(TRUE);
        display.cursorHidden = false;
    }
    if (display.classRegistered) {
        UnregisterClassA(className, display.instance);
        display.classRegistered = false;
    }
}

}  // namespace vandrix
