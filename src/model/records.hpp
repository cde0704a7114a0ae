#pragma once
// The records the pages show, shared by the application object, which keeps
// them, and the page components, which render them. Plain values.
#include <cstdint>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace model {

// One game account linked to the signed-in user.
struct Account {
    int64_t Id = 0;           // "id"
    std::string Name;         // "name": login name sent for the game token
    std::string DisplayName;  // "displayName": shown in the account list
};
void to_json(support::Json& out, const Account& account);

// One news item, shown as received.
struct News {
    int64_t ID = 0;         // "id"
    std::string Title;      // "title"
    std::string Image;      // "image", may be empty
    std::string CreatedAt;  // "created_at"
};
void to_json(support::Json& out, const News& news);

// The status record: what the launcher is doing, as the home page shows it.
struct Status {
    std::string text;   // "status"
    int progress = 0;   // "progress": percent, 0 to 100
    std::string speed;  // "speed": transfer rate text, may be empty
};
void to_json(support::Json& out, const Status& status);

// A short notification for the page ("pushToast").
enum class ToastType { success, error, info };
struct Toast {
    std::string message;               // "message"
    ToastType type = ToastType::info;  // "type": "success", "error" or "info"
};
void to_json(support::Json& out, const Toast& toast);

// What the home page shows besides its fixed parts.
struct HomePage {
    std::vector<News> news;
    Status status;
};

}  // namespace model
