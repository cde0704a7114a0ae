// One client-file run of the launcher for the benchmarks, without a window:
//   check    GAME_FOLDER BASE_URL   forced check of a folder that is up to date
//   download GAME_FOLDER BASE_URL   unforced run that downloads every file
// Prints the final status and the resident memory (KiB) before the run and
// at its peak; exits 1 unless the run ended as expected.
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/client_files/client_files.hpp"
#include "config/config.hpp"

namespace {

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc == 4 ? argv[1] : "";
    if (mode != "check" && mode != "download") {
        std::fprintf(stderr, "usage: %s check|download GAME_FOLDER BASE_URL\n", argv[0]);
        return 2;
    }
    config::Config config = config::Load();
    config.BaseURL = argv[3];

    long idle = residentKiB();
    std::string status;
    app::client_files::repairClientFiles(config, argv[2], mode == "check",
                                         [&status](const model::Status& s) { status = s.text; });
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    std::printf("status: %s\nidle_rss_kib: %ld\npeak_rss_kib: %ld\n", status.c_str(), idle,
                usage.ru_maxrss);
    std::string expected = mode == "check" ? "Client up to date" : "Repair complete";
    return status == expected ? 0 : 1;
}
