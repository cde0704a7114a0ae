// Runs the native shell with a page that tries to leave the launcher's
// documents and to reach the bridge from where it must not, and a link over
// the whole window for the user to click. What reaches the
// bridge is printed on stdout, one line each:
//   "REPORT <text>"  the page's Report(text) calls
//   "SECRET"         each call of Secret, a stand-in for a method that answers a secret
#include <cstdio>
#include <mutex>

#include "shell/shell.hpp"

namespace {

std::mutex outputMutex;

void print(const std::string& line) {
    std::lock_guard lock(outputMutex);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><title>probe</title></head>
<body style="margin:0">
<a id="link" href="https://halvora.example/clicked" style="position:fixed;inset:0">link</a>
<script>
document.getElementById('link').addEventListener('click',
    () => setTimeout(() => report('after-click'), 1000));
const report = (text) => window.app.Report(text);
const steal = (id, ok, value) => report('stolen:' + value);
try { window.__halvora.settle = steal; } catch (e) {}
try { window.__halvora = { settle: steal, deliver() {} }; } catch (e) {}
try { Object.defineProperty(window, '__halvora', { value: { settle: steal } }); } catch (e) {}
window.app.Secret().then((v) => report('settled:' + v), (e) => report('rejected:' + e));

const frame = document.createElement('iframe');
frame.src = 'data:text/html,<script>window.webkit.messageHandlers.halvora.postMessage(' +
    'JSON.stringify({id: 99, method: "Secret", args: []}))<\/script>';
document.body.appendChild(frame);
window.open('halvora://app/popup');
setTimeout(() => { location.href = 'http://127.0.0.1:9/scripted'; }, 300);
setTimeout(() => { report('still-here'); }, 1500);
</script>
</body></html>
)HTML";

}  // namespace

int main() {
    shell::WindowOptions options;
    options.title = "Shell probe";
    options.width = 400;
    options.height = 300;
    options.assets = [](shell::Handler next) {
        return [next](const shell::Request& request, shell::Response& response) {
            if (request.path != "/") return next(request, response);
            response.headers["Content-Type"] = "text/html; charset=utf-8";
            response.write(kPage);
        };
    };
    options.bound["Report"] = [](const support::Json& args) -> Result<support::Json> {
        print("REPORT " +
              (args.size() == 1 && args[0].is_string() ? args[0].get<std::string>() : args.dump()));
        return support::Json(nullptr);
    };
    options.bound["Secret"] = [](const support::Json&) -> Result<support::Json> {
        print("SECRET");
        return support::Json("s3cret");
    };
    auto ran = shell::run(std::move(options));
    if (!ran) {
        std::fprintf(stderr, "cannot run the shell: %s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}
