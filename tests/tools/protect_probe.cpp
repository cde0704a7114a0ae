// Seals and opens text with the platform's data protection, one call per run,
// so that a test can run it against a session bus and keyring of its own (the
// process's shared session bus connection cannot be moved to another bus).
// Usage: protect_probe seal TEXT   -> the blob in hexadecimal on stdout
//        protect_probe open HEX    -> the text on stdout
// Exit status 1 with the error on stderr when the call fails.
#include <cstdio>
#include <string>

#include "platform/protect/protect.hpp"
#include "support/random.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s seal|open ARGUMENT\n", argv[0]);
        return 2;
    }
    std::string command = argv[1];
    auto result = command == "seal"
                      ? platform::protectData(argv[2])
                      : platform::unprotectData(support::fromHex(argv[2]).value_or(""));
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().c_str());
        return 1;
    }
    std::string out = command == "seal" ? support::toHex(*result) : *result;
    std::printf("%s", out.c_str());
    return 0;
}
