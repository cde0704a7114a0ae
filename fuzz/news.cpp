// The news list ("/api/news").
#include "app/news/news.hpp"
#include "check.hpp"

// A refused list ends the run. For every item that was decoded, the title, image and creation text
// must be valid UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto list = app::news::decodeNews(fuzz::text(data, size));
    if (!list) return 0;
    for (const model::News& item : *list) {
        fuzz::check(fuzz::validUtf8(item.Title) && fuzz::validUtf8(item.Image) &&
                        fuzz::validUtf8(item.CreatedAt),
                    "news texts are valid UTF-8");
    }
    return 0;
}
