#pragma once
// Finding the installed WebView2 runtime and starting it without Microsoft's
// loader library: the runtime's own library is loaded from its folder and
// asked for an environment through its entry point.
//
// The launcher runs elevated, so it loads only what an unelevated program
// cannot place or name: a machine-wide runtime, registered under
// HKEY_LOCAL_MACHINE (either registry view) in a folder under the system's
// Program Files. A per-user runtime (registered under HKEY_CURRENT_USER, its
// files writable by the user) and a folder named by the environment variable
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER count only in development builds.
#include <string>

#include "shell/webview2_abi_windows.hpp"
#include "support/result.hpp"

namespace shell::detail {

struct WebView2Runtime {
    std::string folder;         // the runtime's version folder (or the folder named)
    std::string version;        // "a.b.c.d"; "" for a folder named by the variable
    std::string library;        // folder\EBWebView\x64\EmbeddedBrowserWebView.dll
    bool fixedVersion = false;  // the folder named by the variable
};

// The oldest runtime the launcher uses.
inline constexpr const char* kMinimumRuntimeVersion = "86.0.616.0";

// The runtime to use; without one, why none fits (every place looked at, and
// what was wrong with what was found). `development` honours the per-user
// runtime and the variable. Reads the registry and the file system only.
Result<WebView2Runtime> findWebView2Runtime(bool development);

// Whether dotted version `version` (up to four numbers) is at least `minimum`;
// false when it does not parse.
bool versionAtLeast(const std::string& version, const std::string& minimum);

// Removes the WEBVIEW2_* variables from this process's environment: the
// runtime library reads some of them itself (browser arguments, folders), and
// an unelevated program can set them for the user. For release builds.
void dropWebView2Overrides();

// Loads the runtime's library (its dependencies from its own folder and the
// system folder only) and asks it for an environment with `userDataFolder` and the default options;
// `handler` gets the outcome later, on this thread's message loop. The thread
// must be in a single-threaded apartment. Fails when the library or its
// entry point is missing or the entry point refuses at once.
Result<void> startWebView2Environment(
    const WebView2Runtime& runtime, const std::string& userDataFolder,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace shell::detail
