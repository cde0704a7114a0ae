/*
 * Sets up the client-file repair tests: a signed-in App pointed at a local ClientFilesServer, a
 * game folder, a manifest the test fills one entry at a time, and a RecordingWindow that catches
 * the events the App emits.
 */
#include "testlib/repair_fixture.hpp"

#include <filesystem>
#include <mutex>

#include "support/hash.hpp"

namespace testing_support {

namespace {

// Each call allocates a new RecordingWindow and keeps its pointer in a vector that is never freed,
// so the returned reference outlives the fixture; mu guards the vector when fixtures are built on
// several threads.
RecordingWindow& processLifetimeRecorder() {
    static std::mutex mu;
    static auto* recorders = new std::vector<RecordingWindow*>;
    std::lock_guard lock(mu);
    return *recorders->emplace_back(new RecordingWindow);
}

}  // namespace

RepairFixture::RepairFixture(std::string gameFolder, net::LowSpeedLimit stallLimit)
    : folder(gameFolder.empty() ? root.path() + "/client" : std::move(gameFolder)),
      recorder(processLifetimeRecorder()) {
    std::filesystem::create_directories(folder);
    app = signedInApp(server.baseURL() + "/", stallLimit);
}

std::unique_ptr<app::App> RepairFixture::signedInApp(const std::string& baseURL,
                                                     net::LowSpeedLimit stallLimit) {
    app::Options options{.gamePath = folder, .stallLimit = stallLimit};
    options.config.BaseURL = baseURL;
    auto signedIn = app::NewApp(std::move(options));
    signedIn->markLoggedIn();
    signedIn->useWindow(recorder.window());
    return signedIn;
}

void RepairFixture::serve(const std::string& name, const std::string& content) {
    manifest.push_back(
        {{"Name", name}, {"Bytes", content.size()}, {"Hash", support::md5Hex(content)}});
    // The manifest keeps the name exactly as given, but the server gets it without one leading
    // slash: "/data/a.bin" is listed as is and served as "data/a.bin".
    std::string served = name.starts_with('/') ? name.substr(1) : name;
    server.setFile(served, content);
}

std::string RepairFixture::digest() const {
    // MD5 of the manifest's JSON text, so any change to an entry or to the order gives a different
    // digest.
    return support::md5Hex(manifest.dump());
}

bool RepairFixture::sawStatus(const std::string& text, int percent) const {
    for (const auto& event : recorder.eventsNamed("downloadProgress")) {
        // Status and progress must both match within a single event; matches split across two
        // events do not count.
        if (event.payload["status"] == text && event.payload["progress"] == percent) return true;
    }
    return false;
}

void put(const std::string& path, const std::string& content) {
    // Creates the missing parent folders first, so nested paths work in a fresh game folder.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeFile(path, content);
}

}  // namespace testing_support
