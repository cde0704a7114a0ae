#pragma once
// The local stand-in service (tools/devserver) run as a child process on a
// free port with its own data folder, for the scope.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "testlib/test_support.hpp"

namespace testing_support {

class DevService {
public:
    // `environment` is added to the service's (for example LAUNCHER_SECRET).
    // port() is 0 when the service did not come up within 10 seconds.
    explicit DevService(const std::map<std::string, std::optional<std::string>>& environment = {});

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by `path`.
    std::string url(std::string_view path = "") const;
    ChildProcess& process() { return *process_; }
    // The data folder; the demo client's files are under "client/".
    const std::string& root() const { return root_; }

private:
    TempDir dir_;
    std::string root_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

}  // namespace testing_support
