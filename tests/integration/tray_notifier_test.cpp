// The tray icon as a StatusNotifierItem: the real launcher on an X server and
// a private session bus of the test's own, with a watcher written for the
// test standing in for the desktop's tray host, which drives the item and its
// menu over D-Bus as a host does.
#include <gtest/gtest.h>

#include <memory>

#include "testlib/launcher.hpp"
#include "testlib/native_launcher.hpp"
#include "testlib/notifier_watcher.hpp"
#include "testlib/session_bus.hpp"
#include "testlib/test_support.hpp"
#include "testlib/x11.hpp"

namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

class NativeTrayNotifier : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(waitUntil(hasDisplay, 10s)) << "Xvfb takes no connections";
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
        ASSERT_TRUE(waitForInstancePortFree(120s)) << "the single-instance port stays taken";
    }

    std::unique_ptr<ChildProcess> startLauncher() {
        auto launcher = startNativeLauncher(home.path(), server.display(),
                                            {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
        EXPECT_TRUE(waitUntil(launcherWindowViewable, 60s)) << launcher->errorOutput();
        return launcher;
    }

    GVariant* property(const std::string& item, const char* name) {
        GVariant* reply = callBus(bus.connection(), item, "/StatusNotifierItem",
                                  "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", kItemInterface, name));
        if (reply == nullptr) return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }

    std::string textProperty(const std::string& item, const char* name) {
        GVariant* value = property(item, name);
        if (value == nullptr) return "(none)";
        std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                                   g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                               ? g_variant_get_string(value, nullptr)
                               : g_variant_print(value, FALSE);
        g_variant_unref(value);
        return text;
    }

    XServer server;
    ScopedEnv display{"DISPLAY", server.display()};
    SessionBus bus;
    TempDir home;
};

bool xembedIconShown() {
    return xembedTrayIcon().has_value();
}

}  // namespace

TEST_F(NativeTrayNotifier, ItemRegistersAndItsActivateAndMenuWorkAsTheTrayIcons) {
    NotifierWatcher watcher(bus.address());
    ASSERT_TRUE(watcher.ready());
    auto launcher = startLauncher();
    std::string item = watcher.waitForItem(30s);
    ASSERT_FALSE(item.empty()) << launcher->errorOutput();

    // What a host shows: title and tooltip, a picture, the menu's path.
    EXPECT_EQ(textProperty(item, "Title"), kLauncherTitle);
    EXPECT_NE(textProperty(item, "ToolTip").find("'Halvora Launcher'"), std::string::npos);
    EXPECT_EQ(textProperty(item, "Status"), "Active");
    EXPECT_EQ(textProperty(item, "Menu"), "/MenuBar");
    GVariant* pixmaps = property(item, "IconPixmap");
    ASSERT_NE(pixmaps, nullptr);
    ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
    gint32 width = 0, height = 0;
    GVariant* pixels = nullptr;
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &pixels);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 32);
    EXPECT_EQ(g_variant_get_size(pixels), 32u * 32u * 4u);
    g_variant_unref(pixels);
    g_variant_unref(pixmaps);

    // Activate (a left click on the item) brings the closed window back.
    requestClose(findWindow(kLauncherTitle)->id);
    ASSERT_TRUE(waitUntil([] { return !launcherWindowViewable(); }, 10s));
    GVariant* reply = callBus(bus.connection(), item, "/StatusNotifierItem", kItemInterface,
                              "Activate", g_variant_new("(ii)", 0, 0));
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
    EXPECT_TRUE(waitUntil(launcherWindowViewable, 10s));

    // The menu holds one item, "Close launcher". The menu library exports it
    // on its own turn of the main loop, which under a slow build can come
    // after the item's registration; a host asks for it when the menu opens.
    std::string error;
    GVariant* layout = nullptr;
    waitUntil(
        [&] {
            layout =
                callBus(bus.connection(), item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), &error);
            return layout != nullptr;
        },
        10s);
    ASSERT_NE(layout, nullptr) << error;
    guint32 revision = 0;
    gint32 rootId = 0;
    GVariant* rootProperties = nullptr;
    GVariant* children = nullptr;
    g_variant_get(layout, "(u(i@a{sv}@av))", &revision, &rootId, &rootProperties, &children);
    ASSERT_EQ(g_variant_n_children(children), 1u);
    GVariant* child = g_variant_get_child_value(children, 0);
    GVariant* entry = g_variant_get_variant(child);
    gint32 itemId = 0;
    GVariant* itemProperties = nullptr;
    GVariant* grandchildren = nullptr;
    g_variant_get(entry, "(i@a{sv}@av)", &itemId, &itemProperties, &grandchildren);
    const gchar* label = nullptr;
    ASSERT_TRUE(g_variant_lookup(itemProperties, "label", "&s", &label));
    EXPECT_STREQ(label, "Close launcher");

    // Its "clicked" event ends the launcher as the tray menu does.
    reply = callBus(bus.connection(), item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                    g_variant_new("(isvu)", itemId, "clicked", g_variant_new_int32(0), 0u), &error);
    ASSERT_NE(reply, nullptr) << error;
    g_variant_unref(reply);
    for (GVariant* value :
         {rootProperties, children, child, entry, itemProperties, grandchildren, layout}) {
        g_variant_unref(value);
    }
    ASSERT_TRUE(launcher->waitForError("Tray menu: Close launcher clicked", 10s));
    EXPECT_TRUE(waitUntil([] { return !launcherWindowViewable(); }, 2s));
    EXPECT_EQ(launcher->wait(10s), 0);
    EXPECT_NE(launcher->errorOutput().find("Forcing exit after timeout"), std::string::npos);
}

TEST_F(NativeTrayNotifier, AWatcherThatComesLaterOrComesBackTakesTheIconFromTheXEmbedTray) {
    auto trayHost = startTrayHost();
    ASSERT_TRUE(trayPanelShown()) << trayHost->errorOutput();

    // No watcher: the XEmbed icon.
    auto launcher = startLauncher();
    EXPECT_TRUE(waitUntil(xembedIconShown, 30s)) << launcher->errorOutput();

    for (int round = 0; round < 2; ++round) {
        {
            NotifierWatcher watcher(bus.address());
            ASSERT_TRUE(watcher.ready());
            EXPECT_FALSE(watcher.waitForItem(30s).empty()) << "round " << round;
            EXPECT_TRUE(waitUntil([] { return !xembedIconShown(); }, 10s)) << "round " << round;
        }
        // The watcher went away: the XEmbed icon is back.
        EXPECT_TRUE(waitUntil(xembedIconShown, 10s)) << "round " << round;
    }
    EXPECT_TRUE(launcher->running());
}
