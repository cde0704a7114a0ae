// Stand-in for Edge, built as "msedge.exe": appends its arguments as one JSON
// array line to the file named by HALVORA_FAKE_EDGE_REPORT, then shows a
// top-level window of Edge's window class, titled like the launcher's page,
// until it is closed.
#include <windows.h>
// shellapi.h after windows.h.
#include <shellapi.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/os/wide_windows.hpp"
#include "support/utf8_path.hpp"

namespace {

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void report(const std::vector<std::string>& args) {
    const wchar_t* file = _wgetenv(L"HALVORA_FAKE_EDGE_REPORT");
    if (file == nullptr) return;
    std::ofstream out(support::utf8Path(support::os::narrow(file)), std::ios::app);
    out << support::dumpJson(support::Json(args)) << "\n";
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(support::os::narrow(argv[i]));
    LocalFree(argv);
    report(args);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"Chrome_WidgetWin_1";
    RegisterClassExW(&windowClass);
    HWND window =
        CreateWindowExW(0, L"Chrome_WidgetWin_1", L"Halvora Launcher", WS_OVERLAPPEDWINDOW, 10, 10,
                        400, 300, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    ShowWindow(window, SW_SHOWNORMAL);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
