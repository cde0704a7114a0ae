#pragma once
// What the client-file repair tests share: a signed-in App whose web API is a
// ClientFilesServer and whose game folder is a fresh one, a manifest built up
// by the test, the statuses a run made straight through
// client_files::repairClientFiles, and files written with their folders.
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/client_files/client_files.hpp"
#include "support/json.hpp"
#include "testlib/client_files_server.hpp"
#include "testlib/recording_window.hpp"
#include "testlib/test_support.hpp"

namespace testing_support {

inline const std::string kClient = "DuskvaleClientX.exe";
inline const std::string kClientContent = "#!/bin/sh\necho client\n";

struct RepairFixture {
    ClientFilesServer server;
    TempDir root;
    std::string folder;  // the game folder: `gameFolder`, else root/client
    // Status events are emitted from tasks that may outlive a test, so the
    // windows that record them are never destroyed (still reachable, not a leak).
    RecordingWindow& recorder;
    std::unique_ptr<app::App> app;
    support::Json manifest = support::Json::array();

    explicit RepairFixture(std::string gameFolder = "", net::LowSpeedLimit stallLimit = {});

    // A signed-in App with the fixture's game folder and window, its web API at `baseURL`.
    std::unique_ptr<app::App> signedInApp(const std::string& baseURL,
                                          net::LowSpeedLimit stallLimit = {});

    // Lists a file in the manifest and serves it.
    void serve(const std::string& name, const std::string& content);
    void list(support::Json entry) { manifest.push_back(std::move(entry)); }
    void publish() { server.setManifest(manifest.dump()); }

    std::string path(const std::string& name) const { return folder + "/" + name; }
    std::string marker() const { return readFile(path(".last_verify")); }
    std::string digest() const;

    support::Json status() { return app->GetStatus(); }
    std::string statusText() { return status()["status"]; }
    int progress() { return status()["progress"]; }
    // Whether the page was sent the status `text` at `percent`.
    bool sawStatus(const std::string& text, int percent) const;
};

// The statuses of a run made straight through client_files::repairClientFiles.
struct RecordedRun {
    std::vector<model::Status> statuses;
    app::client_files::StatusReport report() {
        return [this](const model::Status& status) { statuses.push_back(status); };
    }
    const model::Status& last() const { return statuses.back(); }
};

// Writes a file of the game folder, with its folders.
void put(const std::string& path, const std::string& content);

}  // namespace testing_support
