// The bare engine for the start-up benchmark: a GTK window of the launcher's
// size, without decorations, holding one WebKit web view with the engine's
// default settings. It loads the address given and prints "loaded" on stdout
// when the load has finished, then stays open until it is ended.
//
// Options turn on one memory setting each, to try them on any page (such as
// the launcher's own, served by its browser shell) without rebuilding it:
//   --document-viewer   the document-viewer cache model
//   --no-page-cache     no page cache
//   --ephemeral         website data in memory only (no disk cache)
//   --memory-limit=MiB  memory pressure settings with this limit
//   --no-compositing    accelerated compositing never
//
//   halvora_bench_webview [options] ADDRESS
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

struct Options {
    bool documentViewer = false;
    bool noPageCache = false;
    bool ephemeral = false;
    int memoryLimitMiB = 0;
    bool noCompositing = false;
    const char* address = nullptr;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--document-viewer")
            options.documentViewer = true;
        else if (arg == "--no-page-cache")
            options.noPageCache = true;
        else if (arg == "--ephemeral")
            options.ephemeral = true;
        else if (arg.starts_with("--memory-limit="))
            options.memoryLimitMiB = std::atoi(argv[i] + 15);
        else if (arg == "--no-compositing")
            options.noCompositing = true;
        else if (!arg.starts_with("--") && options.address == nullptr)
            options.address = argv[i];
        else
            return false;
    }
    return options.address != nullptr;
}

WebKitWebView* newView(const Options& options) {
    WebKitMemoryPressureSettings* pressure = nullptr;
    if (options.memoryLimitMiB > 0) {
        pressure = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(pressure, options.memoryLimitMiB);
    }
    WebKitWebsiteDataManager* data =
        options.ephemeral ? webkit_website_data_manager_new_ephemeral() : nullptr;
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                        "memory-pressure-settings", pressure, nullptr));
    if (options.documentViewer) {
        webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    }
    WebKitSettings* settings = webkit_settings_new();
    if (options.noPageCache) webkit_settings_set_enable_page_cache(settings, FALSE);
    if (options.noCompositing) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    if (pressure != nullptr) webkit_memory_pressure_settings_free(pressure);
    return view;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::puts("loaded");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [options] ADDRESS\n", argv[0]);
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare web view");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 1250, 750);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    WebKitWebView* view = newView(options);
    gtk_widget_set_size_request(GTK_WIDGET(view), 1250, 750);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, options.address);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
