/*
 * Converts the page records into JSON objects whose keys are the ones noted beside each field.
 * Each function replaces `out` entirely, so nothing already in it is kept.
 */
#include "model/records.hpp"

namespace model {

void to_json(support::Json& out, const Account& account) {
    out = support::Json{
        {"id", account.Id}, {"name", account.Name}, {"displayName", account.DisplayName}};
}

void to_json(support::Json& out, const News& news) {
    out = support::Json{{"id", news.ID},
                        {"title", news.Title},
                        {"image", news.Image},
                        {"created_at", news.CreatedAt}};
}

void to_json(support::Json& out, const Status& status) {
    out = support::Json{
        {"status", status.text}, {"progress", status.progress}, {"speed", status.speed}};
}

void to_json(support::Json& out, const Toast& toast) {
    // Any value other than success and error is written as "info".
    const char* type = toast.type == ToastType::success ? "success"
                       : toast.type == ToastType::error ? "error"
                                                        : "info";
    out = support::Json{{"message", toast.message}, {"type", type}};
}

}  // namespace model
