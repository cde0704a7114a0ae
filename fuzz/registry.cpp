// The settings store's key file (Linux): a file that reads back writes back
// byte for byte, and every name is unique without regard to case.
#include "check.hpp"
#include "platform/registry/registry_file_linux.hpp"
#include "support/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes = fuzz::text(data, size);
    auto values = platform::registry::decodeKeyFile(bytes);
    if (!values) return 0;
    fuzz::check(platform::registry::encodeKeyFile(*values) == bytes,
                "a key file that reads back writes back the same bytes");
    for (size_t i = 0; i < values->size(); ++i) {
        const auto& value = (*values)[i].value;
        fuzz::check(platform::registry::fitsType(value.type, value.data.size()),
                    "every value fits its type");
        for (size_t j = 0; j < i; ++j) {
            fuzz::check(!support::equalsIgnoreCase((*values)[i].name, (*values)[j].name),
                        "names are unique without regard to case");
        }
    }
    return 0;
}
