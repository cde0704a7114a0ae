// The launcher's sign-in against the local stand-in service, and the
// service's own routes.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.hpp"
#include "app/signin/identity.hpp"
#include "net/http.hpp"
#include "support/hash.hpp"
#include "support/utf8_path.hpp"
#include "testlib/dev_service.hpp"
#include "testlib/recording_window.hpp"
#include "testlib/test_support.hpp"

using support::Json;
using testing_support::DevService;
using testing_support::RecordingWindow;
using testing_support::waitUntil;

namespace {

// This must equal the LAUNCHER_SECRET the fixture gives DevService so the app's signed requests
// are accepted. The signature test relies on any other key being refused.
constexpr char kSecret[] = "local-service-test-secret";
using Answer = std::map<std::string, std::string>;

// Builds the whole two-field map Login returns, so comparisons check the message as well as the
// status.
Answer answer(const char* status, const char* message) {
    return {{"status", status}, {"message", message}};
}

// The base address and both echo addresses point at the local service. gamePath stays empty unless
// a test passes a directory, as the automatic sign-in test does.
std::unique_ptr<app::App> appFor(const DevService& service, const std::string& gamePath = "") {
    app::Options options{.gamePath = gamePath};
    options.config.BaseURL = service.url();
    options.config.IPv4EchoURL = service.url("/echo/ipv4");
    options.config.IPv6EchoURL = service.url("/echo/ipv6");
    options.config.LauncherSecret = kSecret;
    return app::NewApp(std::move(options));
}

// The service's answer; an exchange that failed comes back with status 0 and
// its error as the body, so a test reports it rather than ending the binary.
net::Response fetch(const std::string& url, net::CookieJar* jar = nullptr,
                    const std::string& method = "GET", const std::string& body = "") {
    net::Response failed;
    auto request = net::newRequest(method, url, body);
    if (!request) {
        failed.body = request.error();
        return failed;
    }
    // Attaching the app's cookie jar lets a raw request carry the session the app signed in with.
    request->jar = jar;
    auto response = net::send(*request);
    if (!response) {
        failed.body = response.error();
        return failed;
    }
    return std::move(*response);
}

// Members are built in declaration order, so the isolated home exists before the service starts
// and the temporary games directory comes last. They are destroyed in reverse order.
class LocalService : public ::testing::Test {
protected:
    testing_support::IsolatedHome home_;
    DevService service_{{{"LAUNCHER_SECRET", kSecret}}};
    testing_support::TempDir games_;
};

}  // namespace

TEST_F(LocalService, DemoUserSignsInAndTheSessionAuthorisesTheGameToken) {
    // Each test first checks the service came up, with a non-zero port, and otherwise prints its
    // error output.
    ASSERT_NE(service_.port(), 0) << service_.process().errorOutput();
    EXPECT_NE(service_.process().output().find("demo@halvora.test / demo-password"),
              std::string::npos);
    auto app = appFor(service_);

    EXPECT_EQ(app->Login("demo@halvora.test", "wrong", "", false),
              answer("unauthorized", "Invalid email or password"));
    EXPECT_EQ(app->Login("demo@halvora.test", "demo-password", "", false),
              answer("success", "Login successful"));
    // After a successful sign-in, the demo user has three linked accounts, and the first one
    // selected is demo_knight.
    EXPECT_EQ(app->GetLinkedAccounts().size(), 3u);
    EXPECT_EQ(app->GetSelectedAccount()["name"], "demo_knight");

    // The token call reuses the app's session. An account of the same user gives 200 and a
    // 48-character token, another user's account gives 403, and no session gives 401.
    auto token = fetch(service_.url("/api/game/generate-token"), &app->cookieJar(), "POST",
                       R"({"account_name":"demo_mage"})");
    ASSERT_EQ(token.status, 200) << token.body;
    EXPECT_EQ(support::parseJson(token.body).value_or(Json())["token"].get<std::string>().size(),
              48u);
    auto foreign = fetch(service_.url("/api/game/generate-token"), &app->cookieJar(), "POST",
                         R"({"account_name":"otp_ranger"})");
    EXPECT_EQ(foreign.status, 403);
    auto withoutSession = fetch(service_.url("/api/game/generate-token"), nullptr, "POST",
                                R"({"account_name":"demo_mage"})");
    EXPECT_EQ(withoutSession.status, 401);
}

TEST_F(LocalService, OneTimeCodeThenAutomaticSignInThenSignOutAndSwitch) {
    ASSERT_NE(service_.port(), 0) << service_.process().errorOutput();
    {
        auto app = appFor(service_);
        EXPECT_EQ(app->Login("otp@halvora.test", "otp-password", "", true).at("status"),
                  "2fa_required");
        // A wrong code is refused and leaves the app signed out; only "246810" completes the
        // sign-in.
        EXPECT_EQ(app->Login("otp@halvora.test", "otp-password", "000000", true),
                  answer("unauthorized", "Invalid one-time code"));
        EXPECT_FALSE(app->loggedIn());
        EXPECT_EQ(app->Login("otp@halvora.test", "otp-password", "246810", true),
                  answer("success", "Login successful"));
        EXPECT_EQ(app->GetSelectedAccount()["name"], "otp_ranger");
    }

    // The next start signs in by itself with the remembered credentials.
    RecordingWindow window;
    auto app = appFor(service_, games_.path());
    // loadConfig runs before the saved credentials are read and before startup, which signs in
    // with them.
    app->loadConfig();
    EXPECT_EQ(app->GetSavedCredentials(),
              (Answer{{"email", "otp@halvora.test"}, {"password", "otp-password"}}));
    app->startup(window.window());
    // This waits up to ten seconds for the window to record exactly one "reload".
    ASSERT_TRUE(waitUntil([&] { return window.count("reload") == 1; }, std::chrono::seconds(10)));
    EXPECT_TRUE(app->loggedIn());
    EXPECT_EQ(app->GetSelectedAccount()["name"], "otp_ranger");

    // The settings store never holds the password in the clear.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(testing_support::readFile(support::utf8Text(entry.path())).find("otp-password"),
                  std::string::npos)
            << entry.path();
    }

    app->Logout();
    EXPECT_FALSE(app->loggedIn());
    EXPECT_EQ(app->Login("demo@halvora.test", "demo-password", "", false).at("status"), "success");
    // After switching users, 1003 selects demo_rogue, and 2001, which belongs to the first user,
    // is refused.
    EXPECT_TRUE(app->SelectAccount(1003));
    EXPECT_EQ(app->GetSelectedAccount()["name"], "demo_rogue");
    EXPECT_FALSE(app->SelectAccount(2001));  // the other user's account is gone
}

TEST_F(LocalService, StaleOrWrongSignaturesAreRefused) {
    ASSERT_NE(service_.port(), 0) << service_.process().errorOutput();
    const std::string body = R"({"email":"demo@halvora.test","password":"demo-password"})";
    // post builds and signs each request itself and returns 0 if sending fails, so a failure shows
    // as a wrong status.
    auto post = [&](const std::string& key, const std::string& timestamp) {
        auto request = net::newRequest("POST", service_.url("/api/login"), body);
        net::setHeader(*request, "X-Launcher-Timestamp", timestamp);
        net::setHeader(*request, "X-Launcher-Signature",
                       app::signin::requestSignature(key, timestamp, body));
        auto response = net::send(*request);
        return response.ok() ? response->status : 0;
    };
    std::time_t now = std::time(nullptr);
    EXPECT_EQ(post(kSecret, app::signin::rfc3339Timestamp(now)), 200);
    // The current time is accepted. Six minutes before or after, an unparsable timestamp, or a
    // signature made with another key all get 403.
    EXPECT_EQ(post(kSecret, app::signin::rfc3339Timestamp(now - 6 * 60)), 403);
    EXPECT_EQ(post(kSecret, app::signin::rfc3339Timestamp(now + 6 * 60)), 403);
    EXPECT_EQ(post(kSecret, "yesterday"), 403);
    EXPECT_EQ(post("another-secret", app::signin::rfc3339Timestamp(now)), 403);
}

TEST_F(LocalService, NewsPicturesClientFilesAndEcho) {
    ASSERT_NE(service_.port(), 0) << service_.process().errorOutput();
    // The service lists seven news items, and each item's image must come back through the proxy
    // as SVG.
    auto news = support::parseJson(fetch(service_.url("/api/news")).body).value_or(Json());
    ASSERT_EQ(news.size(), 7u);
    for (const Json& item : news) {
        std::string image = item["image"];
        auto viaProxy = fetch(service_.url("/image-proxy?url=") + image);
        EXPECT_EQ(viaProxy.status, 200) << image;
        EXPECT_EQ(viaProxy.header("Content-Type"), "image/svg+xml");
    }
    // Other hosts, another local port and the file scheme all give 404 from the proxy.
    for (const char* foreign : {"http://example.com/images/news-1.svg",
                                "http://127.0.0.1:1/images/news-1.svg", "file:///etc/passwd"}) {
        EXPECT_EQ(fetch(service_.url("/image-proxy?url=") + foreign).status, 404) << foreign;
    }

    auto manifest = support::parseJson(fetch(service_.url("/downloads/info.json")).body);
    ASSERT_TRUE(manifest && manifest->is_array() && !manifest->empty());
    bool hasClient = false;
    for (const Json& entry : *manifest) {
        std::string name = entry["Name"];
        hasClient |= name == "DuskvaleClientX.exe";
        std::string escaped;
        // Only spaces are escaped, as %20; every other character goes into the path unchanged.
        for (char c : name) escaped += c == ' ' ? std::string("%20") : std::string(1, c);
        auto file = fetch(service_.url("/downloads/client/") + escaped);
        ASSERT_EQ(file.status, 200) << name << ": " << file.body;
        // Each downloaded file's MD5 hex and byte count must match the manifest's Hash and Bytes
        // fields.
        EXPECT_EQ(support::md5Hex(file.body), entry["Hash"]) << name;
        EXPECT_EQ(static_cast<int64_t>(file.body.size()), entry["Bytes"].get<int64_t>());
    }
    EXPECT_TRUE(hasClient);
    // A path that climbs out of the client directory gives 404.
    EXPECT_EQ(fetch(service_.url("/downloads/client/../../etc/passwd")).status, 404);

    // The IPv4 echo returns the caller's address as a plain body, which is loopback here.
    EXPECT_EQ(fetch(service_.url("/echo/ipv4")).body, "127.0.0.1");
}
