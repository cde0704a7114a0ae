// Protected blobs (data protection on Linux): any bytes are refused unless
// sealed with the key, a sealed blob opens to what was sealed, and one
// changed byte makes it fail.
#include <fuzzer/FuzzedDataProvider.h>

#include "check.hpp"
#include "platform/protect/blob_linux.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string key(32, 'k');
    fuzz::check(!platform::openBlob(key, fuzz::text(data, size)),
                "bytes that were never sealed do not open");

    FuzzedDataProvider input(data, size);
    std::string nonce = input.ConsumeBytesAsString(12);
    size_t flip = input.ConsumeIntegral<size_t>();
    std::string plain = input.ConsumeRemainingBytesAsString();
    auto blob = platform::sealBlob(key, nonce, plain);
    if (!blob) {
        fuzz::check(nonce.size() != 12, "a full nonce always seals");
        return 0;
    }
    auto opened = platform::openBlob(key, *blob);
    fuzz::check(opened && *opened == plain, "a sealed blob opens to what was sealed");
    std::string changed = *blob;
    changed[flip % changed.size()] ^= 0x01;
    fuzz::check(!platform::openBlob(key, changed), "a changed byte makes the blob fail");
    return 0;
}
