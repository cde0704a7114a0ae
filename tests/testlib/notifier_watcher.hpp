#pragma once
// A StatusNotifierWatcher and host for tests: owns org.kde.StatusNotifierWatcher
// on a session bus, records the items that register, and ends (its name going
// away) at the end of scope. It serves on a thread of its own.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class NotifierWatcher {
public:
    explicit NotifierWatcher(const std::string& busAddress);
    ~NotifierWatcher();
    NotifierWatcher(const NotifierWatcher&) = delete;
    NotifierWatcher& operator=(const NotifierWatcher&) = delete;

    // Whether it owns the watcher name.
    bool ready() const { return ready_; }
    // Waits for an item to register; the bus name it gave, or "" on timeout.
    std::string waitForItem(std::chrono::milliseconds timeout);

private:
    void serve(const std::string& busAddress);
    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant*, GDBusMethodInvocation*, gpointer);
    static GVariant* onGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GError**, gpointer);

    std::mutex mu_;
    std::condition_variable changed_;
    std::vector<std::string> items_;  // under mu_
    bool started_ = false;            // under mu_
    bool ready_ = false;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

// Calls `method` of `interface` at `name` and `path` on `bus` and waits up to
// 10 seconds; the reply or null (the error's text in `error`).
GVariant* callBus(GDBusConnection* bus, const std::string& name, const std::string& path,
                  const std::string& interface, const std::string& method, GVariant* arguments,
                  std::string* error = nullptr);

}  // namespace testing_support
