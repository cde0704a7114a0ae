// The two address echo services, the service's pictures, and the picture proxy
// that serves only those pictures (it never fetches another address).
#include <cctype>
#include <cstdio>
#include <optional>

#include "state.hpp"
#include "support/text.hpp"

namespace devserver {

namespace {

constexpr int kPictureCount = 7;

// The picture "news-N.svg" for N in 1..7: a gradient with the number on it;
// nullopt for any other name.
std::optional<std::string> picture(std::string_view name) {
    static const char* const kColours[][2] = {{"#7c3aed", "#0f0f17"}, {"#b22222", "#2d241e"},
                                              {"#0891b2", "#0f172a"}, {"#ca8a04", "#1c1917"},
                                              {"#16a34a", "#052e16"}, {"#db2777", "#1e1b4b"},
                                              {"#4f46e5", "#020617"}};
    for (int n = 1; n <= kPictureCount; ++n) {
        if (name != "news-" + std::to_string(n) + ".svg") continue;
        char svg[640];
        std::snprintf(svg, sizeof svg,
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"360\">"
                      "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
                      "<stop offset=\"0\" stop-color=\"%s\"/><stop offset=\"1\" "
                      "stop-color=\"%s\"/></linearGradient></defs>"
                      "<rect width=\"640\" height=\"360\" fill=\"url(#g)\"/>"
                      "<text x=\"320\" y=\"210\" font-family=\"sans-serif\" font-size=\"120\" "
                      "font-weight=\"700\" fill=\"white\" fill-opacity=\"0.8\" "
                      "text-anchor=\"middle\">%d</text></svg>",
                      kColours[n - 1][0], kColours[n - 1][1], n);
        return std::string(svg);
    }
    return std::nullopt;
}

void servePicture(std::string_view name, httplib::Response& res) {
    if (auto svg = picture(name)) {
        res.set_content(*svg, "image/svg+xml");
    } else {
        res.status = 404;
        res.set_content("unknown picture", "text/plain");
    }
}

std::string percentDecoded(std::string_view text) {
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) && hex(text[i + 2])) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The picture name that `address` names on this service ("http(s)://HOST/images/NAME",
// HOST being how the client reached this server or a loopback name with its
// port); empty for any other address.
std::string ownPictureName(const httplib::Request& req, std::string address) {
    auto query = address.find_first_of("?#");
    if (query != std::string::npos) address.resize(query);
    std::string host = req.get_header_value("Host");
    std::string port =
        host.substr(host.rfind(':') == std::string::npos ? host.size() : host.rfind(':'));
    for (const char* scheme : {"http://", "https://"}) {
        for (const std::string& name : {host, "127.0.0.1" + port, "localhost" + port}) {
            std::string prefix = std::string(scheme) + name + "/images/";
            if (support::startsWith(address, prefix)) return address.substr(prefix.size());
        }
    }
    return "";
}

}  // namespace

void addEchoAndImageRoutes(httplib::Server& server, State&) {
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.remote_addr, "text/plain");
    };
    server.Get("/echo/ipv4", echo);
    server.Get("/echo/ipv6", echo);

    server.Get(R"(/images/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
        servePicture(req.matches[1].str(), res);
    });

    // The launcher appends the picture's address unescaped after "url=", so it
    // is everything after the key, "&" and "?" included.
    server.Get("/image-proxy", [](const httplib::Request& req, httplib::Response& res) {
        std::string_view target = req.target;
        auto key = target.find("?url=");
        std::string address =
            key == std::string_view::npos ? "" : std::string(target.substr(key + 5));
        if (address.find("://") == std::string::npos) address = percentDecoded(address);
        std::string name = ownPictureName(req, address);
        if (name.empty()) {
            res.status = 404;
            res.set_content("only this service's pictures are served", "text/plain");
            return;
        }
        servePicture(name, res);
    });
}

}  // namespace devserver
