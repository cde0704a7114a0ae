/*
 * Exercises the app object from outside. It covers the default answers, the theme fallback, the
 * status record under concurrent writers, the downloadProgress events sent to the window, and the
 * window operations that reach the shell. It also covers argument checking for the methods bound
 * for the page, the choice of game folder, and the startup that creates that folder.
 * RecordingWindow collects the events and operations the app sends to it, in order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/app.hpp"
#include "app/client_files/game_folder.hpp"
#include "testlib/recording_window.hpp"
#include "testlib/test_support.hpp"

using app::NewApp;
using support::Json;
using testing_support::RecordingWindow;
using testing_support::waitUntil;

TEST(AppState, FreshAppAnswersItsDefaults) {
    auto app = NewApp();
    EXPECT_EQ(app->GetStatus(),
              (Json{{"status", "Waiting for login......"}, {"progress", 0}, {"speed", ""}}));
    EXPECT_EQ(app->GetTheme(), "dark");
    EXPECT_EQ(app->GetLanguage(), 0);
    EXPECT_EQ(app->GetVersion(), "1.1.5");
    EXPECT_FALSE(app->loggedIn());
}

TEST(AppState, EmptyThemeReadsAsDark) {
    testing_support::IsolatedHome home;
    auto app = NewApp();
    // An empty theme reads back as dark, while a real name such as light is returned as set.
    app->SetTheme("");
    EXPECT_EQ(app->GetTheme(), "dark");
    app->SetTheme("light");
    EXPECT_EQ(app->GetTheme(), "light");
}

TEST(AppState, StatusIsReadWholeWhileOthersEmit) {
    RecordingWindow recorder;
    auto app = NewApp();
    app->useWindow(recorder.window());

    // Writers keep each record self-consistent: progress n always goes with
    // "step n" and speed "n B/s"; a torn read would mix two records.
    constexpr int kWriters = 3, kWrites = 200;
    // Seeding with step 0 makes the very first read consistent. It is also one of the two events,
    // beyond the writers' own, counted below.
    app->setStatus("step 0", 0, "0 B/s");
    std::atomic<int> running{kWriters};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kWrites; ++i) {
                // Example: writer 2 at i = 5 writes n = (2 + 15) % 100 = 17, giving the record
                // "step 17", 17, "17 B/s".
                int n = (w + 3 * i) % 100;
                app->setStatus("step " + std::to_string(n), n, std::to_string(n) + " B/s");
            }
            --running;
        });
    }
    int torn = 0;
    // The reader polls only while some writer is still running, so every read races with the
    // writes. A status whose text or speed does not belong to its progress counts as torn.
    while (running.load() > 0) {
        Json status = app->GetStatus();
        int n = status["progress"].get<int>();
        if (status["status"] != "step " + std::to_string(n) ||
            status["speed"] != std::to_string(n) + " B/s") {
            ++torn;
        }
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(torn, 0);

    app->setStatus("Checking files...", 0, "");
    EXPECT_EQ(app->GetStatus(),
              (Json{{"status", "Checking files..."}, {"progress", 0}, {"speed", ""}}));
    // Every change reaches the page as "downloadProgress" in the wire form,
    // and the last event is the record the host holds.
    auto events = recorder.eventsNamed("downloadProgress");
    // One event per setStatus call: the seed, 3 × 200 writes and the final Checking files... call,
    // 602 in all.
    ASSERT_EQ(events.size(), 2u + kWriters * kWrites);
    EXPECT_EQ(events.back().payload, app->GetStatus());
}

TEST(AppState, StatusEventsKeepTheOrderOfTheChanges) {
    RecordingWindow recorder;
    auto app = NewApp();
    app->useWindow(recorder.window());
    // The count is checked right after the loop without waiting. So each event must already be
    // recorded when its setStatus call returns, and event n must carry progress n.
    for (int n = 0; n <= 100; ++n) app->setStatus("Downloading", n, std::to_string(n) + " B/s");
    auto events = recorder.eventsNamed("downloadProgress");
    ASSERT_EQ(events.size(), 101u);
    for (int n = 0; n <= 100; ++n) EXPECT_EQ(events[n].payload["progress"], n) << "event " << n;
}

TEST(AppState, NoEventsBeforeTheWindowExists) {
    auto app = NewApp();
    // Without useWindow the status is still kept. CloseWindow and updateUI have no window to act
    // on and must simply return.
    app->setStatus("Checking files...", 10, "1 MB/s");
    EXPECT_EQ(app->GetStatus()["progress"], 10);
    app->CloseWindow();
    app->updateUI();  // nothing to reach; must not fail
}

TEST(AppState, WindowMethodsReachTheShell) {
    RecordingWindow recorder;
    app::Options options;
    // The release check that AppReady starts is pointed at a free local port, so it fails locally.
    // The toast awaited below is the one it ends with.
    options.config.GitHubAPIURL = "http://127.0.0.1:" + std::to_string(testing_support::freePort());
    auto app = NewApp(options);
    app->useWindow(recorder.window());
    app->CloseWindow();
    app->AppReady();
    app->MinimizeWindow();
    app->DragWindow();
    app->OpenURL("https://example.org/x");
    app->updateUI();
    // Each call maps to at most one recorded operation, in call order: CloseWindow hides, AppReady
    // shows, MinimizeWindow minimises, OpenURL opens and updateUI reloads. DragWindow records
    // nothing.
    EXPECT_EQ(recorder.operations(),
              (std::vector<std::string>{"hide", "show", "minimise", "open https://example.org/x",
                                        "reload"}));
    // AppReady also started a release check, which ends with its toast.
    EXPECT_TRUE(waitUntil([&] { return !recorder.eventsNamed("pushToast").empty(); },
                          std::chrono::seconds(15)));
}

TEST(BoundMethods, ArgumentsMustFit) {
    auto app = NewApp();
    // Bound methods take their arguments as a JSON array and return a result that is either ok or
    // an error.
    shell::BoundMethods bound = boundMethods(*app);
    EXPECT_EQ(*bound.at("GetVersion")(Json::array()), "1.1.5");
    EXPECT_EQ(*bound.at("GetStatus")(Json::array()), app->GetStatus());
    EXPECT_EQ(*bound.at("GetTheme")(Json::array()), "dark");

    struct Case {
        const char* method;
        Json args;
    } rejected[] = {
        {"GetVersion", Json::array({1})},     // too many
        {"SetTheme", Json::array()},          // too few
        {"SetTheme", Json::array({3})},       // wrong type
        {"OpenURL", Json::array({nullptr})},  // wrong type
        {"SetLanguage", Json::array({"2"})},  // text for a number
        {"SetLanguage", Json::array({2.5})},  // not an integer
        {"GetStatus", Json::object()},        // not a list
    };
    // Each case must come back as an error. The failure message names the method and the arguments
    // that got through.
    for (const auto& c : rejected) {
        EXPECT_FALSE(bound.at(c.method)(c.args).ok()) << c.method << " " << c.args.dump();
    }
}

TEST(GameFolder, ChosenByTheExecutablesFolder) {
    auto writable = [](const std::string&) { return true; };
    // readOnly reports only /opt/halvora as unwritable, so the cases using it exercise the
    // fallback to the data folder.
    auto readOnly = [](const std::string& path) { return path != "/opt/halvora"; };
    // A folder named Temp or CMakeTmp anywhere in the executable's path gives way to the working
    // directory, but the match is case-sensitive, so temp is kept. An empty executable or working
    // folder gives a bare relative client. When the executable's folder is not writable, the data
    // folder is used instead, unless it is empty, in which case the executable's folder is kept.
    struct Case {
        std::string exeDir, workingDir;
        bool (*isWritable)(const std::string&);
        std::string dataDir, parent;  // parent: the folder "client" goes into, "" for none
    } cases[] = {
        {"/opt/halvora", "/home/u", writable, "/d", "/opt/halvora"},
        {"/home/u/AppData/Local/Temp/x", "/home/u", writable, "/d", "/home/u"},
        {"/home/u/AppData/Local/temp/x", "/home/u", writable, "/d", "/home/u/AppData/Local/temp/x"},
        {"/b/CMakeFiles/CMakeTmp/run", "/src", writable, "/d", "/src"},
        {"", "/home/u", writable, "/d", ""},
        {"/x/Temp", "", writable, "/d", ""},
        {"/opt/halvora", "/home/u", readOnly, "/home/u/.local/share/h", "/home/u/.local/share/h"},
        {"/opt/halvora", "/home/u", readOnly, "", "/opt/halvora"},
    };
    // The expected path is joined with the platform's own separator, for example
    // /opt/halvora/client on Linux.
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    for (const auto& c : cases) {
        EXPECT_EQ(
            app::client_files::chooseGamePath(c.exeDir, c.workingDir, c.isWritable, c.dataDir),
            c.parent.empty() ? "client" : c.parent + separator + "client")
            << c.exeDir << " | " << c.workingDir;
    }
}

TEST(Startup, FixesAndCreatesTheGameFolder) {
    testing_support::IsolatedHome home;
    RecordingWindow recorder;
    std::string folder = home.path() + "/games/client";
    // Neither games nor games/client exists yet, so startup must create both levels and remember
    // the window it was given.
    auto app = NewApp({.gamePath = folder});
    app->startup(recorder.window());
    EXPECT_EQ(app->window(), &recorder.window());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}
