// Process entry: single-instance guard, application object, window shell.
#include <atomic>
#include <cstdlib>
#include <memory>

#include "app/app.hpp"
#include "app/router/router.hpp"
#include "app/self_update/uninstall_entry.hpp"
#include "app/single_instance/single_instance.hpp"
#include "platform/foreground/foreground.hpp"
#include "platform/loopback/loopback.hpp"
#include "platform/named_mutex/named_mutex.hpp"
#include "platform/paths/paths.hpp"
#include "shell/shell.hpp"
#include "support/background.hpp"
#include "support/embedded.hpp"
#include "support/log.hpp"
#include "support/startup_trace.hpp"

namespace {

std::atomic<bool> stopSignal{false};
// The single-instance listener, closed once by whichever way out comes first.
std::atomic<platform::Socket> instanceListener{platform::kNoSocket};

void closeInstanceListener() {
    platform::closeListener(platform::OwnedSocket(instanceListener.exchange(platform::kNoSocket)));
}

shell::WindowOptions windowDescription(app::App& app,
                                       std::shared_ptr<app::router::PageMemo> firstPage) {
    shell::WindowOptions options;
    options.title = "Halvora Launcher";
    options.width = 1250;
    options.height = 750;
    options.resizable = false;
    options.frameless = true;
    options.startHidden = false;
    options.alwaysOnTop = false;
    options.background = shell::Colour{2, 6, 23, 1};
    options.icon = support::embeddedFile("static/img/Tessel_64x64.ico").value_or("");
    // The asset root is the folder that holds index.html: static/.
    options.files = [](const std::string& path) { return support::embeddedFile("static" + path); };
    options.assets = app::router::makeRouter(
        app.Config, [&app] { return app.pageState(); }, std::move(firstPage));
    options.bound = app::boundMethods(app);
    options.onStartup = [&app](const shell::Window& window) { app.startup(window); };
    options.onShutdown = [](const shell::Window&) {
        logf("Shutdown initiated...");
        stopSignal.store(true);
        closeInstanceListener();
        logf("TCP Listener closed. Exiting process.");
        std::_Exit(0);
    };
    // Closing only hides the window; the launcher keeps running.
    options.onBeforeClose = [](const shell::Window& window) {
        window.hide();
        return true;
    };
    return options;
}

}  // namespace

int main() {
    support::traceStartup("main");
    platform::NamedMutex mutex = platform::openNamedMutex("HalvoraLauncherMutex");

    auto listener = platform::listenLoopback(app::single_instance::kInstancePort);
    if (!listener) {
        // A launcher already runs: ask it to show its window, then leave.
        platform::allowForegroundHandOff();
        platform::touchLoopback(app::single_instance::kInstancePort);
        platform::closeNamedMutex(mutex);
        return 0;
    }
    platform::Socket socket = listener->release();
    instanceListener.store(socket);
    support::traceStartup("single-instance port bound");
    // Only the first instance writes the user's log file.
    support::enableLogFile();

    // Lives until the process ends.
    app::Options options;
#if HALVORA_PACKAGE
    options.config.SelfUpdate = false;
#endif
    app::App& app = *app::NewApp(std::move(options)).release();
    support::traceStartup("configuration read");
    // Read beside the window's creation; the first page and the start-up
    // hook wait for them.
    app.loadConfigAhead();
    // The first page is written as soon as the settings are there, before the
    // web view asks for it.
    auto firstPage = std::make_shared<app::router::PageMemo>();
    support::runInBackground("[Launcher] First page", [&app, firstPage] {
        app::router::renderAhead(*firstPage, app.Config, app.pageState());
        support::traceStartup("first page written ahead");
    });
    app::self_update::refreshUninstallEntry(platform::executableDir(), app.Config.CurrentVersion);

    support::runInBackground("[Launcher] Instance listener", [&app, socket] {
        app::single_instance::runInstanceListener(stopSignal, socket,
                                                  [&app] { return app.window(); });
    });

    auto ran = shell::run(windowDescription(app, std::move(firstPage)));
    if (!ran) logf("Error: %s", ran.error().c_str());

    closeInstanceListener();
    platform::closeNamedMutex(mutex);
    std::_Exit(0);
}
