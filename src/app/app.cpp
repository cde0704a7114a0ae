#include "app/app.hpp"

void to_json(Json& out, const Account& account) {
    out = Json{{"id", account.Id}, {"name", account.Name}, {"displayName", account.DisplayName}};
}

void to_json(Json& out, const News& news) {
    out = Json{{"id", news.ID},
               {"title", news.Title},
               {"image", news.Image},
               {"created_at", news.CreatedAt}};
}

std::unique_ptr<App> NewApp() {
    auto app = std::make_unique<App>();
    app->Config = config::Load();
    return app;
}
