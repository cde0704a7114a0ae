// Writes a C++ source that holds build settings XOR-masked with a random key,
// so that no setting appears as plain text in the binary. Each setting becomes
// a function config::builtin::NAME() that unmasks it on call.
//
// Usage: halvora_maskgen OUTPUT.cpp NAME=VALUE...
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp NAME=VALUE...\n", argv[0]);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::trunc);
    std::random_device random;
    out << "// Generated at build time. Do not edit.\n"
           "#include \"config/builtin_settings.hpp\"\n\n"
           "namespace config::builtin {\nnamespace {\n"
           "std::string unmask(const volatile unsigned char* data, "
           "const volatile unsigned char* key, unsigned long size) {\n"
           "    std::string out(size, '\\0');\n"
           "    for (unsigned long i = 0; i < size; ++i) {\n"
           "        out[i] = static_cast<char>(data[i] ^ key[i]);\n"
           "    }\n"
           "    return out;\n}\n}  // namespace\n\n";
    for (int i = 2; i < argc; ++i) {
        std::string setting = argv[i];
        auto equals = setting.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "maskgen: expected NAME=VALUE, got %s\n", argv[i]);
            return 2;
        }
        std::string name = setting.substr(0, equals);
        std::string value = setting.substr(equals + 1);
        std::string data, key;
        for (unsigned char c : value) {
            auto k = static_cast<unsigned char>(random() & 0xff);
            data += std::to_string(static_cast<unsigned>(c ^ k)) + ",";
            key += std::to_string(static_cast<unsigned>(k)) + ",";
        }
        out << "std::string " << name << "() {\n"
            << "    static const volatile unsigned char data[] = {" << data << "0};\n"
            << "    static const volatile unsigned char key[] = {" << key << "0};\n"
            << "    return unmask(data, key, " << value.size() << "UL);\n}\n\n";
    }
    out << "}  // namespace config::builtin\n";
    return out.good() ? 0 : 1;
}
