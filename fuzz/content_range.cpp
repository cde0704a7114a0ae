// Resuming downloads: a 206 answer's Content-Range, the validator an answer
// gives for If-Range, and the validator file kept beside a part file.
#include <fuzzer/FuzzedDataProvider.h>

#include "check.hpp"
#include "net/http.hpp"

// One input feeds all three readers: up to 128 bytes each for the Content-Range, the ETag and the
// date, and the rest of the input as the text of a validator file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::string range = input.ConsumeRandomLengthString(128);
    std::string etag = input.ConsumeRandomLengthString(128);
    std::string modified = input.ConsumeRandomLengthString(128);
    std::string file = input.ConsumeRemainingBytesAsString();

    // A parsed range is (first, last, length) with 0 ≤ first ≤ last < length, so "bytes 0-99/100"
    // qualifies but a last byte of 100 in a whole of 100 may not parse.
    if (auto parsed = net::parseContentRange(range)) {
        fuzz::check(
            parsed->first >= 0 && parsed->first <= parsed->last && parsed->last < parsed->length,
            "a range lies within its whole");
    }
    net::Response head;
    // The answer head carries both fields, each holding any text, so resumeValidator has to choose
    // between them or take neither.
    head.headers = {{"ETag", etag}, {"Last-Modified", modified}};
    std::string validator = net::resumeValidator(head);
    // Each header text is passed through parseHeaderLine after "x:", so both sides of the
    // comparison get the same trimming. An empty validator stands for none taken.
    fuzz::check(validator.empty() || validator == net::parseHeaderLine("x:" + etag)->second ||
                    validator == net::parseHeaderLine("x:" + modified)->second,
                "the validator is the answer's ETag or date");
    if (auto kept = net::parseValidatorFile(file)) {
        fuzz::check(net::isResumeValidator(kept->validator) && kept->length >= 0,
                    "a kept validator is well formed, its length not negative");
        // Writing the kept validator with validatorFileText and reading the result back must give
        // the same validator and length.
        auto again = net::parseValidatorFile(net::validatorFileText(*kept));
        fuzz::check(again && again->validator == kept->validator && again->length == kept->length,
                    "a kept validator is written and read back the same");
    }
    return 0;
}
