#include "views/news.hpp"

#include "views/icons.hpp"

namespace views {

namespace {

void HeaderRow(Html& h, const config::Config& config) {
    h.raw(
         R"(<div class="flex items-center justify-between mb-6"><div class="flex items-center gap-3">)")
        .raw("<span")
        .themed({"block w-1.5 h-6 rounded-full",
                 "bg-violet-600 shadow-[0_0_15px_rgba(139,92,246,0.6)]",
                 "bg-[#b22222] shadow-[0_0_15px_rgba(178,34,34,0.35)]"})
        .raw("></span><h2 id=\"news-heading\"")
        .themed(
            {"text-xl font-black uppercase italic tracking-tight", "text-white", "text-[#2d241e]"})
        .raw(">Latest News</h2></div><button type=\"button\" id=\"news-view-all\"")
        .call("onclick", "window.app.OpenURL", {config.WebsiteURL})
        .themed({"px-4 py-2 rounded-xl border text-[9px] font-black uppercase tracking-[0.2em] "
                 "transition-all duration-300 active:scale-95",
                 "text-violet-400 bg-violet-500/10 border-violet-500/20 hover:text-white "
                 "hover:bg-violet-600",
                 "text-[#b22222] bg-[#b22222]/10 border-[#b22222]/20 hover:text-white "
                 "hover:bg-[#b22222]"})
        .raw(">View All</button></div>");
}

void Card(Html& h, const model::News& item, const config::Config& config) {
    h.raw(
         R"(<button type="button" data-news-card class="group block w-full text-left cursor-pointer")")
        .call("onclick", "window.app.OpenURL",
              {config.WebsiteURL + "/news/" + std::to_string(item.ID)})
        .raw(">");
    h.raw("<span")
        .themed({"relative block aspect-video mb-3 overflow-hidden rounded-[24px] border "
                 "bg-[#0f0f17] shadow-2xl transition-all duration-700",
                 "border-white/5 group-hover:border-violet-500/50",
                 "border-[#e5e1d8] group-hover:border-[#b22222]/50"})
        .raw(">");
    if (!item.Image.empty()) {
        h.raw("<img")
            .url("src", config.ImageProxyURL + "?url=" + item.Image)
            .raw(
                R"~( alt="" loading="lazy" onerror="this.remove()" class="absolute inset-0 w-full h-full object-cover )~"
                R"(transition-transform duration-[1500ms] ease-out group-hover:scale-110">)");
    }
    h.raw("<span")
        .themed({"absolute inset-0 bg-gradient-to-t to-transparent opacity-80", "from-[#0f0f17]",
                 "from-white/80"})
        .raw("></span><span")
        .themed({"absolute left-4 bottom-4 px-2 py-1 rounded-md text-[7px] font-black "
                 "uppercase tracking-[0.2em] text-white",
                 "bg-violet-600", "bg-[#b22222]"})
        .raw(">News</span></span>");
    h.raw("<span data-news-title")
        .themed({"block mb-2 truncate text-sm font-black uppercase italic transition-colors "
                 "duration-300",
                 "text-gray-200 group-hover:text-violet-400",
                 "text-[#2d241e] group-hover:text-[#b22222]"})
        .raw(">")
        .text(item.Title)
        .raw("</span>");
    h.raw(
         R"(<span class="flex items-center gap-1.5"><span class="block w-3.5 h-3.5 text-gray-600">)")
        .raw(icons::kClock)
        .raw("</span><span data-news-date")
        .themed(
            {"text-[9px] font-black uppercase tracking-widest", "text-gray-600", "text-[#5d4a3e]"})
        .raw(">")
        .text(item.CreatedAt)
        .raw("</span></span></button>");
}

}  // namespace

void NewsSection(Html& h, const std::vector<model::News>& news, const config::Config& config) {
    h.raw("<section aria-labelledby=\"news-heading\">");
    HeaderRow(h, config);
    h.raw(R"(<div id="news-grid" class="grid grid-cols-3 gap-6">)");
    for (const model::News& item : news) Card(h, item, config);
    h.raw("</div></section>");
}

}  // namespace views
