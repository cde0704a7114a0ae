// Native shell backend: one GTK window holding a WebKit web view. Pages are
// served on the "halvora" URI scheme through the asset pipeline; page script
// reaches bound methods through a script message handler and receives events
// through evaluated script. Only the GTK main thread touches GTK and WebKit.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <exception>

#include "platform/browser_open/browser_open.hpp"
#include "shell/backends.hpp"
#include "shell/common.hpp"
#include "support/background.hpp"
#include "support/log.hpp"
#include "support/startup_trace.hpp"
#include "support/text.hpp"

namespace shell::detail {

namespace {

constexpr const char* kScheme = "halvora";
constexpr const char* kStartAddress = "halvora://app/";
// Above this the web process frees caches and collects garbage.
constexpr guint kWebProcessMemoryLimitMiB = 256;

constexpr const char* kNativeTransport = R"JS({
    send(id, method, args) {
      window.webkit.messageHandlers.halvora.postMessage(JSON.stringify({ id, method, args }));
    },
    onSubscribe() {},
    drag() { window.webkit.messageHandlers.halvora.postMessage(JSON.stringify({ drag: true })); },
    trace(what, at) {
      window.webkit.messageHandlers.halvora.postMessage(JSON.stringify({ trace: what, at }));
    },
  })JS";

struct NativeShell {
    WindowOptions options;
    Window handle;
    Handler assets;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // The last primary-button press on the page, used to start a window drag.
    guint32 pressTime = GDK_CURRENT_TIME;
    int pressRootX = 0;
    int pressRootY = 0;
};

void runOnUi(std::function<void()> work) {
    auto* boxed = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            support::runGuarded("[Shell] UI task", *static_cast<std::function<void()>*>(data));
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void evaluate(NativeShell* shell, const std::string& script) {
#if WEBKIT_CHECK_VERSION(2, 40, 0)
    webkit_web_view_evaluate_javascript(shell->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
#else
    webkit_web_view_run_javascript(shell->view, script.c_str(), nullptr, nullptr, nullptr);
#endif
}

void shutDown(NativeShell* shell) {
    if (shell->options.onShutdown) shell->options.onShutdown(shell->handle);
    gtk_main_quit();
}

// A close request: the before-close hook may refuse it.
void requestClose(NativeShell* shell) {
    if (shell->options.onBeforeClose && shell->options.onBeforeClose(shell->handle)) return;
    shutDown(shell);
}

std::string queryOf(const char* uri) {
    std::string text = uri != nullptr ? uri : "";
    auto mark = text.find('?');
    if (mark == std::string::npos) return "";
    auto end = text.find('#', mark);
    return text.substr(mark + 1, end == std::string::npos ? std::string::npos : end - mark - 1);
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<NativeShell*>(data);
    Request req;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    req.method = method != nullptr ? method : "GET";
    char* path = g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr);
    req.path = path != nullptr && *path != '\0' ? path : "/";
    g_free(path);
    req.query = queryOf(webkit_uri_scheme_request_get_uri(request));
    if (support::startupTraceOn()) support::traceStartup("request " + req.path);

    Response res;
    try {
        shell->assets(req, res);
    } catch (const std::exception& e) {
        logf("[Shell] asset handler failed: %s", e.what());
        res = Response{500, {}, "Internal error"};
    }
    GBytes* bytes = g_bytes_new(res.body.data(), res.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(res.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(res.status), nullptr);
    auto type = res.headers.find("Content-Type");
    if (type != res.headers.end()) {
        webkit_uri_scheme_response_set_content_type(response, type->second.c_str());
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    if (support::startupTraceOn()) support::traceStartup("served " + req.path);
}

// Whether `uri` is one of the launcher's own documents: the "halvora://app"
// origin, compared without regard to case of scheme and host.
bool isOwnAddress(const std::string& uri) {
    std::string lower = support::toLowerAscii(uri);
    return lower == "halvora://app" || support::startsWith(lower, "halvora://app/");
}

// The view shows only the launcher's own documents. Any other navigation, in
// the page or in a frame, by a link, a script or a drop, is refused; so is
// every new window. An http, https or mailto address that the user followed
// (a click) goes to the system browser instead, as OpenURL does; addresses a
// script asked for on its own are only refused. Answers that would become
// downloads are refused too.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
    auto* shell = static_cast<NativeShell*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        if (webkit_response_policy_decision_is_mime_type_supported(
                WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            return FALSE;
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string address = uri != nullptr ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isOwnAddress(address)) {
        return FALSE;  // WebKit's default: load it
    }
    webkit_policy_decision_ignore(decision);
    // The address is not logged: it may carry anything the page put there.
    bool followed =
        webkit_navigation_action_is_user_gesture(action) ||
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (followed && platform::isOpenableURL(address)) {
        shell->handle.openInBrowser(address);
    } else {
        logf("[Shell] Refused a navigation away from the launcher's pages");
    }
    return TRUE;
}

void settle(NativeShell* shell, int64_t id, const CallOutcome& outcome) {
    bool ok = outcome.status == CallStatus::ok;
    std::string value = support::dumpJsonHtmlSafe(ok ? outcome.value : Json(outcome.error));
    std::string script = "window.__halvora && window.__halvora.settle(" + std::to_string(id) + "," +
                         (ok ? "true" : "false") + "," + value + ")";
    runOnUi([shell, script] { evaluate(shell, script); });
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* shell = static_cast<NativeShell*>(data);
    // Only the launcher's own document may call. No frame of another origin
    // can exist in it: the navigation policy refuses every such frame.
    const char* shown = webkit_web_view_get_uri(shell->view);
    if (shown == nullptr || !isOwnAddress(shown)) {
        logf("[Shell] Ignored a bridge message from a page that is not the launcher's");
        return;
    }
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text = jsc_value_to_string(value);
    std::string body = text != nullptr ? text : "";
    g_free(text);
    if (tracePageStep(body)) return;
    auto message = decodeBridgeMessage(body);
    if (!message) return;

    if (message->drag) {
        gtk_window_begin_move_drag(GTK_WINDOW(shell->window), 1, shell->pressRootX,
                                   shell->pressRootY, shell->pressTime);
        return;
    }
    // Bound calls run on worker threads, several at a time.
    support::runInBackground("[Shell] Bound call", [shell, message = std::move(*message)] {
        settle(shell, message.id,
               callBound(shell->options.bound, message.call.method, message.call.args));
    });
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    static constexpr const char* kSteps[] = {"load started", "load redirected", "load committed",
                                             "load finished"};
    support::traceStartup(kSteps[event]);
}

gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* shell = static_cast<NativeShell*>(data);
    if (event->button == 1) {
        shell->pressTime = event->time;
        shell->pressRootX = static_cast<int>(event->x_root);
        shell->pressRootY = static_cast<int>(event->y_root);
    }
    return FALSE;
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    requestClose(static_cast<NativeShell*>(data));
    return TRUE;
}

gboolean onSignal(gpointer data) {
    shutDown(static_cast<NativeShell*>(data));
    return G_SOURCE_REMOVE;
}

Window makeHandle(NativeShell* shell) {
    auto window = [shell] { return GTK_WINDOW(shell->window); };
    Window h;
    h.show = [shell, window] {
        runOnUi([shell, window] {
            gtk_widget_show(shell->window);
            gtk_window_present(window());
        });
    };
    h.hide = [shell] { runOnUi([shell] { gtk_widget_hide(shell->window); }); };
    h.minimise = [window] { runOnUi([window] { gtk_window_iconify(window()); }); };
    h.unminimise = [window] { runOnUi([window] { gtk_window_deiconify(window()); }); };
    h.setAlwaysOnTop = [window](bool on) {
        runOnUi([window, on] { gtk_window_set_keep_above(window(), on ? TRUE : FALSE); });
    };
    h.reload = [shell] { runOnUi([shell] { webkit_web_view_reload(shell->view); }); };
    h.quit = [shell] { runOnUi([shell] { requestClose(shell); }); };
    h.openInBrowser = [](const std::string& url) {
        auto opened = platform::openInSystemBrowser(url);
        if (!opened) logf("[Shell] could not open %s: %s", url.c_str(), opened.error().c_str());
    };
    h.emit = [shell](const std::string& name, const Json& payload) {
        std::string script = "window.__halvora && window.__halvora.deliver(" +
                             support::dumpJsonHtmlSafe(Json(name)) + "," +
                             support::dumpJsonHtmlSafe(payload) + ")";
        runOnUi([shell, script] { evaluate(shell, script); });
    };
    h.dispatch = [](std::function<void()> work) { runOnUi(std::move(work)); };
    h.desktopWindow = true;
    return h;
}

void setWindowIcon(GtkWindow* window, std::string_view icon) {
    if (icon.empty()) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon.data()), icon.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf != nullptr) gtk_window_set_icon(window, pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

// Paints the window itself in the background colour, so nothing light shows
// before the first page is drawn.
void paintBackground(GtkWidget* window, const Colour& colour) {
    GtkCssProvider* provider = gtk_css_provider_new();
    std::string css = "window { background-color: rgb(" + std::to_string(colour.red) + "," +
                      std::to_string(colour.green) + "," + std::to_string(colour.blue) + "); }";
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// The web view, set up lean for a launcher that shows a few small documents of
// its own rather than the web: caches sized for a document viewer, no page
// cache for going back, website data in memory only (nothing of the embedded
// pages is cached on disk), and a memory limit at which the web process frees
// what it can. Accelerated compositing stays on although its layers double the
// web process's memory: without it WebKit draws no backdrop blur, which the
// header, the toasts and the update dialog show over the news behind them.
WebKitWebView* newLeanWebView() {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMiB);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                        "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_page_cache(settings, FALSE);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(settings);
    return view;  // the context lives as long as the process
}

}  // namespace

Result<void> runNative(WindowOptions options) {
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    support::traceStartup("GTK initialised");

    // Lives until the process ends: worker threads may still hold it.
    auto* shell = new NativeShell{std::move(options), {}, {}};
    shell->handle = makeHandle(shell);
    shell->assets =
        assetPipeline(shell->options, bridgeScript(shell->options.bound, kNativeTransport));

    // The web view and its first load come before the window: the web process
    // then starts while the window is being made, not after.
    shell->view = newLeanWebView();
    WebKitWebContext* context = webkit_web_view_get_context(shell->view);
    if (support::startupTraceOn()) {
        // Emitted right before the web process is spawned.
        g_signal_connect(context, "initialize-web-extensions",
                         G_CALLBACK(+[](WebKitWebContext*, gpointer) {
                             support::traceStartup("web process spawning");
                         }),
                         nullptr);
        g_signal_connect(shell->view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    }
    support::traceStartup("web view created");
    webkit_web_context_register_uri_scheme(context, kScheme, onSchemeRequest, shell, nullptr);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(
        webkit_web_context_get_security_manager(context), kScheme);
    gtk_widget_set_size_request(GTK_WIDGET(shell->view), shell->options.width,
                                shell->options.height);
    const Colour& c = shell->options.background;
    GdkRGBA background{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(shell->view, &background);
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(shell->view);
    g_signal_connect(manager, "script-message-received::halvora", G_CALLBACK(onScriptMessage),
                     shell);
    webkit_user_content_manager_register_script_message_handler(manager, "halvora");
    g_signal_connect(shell->view, "button-press-event", G_CALLBACK(onButtonPress), shell);
    g_signal_connect(shell->view, "decide-policy", G_CALLBACK(onDecidePolicy), shell);
    // Nothing dropped onto the window is taken: no file or link replaces the page.
    gtk_drag_dest_unset(GTK_WIDGET(shell->view));
    webkit_web_view_load_uri(shell->view, kStartAddress);
    support::traceStartup("first page asked for");

    shell->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(shell->window);
    gtk_window_set_title(window, shell->options.title.c_str());
    gtk_window_set_decorated(window, shell->options.frameless ? FALSE : TRUE);
    gtk_window_set_resizable(window, shell->options.resizable ? TRUE : FALSE);
    gtk_window_set_default_size(window, shell->options.width, shell->options.height);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(window, shell->options.alwaysOnTop ? TRUE : FALSE);
    setWindowIcon(window, shell->options.icon);
    paintBackground(shell->window, shell->options.background);
    gtk_container_add(GTK_CONTAINER(shell->window), GTK_WIDGET(shell->view));
    g_signal_connect(shell->window, "delete-event", G_CALLBACK(onDelete), shell);
    g_unix_signal_add(SIGINT, onSignal, shell);
    g_unix_signal_add(SIGTERM, onSignal, shell);

    gtk_widget_show(GTK_WIDGET(shell->view));
    if (!shell->options.startHidden) gtk_widget_show(shell->window);
    support::traceStartup("window created and shown");

    if (shell->options.onStartup) {
        support::runInBackground("[Shell] startup",
                                 [shell] { shell->options.onStartup(shell->handle); });
    }
    gtk_main();
    return {};
}

}  // namespace shell::detail
