#include "app/app.hpp"

std::unique_ptr<App> NewApp() {
    auto app = std::make_unique<App>();
    app->Config = config::Load();
    return app;
}
