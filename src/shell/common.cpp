/*
 * Builds the page-side bridge script, writes it into the page document as assets are served, and
 * decodes and runs what the page sends back. bridgeScript fills the template's TRANSPORT, TRACE
 * and METHODS markers once. assetPipeline wraps the asset handler, fills PAGE_STATE on each
 * document request, supplies a content type the handler left out, and injects the script into
 * successful document answers. On the way back, tracePageStep takes start-up marks,
 * decodeCallRequest and decodeBridgeMessage turn JSON text into a CallRequest, and callBound runs
 * it, reporting every failure as a CallOutcome rather than an exception.
 */
#include "shell/common.hpp"

#include <exception>

#include "support/log.hpp"
#include "support/startup_trace.hpp"
#include "support/text.hpp"

namespace shell::detail {

namespace {

// Common part of the bridge; TRANSPORT is replaced by the backend's code,
// TRACE by the page's start-up marks (or nothing) and METHODS by the JSON list
// of bound method names.
constexpr std::string_view kBridgeTemplate = R"JS((() => {
  if (window.__halvora) return;
  const subscribers = new Map();
  const pending = new Map();
  // The bridge's own copies of what settles results: page script that
  // replaces these later neither sees nor stops an answer.
  const bound = Function.prototype.call.bind.bind(Function.prototype.call);
  const mapGet = bound(Map.prototype.get), mapSet = bound(Map.prototype.set);
  const mapDelete = bound(Map.prototype.delete);
  const Failure = Error, PromiseOf = Promise;
  let nextId = 1;
  const h = {
    deliver(name, payload) {
      for (const fn of [...(subscribers.get(name) || [])]) {
        try { fn(payload); } catch (e) { console.error(e); }
      }
    },
    settle(id, ok, value) {
      const p = mapGet(pending, id);
      if (!p) return;
      mapDelete(pending, id);
      if (ok) p.resolve(value); else p.reject(new Failure(value));
    },
    call(method, args) {
      return new PromiseOf((resolve, reject) => {
        const id = nextId++;
        mapSet(pending, id, { resolve, reject });
        try { transport.send(id, method, args); } catch (e) { mapDelete(pending, id); reject(e); }
      });
    },
  };
  // The host settles calls through window.__halvora: it can be neither
  // replaced nor changed.
  Object.freeze(h);
  Object.defineProperty(window, '__halvora', { value: h, writable: false, configurable: false });
  const transport = TRANSPORT;
  TRACE
  window.events = {
    on(name, fn) {
      if (!subscribers.has(name)) { subscribers.set(name, []); transport.onSubscribe(name); }
      subscribers.get(name).push(fn);
      return () => {
        const list = subscribers.get(name) || [];
        const at = list.indexOf(fn);
        if (at >= 0) list.splice(at, 1);
      };
    },
  };
  window.app = {};
  for (const method of METHODS) window.app[method] = (...args) => h.call(method, args);
  // What the shell tells the user through the pages (see the layout's notices).
  if (transport.notice) window.shellNotice = transport.notice;
  if (transport.drag) {
    document.addEventListener('mousedown', (e) => {
      if (e.button !== 0 || !(e.target instanceof Element)) return;
      const value = getComputedStyle(e.target).getPropertyValue('--window-drag').trim();
      if (value !== 'drag') return;
      e.preventDefault();
      // The second press of a double click maximises, where the shell can.
      if (e.detail === 2 && transport.maximise) transport.maximise(); else transport.drag();
    });
  }
})();
)JS";

// With the start-up trace on, the page reports its own steps through the
// transport's trace(what, epochMs): the stylesheet and the preloaded fonts
// loaded, the fonts ready, the document parsed, Alpine.js started, the load
// event and the paints. It only listens; the page does nothing else.
constexpr std::string_view kPageTrace = R"JS(if (transport.trace) {
    const at = () => performance.timeOrigin + performance.now();
    const mark = (what) => transport.trace('page: ' + what, at());
    mark('bridge running');
    document.addEventListener('load', (e) => {
      const link = e.target;
      if (!(link instanceof HTMLLinkElement)) return;
      mark((link.rel === 'stylesheet' ? 'stylesheet applied ' : 'preloaded ') + link.getAttribute('href'));
    }, true);
    document.fonts.addEventListener('loadingdone', (e) => mark('fonts loaded (' + e.fontfaces.length + ')'));
    document.addEventListener('DOMContentLoaded', () => mark('document parsed'));
    document.addEventListener('alpine:init', () => mark('Alpine starting'));
    document.addEventListener('alpine:initialized', () => mark('Alpine started'));
    window.addEventListener('load', () => mark('load event'));
    try {
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          transport.trace('page: ' + entry.name, performance.timeOrigin + entry.startTime);
        }
      }).observe({ type: 'paint', buffered: true });
    } catch (e) {}
  })JS";

// Only the first occurrence is replaced, and text without the marker comes back unchanged:
// replaceOnce("a X b X", "X", "1") gives "a 1 b X". Each marker's first appearance must therefore
// be the one meant, and the markers are filled in the order TRANSPORT, TRACE, METHODS.
std::string replaceOnce(std::string text, std::string_view marker, std::string_view value) {
    auto at = text.find(marker);
    if (at != std::string::npos) text.replace(at, marker.size(), value);
    return text;
}

// Writes the bridge script right after "<head ...>", or at the start when the
// document has no head: it runs before any of the page's own scripts, and
// the page waits for no request to get it.
void injectBridge(Response& response, const std::string& bridge) {
    const std::string tag = "<script>" + bridge + "</script>";
    // The search runs on a lowercased copy so that "<HEAD>" is found too. Its offsets are then
    // used on the original body, which relies on the copy keeping every byte at the same position.
    std::string lower = support::toLowerAscii(response.body);
    auto head = lower.find("<head");
    if (head != std::string::npos) {
        // A "<head" with no closing '>' after it falls through to inserting at the very start.
        auto close = lower.find('>', head);
        if (close != std::string::npos) {
            response.body.insert(close + 1, tag);
            return;
        }
    }
    response.body.insert(0, tag);
}

}  // namespace

// The comparison is exact, so "/INDEX.HTML" or "/index.htm" are served as plain assets without the
// bridge.
bool isPagePath(const std::string& path) {
    return path == "/" || path == "/index.html";
}

// The path is lowercased and matched by suffix, first match in table order. For example,
// "/fonts/A.WOFF2" ends in ".woff2" and gives "font/woff2". A path with no listed extension gives
// "", and the caller then sets no type.
std::string guessContentType(const std::string& path) {
    static const std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "application/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
    };
    std::string lower = support::toLowerAscii(path);
    for (const auto& [extension, type] : kTypes) {
        if (support::endsWith(lower, extension)) return std::string(type);
    }
    return "";
}

Handler assetPipeline(const WindowOptions& options, std::string bridgeScript,
                      std::function<std::string()> pageState) {
    // With no files function, every path answers 404. A found file is written with the handler's
    // default status, and its type is left for the outer wrapper to guess.
    Handler own = [files = options.files](const Request& request, Response& response) {
        auto file = files ? files(request.path) : std::nullopt;
        if (!file) {
            response.status = 404;
            response.headers["Content-Type"] = "text/plain; charset=utf-8";
            response.write("Not Found");
            return;
        }
        response.write(*file);
    };
    // The middleware gets the shell's own handler to fall back on; without middleware the shell's
    // handler serves alone.
    Handler handler = options.assets ? options.assets(own) : own;
    return [handler, bridge = std::move(bridgeScript), pageState](const Request& request,
                                                                  Response& response) {
        bool page = isPagePath(request.path);
        // pageState is asked only for document paths and on every such request, so each load of
        // "/" gets a fresh value.
        std::string script =
            page && pageState ? replaceOnce(bridge, "PAGE_STATE", pageState()) : bridge;
        handler(request, response);
        // A type set by the handler is kept. For "/" the guess uses "/index.html", so the document
        // is still served as text/html.
        if (!response.headers.count("Content-Type")) {
            std::string type = guessContentType(page ? "/index.html" : request.path);
            if (!type.empty()) response.headers["Content-Type"] = type;
        }
        // Only a 200 answer gets the bridge: a 404 or error body for "/" is passed through
        // untouched.
        if (page && response.status == 200) injectBridge(response, script);
    };
}

std::string bridgeScript(const BoundMethods& bound, const std::string& transport) {
    Json names = Json::array();
    // Names are listed in the iteration order of `bound`; the page defines window.app.<name> for
    // each.
    for (const auto& [name, method] : bound) names.push_back(name);
    std::string script = replaceOnce(std::string(kBridgeTemplate), "TRANSPORT", transport);
    // With the trace off, the marker is replaced by nothing, so the page registers no start-up
    // listeners.
    script = replaceOnce(script, "TRACE", support::startupTraceOn() ? kPageTrace : "");
    // The list goes in through the HTML-safe dump because the whole script ends up inside a script
    // element in the document.
    return replaceOnce(script, "METHODS", support::dumpJsonHtmlSafe(names));
}

namespace {

Result<CallRequest> callFrom(const Json& call) {
    if (!call.is_object()) return fail("invalid request");
    auto method = support::stringMember(call, "method");
    if (!method) return fail("missing method");
    // A missing "args" becomes an empty list. Any other value is passed on as sent, and callBound
    // then rejects a non-list with badArguments.
    auto args = call.find("args");
    return CallRequest{std::move(*method), args != call.end() ? *args : Json::array()};
}

}  // namespace

Result<CallRequest> decodeCallRequest(std::string_view text) {
    auto call = support::parseJson(text);
    if (!call) return fail("invalid request");
    return callFrom(*call);
}

std::optional<BridgeMessage> decodeBridgeMessage(std::string_view text) {
    auto message = support::parseJson(text);
    if (!message || !message->is_object()) return std::nullopt;
    // The key's presence alone makes a drag, whatever its value: {"drag": false} is still a drag,
    // and any id or method beside it is ignored.
    if (message->contains("drag")) return BridgeMessage{true, 0, {}};
    auto id = support::integerMember(*message, "id");
    auto call = callFrom(*message);
    // A message with an id but no text method, or a method but no integer id, is dropped as
    // nullopt, and so is a {"trace": ...} message that reaches here.
    if (!id || !call) return std::nullopt;
    return BridgeMessage{false, *id, std::move(*call)};
}

bool tracePageStep(std::string_view text) {
    if (!support::startupTraceOn()) return false;
    auto message = support::parseJson(text);
    // With the trace on, any object with a "trace" key is consumed. It is logged only when "trace"
    // is text and "at" is a number; otherwise it is dropped but still reported as handled.
    if (!message || !message->is_object() || !message->contains("trace")) return false;
    auto what = support::stringMember(*message, "trace");
    auto at = message->find("at");
    if (what && at != message->end() && at->is_number()) {
        support::traceStartupAt(*what, at->get<double>());
    }
    return true;
}

CallOutcome callBound(const BoundMethods& bound, const std::string& method, const Json& args) {
    auto found = bound.find(method);
    // The method name is checked before the arguments, so an unknown method with bad arguments
    // reports unknownMethod.
    if (found == bound.end()) {
        return {CallStatus::unknownMethod, nullptr, "unknown method: " + method};
    }
    if (!args.is_array()) return {CallStatus::badArguments, nullptr, "arguments must be a list"};
    try {
        Result<Json> result = found->second(args);
        // A method's own failure is reported as badArguments carrying the method's error text.
        if (!result) return {CallStatus::badArguments, nullptr, result.error()};
        return {CallStatus::ok, std::move(*result), ""};
    } catch (const std::exception& e) {
        logf("[Shell] %s failed: %s", method.c_str(), e.what());
    } catch (...) {
        logf("[Shell] %s failed", method.c_str());
    }
    // Only exceptions reach this point. Their text goes to the log, and the page receives just
    // "call failed".
    return {CallStatus::badArguments, nullptr, "call failed"};
}

}  // namespace shell::detail
