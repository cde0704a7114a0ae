/*
 * Keeps every themed class string as a Themed triple, or a Fixed string for shapes shared by
 * several triples, grouped by the page part that uses it. View code passes these named constants
 * to themed instead of writing class text. The shared part of a triple carries layout, size and
 * transitions; the two variants differ mainly in colours, borders, shadows and a few opacity or
 * blur choices. The dark variants mostly use violet accents on near-black grounds. The light
 * variants mostly use dark red accents, brown text and pale borders. Every entry is inline
 * constexpr, so each including view uses the same single definition.
 */
#pragma once
// The class sets of every themed element of the pages, in one table: shared
// classes, then the dark variant, then the light variant. `Html::themed`
// writes the variant of the rendered theme and binds both to the theme store.
// Each class is written out whole, so that tools reading the sources find it.
#include "views/html.hpp"

namespace views::theme {

// Page shell (layout.cpp).
inline constexpr Themed kBody{
    "bg-[#020617] text-white font-['Space_Grotesk',sans-serif] min-h-screen overflow-hidden "
    "select-none",
    "", "theme-light"};
// The bracketed [--window-drag:drag] sets a CSS custom property rather than a colour. Because it
// sits in the shared part, the bar keeps it in both themes.
inline constexpr Themed kTitleBar{
    "h-8 px-4 flex items-center justify-between shrink-0 select-none border-b "
    "transition-all duration-300 [--window-drag:drag]",
    "bg-[#0f0f17] border-white/5", "bg-white border-slate-200"};
// Only the text colour changes between themes.
inline constexpr Themed kTitleBarName{"text-[10px] font-bold uppercase tracking-widest",
                                      "text-gray-400", "text-slate-400"};
// Minimise gets a different hover colour per theme.
inline constexpr Themed kMinimiseButton{"rounded-md p-1 transition-colors duration-300",
                                        "text-gray-500 hover:text-white hover:bg-white/10",
                                        "text-slate-400 hover:text-slate-600 hover:bg-slate-100"};
// Unlike minimise, close keeps its red hover in the shared part, so it looks the same in both
// themes.
inline constexpr Themed kCloseButton{
    "rounded-md p-1 transition-colors duration-300 hover:text-red-500 hover:bg-red-500/20",
    "text-gray-500", "text-slate-400"};

// Theme switch icons (icons.cpp): the sun while dark, the moon while light.
inline constexpr Themed kSunIcon{"block w-4 h-4", "", "hidden"};
// This mirrors kSunIcon: "hidden" sits in opposite variants, so exactly one of the two icons shows
// in each theme. Keep the swap intact when editing either one.
inline constexpr Themed kMoonIcon{"block w-4 h-4", "hidden", ""};

// Sign-in page (login.cpp). Behind the card, the theme switch and the
// version badge lies only the stage and its glow: blurring them shows in the
// light theme's parchment but not on the dark theme's plain ground, so only
// the light variants ask the compositor for a backdrop blur.
inline constexpr Themed kLoginStage{
    "relative flex-1 flex items-center justify-center p-6 overflow-hidden", "bg-[#020617]",
    "bg-[#f4f1ea] bg-[url(/static/img/parchment.svg)]"};
// The 1520px square is centred on the stage by the two translate classes, and pointer-events-none
// lets clicks pass through to the card. The light glow is further dimmed with opacity-20.
inline constexpr Themed kLoginGlow{
    "pointer-events-none absolute top-1/2 left-1/2 w-[1520px] h-[1520px] -translate-x-1/2 "
    "-translate-y-1/2",
    "login-glow-violet", "login-glow-red opacity-20"};
// z-30 keeps the switch above the card's z-10. Following the rule above, only the light variant
// blurs what lies behind it.
inline constexpr Themed kLoginThemeSwitch{
    "absolute top-6 right-6 z-30 w-10 h-10 flex items-center justify-center rounded-xl border "
    "transition-all duration-300",
    "bg-white/5 border-white/10 text-gray-400 hover:text-white hover:bg-white/10",
    "bg-white/70 border-[#e5e1d8] text-[#5d4a3e] hover:text-[#b22222] backdrop-blur-md"};
// The card is translucent in both themes (/80 dark, /90 light), but only the light variant adds a
// backdrop blur.
inline constexpr Themed kLoginCard{
    "relative z-10 w-full max-w-[380px] p-8 rounded-[24px] border transition-all duration-500",
    "bg-[#0f0f17]/80 border-white/10 shadow-[0_30px_80px_rgba(0,0,0,0.6)]",
    "bg-white/90 border-gray-200 shadow-[0_30px_80px_rgba(93,74,62,0.18)] backdrop-blur-2xl"};
// opacity-0 hides the halo until an ancestor with class "group" is hovered; without such an
// ancestor it never shows.
inline constexpr Themed kLoginLogoHalo{
    "absolute inset-0 rounded-full blur-2xl opacity-0 transition-opacity duration-500 "
    "group-hover:opacity-100",
    "bg-violet-500/40", "bg-red-500/30"};
inline constexpr Themed kLoginLogo{"relative w-20 h-24 object-contain",
                                   "drop-shadow-[0_0_25px_rgba(139,92,246,0.5)]",
                                   "drop-shadow-[0_0_25px_rgba(178,34,34,0.45)]"};
// bg-clip-text and text-transparent stay in the shared part because the gradient text needs both.
// Only the gradient stops change with the theme.
inline constexpr Themed kLoginHeading{
    "text-xl font-black italic tracking-tight bg-clip-text text-transparent bg-gradient-to-r "
    "pr-1",
    "from-violet-500 to-pink-500", "from-red-700 to-red-500"};
inline constexpr Themed kLoginSubheading{"mt-1 text-sm uppercase tracking-[0.2em]", "text-gray-500",
                                         "text-[#5d4a3e]"};
// Only the label colour changes between themes.
inline constexpr Themed kFieldLabel{
    "block mb-1.5 ml-1 text-[10px] font-black uppercase tracking-[0.2em]", "text-gray-500",
    "text-[#5d4a3e]"};
// select-text undoes the body's select-none, so typed text can still be selected and copied.
inline constexpr Themed kField{
    "w-full px-4 py-2.5 rounded-xl border text-sm font-medium transition-all duration-300 "
    "outline-none select-text",
    "bg-white/5 border-white/10 text-white placeholder-gray-600 focus:border-violet-500/50 "
    "focus:bg-white/10",
    "bg-white border-[#e5e1d8] text-[#2d241e] placeholder-[#5d4a3e]/50 "
    "focus:border-[#b22222]/50"};
// The wide letter spacing and centred large text suit a short numeric code.
inline constexpr Themed kCodeField{
    "w-full px-4 py-2 rounded-xl border text-2xl text-center tracking-[0.5em] font-black "
    "transition-all duration-300 outline-none select-text",
    "bg-white/5 border-violet-500/30 text-white placeholder-gray-700 focus:border-violet-500/60",
    "bg-white border-[#b22222]/30 text-[#2d241e] placeholder-[#5d4a3e]/40 "
    "focus:border-[#b22222]/60"};
// The peer-* classes react only when this box follows a sibling input marked "peer".
// text-transparent hides the check glyph until peer-checked:text-white shows it.
inline constexpr Themed kRememberBox{
    "w-4 h-4 rounded-[5px] border flex items-center justify-center transition-all duration-200 "
    "text-transparent peer-checked:text-white peer-focus-visible:outline-2 "
    "peer-focus-visible:outline-offset-2",
    "border-white/20 bg-white/5 peer-checked:bg-violet-600 peer-checked:border-violet-600 "
    "peer-focus-visible:outline-violet-400",
    "border-[#d6d0c4] bg-white peer-checked:bg-[#b22222] peer-checked:border-[#b22222] "
    "peer-focus-visible:outline-[#b22222]"};
inline constexpr Themed kRememberText{"text-xs font-bold", "text-gray-400", "text-[#5d4a3e]"};
// While disabled, the button fades to 60% and shows a wait cursor. The gradient direction is
// shared; only its stops and shadow change with the theme.
inline constexpr Themed kLoginButton{
    "w-full py-3 rounded-xl text-sm font-black uppercase tracking-[0.2em] text-white "
    "transition-all duration-300 active:scale-[0.98] disabled:opacity-60 disabled:cursor-wait "
    "bg-gradient-to-r",
    "from-violet-600 to-violet-700 shadow-[0_10px_30px_rgba(139,92,246,0.35)] "
    "hover:from-violet-500 hover:to-violet-600",
    "from-[#b22222] to-red-800 shadow-[0_10px_30px_rgba(178,34,34,0.3)] hover:from-red-700 "
    "hover:to-red-900"};
// The divider line's colour is the only themed part.
inline constexpr Themed kDividerLine{"flex-1 h-px", "bg-white/10", "bg-[#e5e1d8]"};
inline constexpr Themed kDividerLabel{"text-[9px] font-black uppercase tracking-[0.2em]",
                                      "text-gray-600", "text-[#5d4a3e]"};
inline constexpr Themed kForgotPasswordLink{"transition-colors duration-300",
                                            "text-violet-400 hover:text-violet-300",
                                            "text-red-700 hover:text-red-800"};
inline constexpr Themed kRegisterLink{"transition-colors duration-300",
                                      "text-gray-500 hover:text-gray-300",
                                      "text-[#5d4a3e] hover:text-[#2d241e]"};
// The badge's class includes "group" for hover effects on its children. Like the other stage
// overlays, only the light variant blurs.
inline constexpr Themed kVersionBadge{
    "group absolute bottom-6 right-6 z-30 flex items-center gap-3 px-4 py-2 rounded-full "
    "border transition-all duration-300",
    "bg-white/5 border-white/5 hover:bg-white/10",
    "bg-white/70 border-[#e5e1d8] hover:bg-white backdrop-blur-md"};
inline constexpr Themed kVersionText{"text-[9px] font-black uppercase tracking-[0.3em]",
                                     "text-gray-600", "text-[#5d4a3e]"};

// Home page (home.cpp).
inline constexpr Themed kHomeMain{"flex-1 min-w-0 flex flex-col transition-all duration-500",
                                  "bg-[#020617]", "bg-[#fcfaf7]"};

// Header bar (header.cpp).
inline constexpr Themed kHeader{
    "sticky top-0 z-20 h-16 px-10 shrink-0 flex items-center justify-between border-b "
    "transition-all duration-500",
    "bg-[#020617]/60 backdrop-blur-xl border-white/5",
    "bg-[#fcfaf7]/90 backdrop-blur-xl border-[#b22222]/20"};
// The logo tile fills its parent, and only its background changes with the theme.
inline constexpr Themed kHeaderLogoTile{
    "w-full h-full rounded-[10px] flex items-center justify-center", "bg-[#020617]", "bg-white"};
inline constexpr Themed kHeaderName{"block text-xl font-black italic leading-none", "text-white",
                                    "text-[#2d241e]"};
inline constexpr Themed kHeaderTagline{
    "block mt-1 text-[8px] font-black uppercase tracking-[0.3em]", "text-violet-400",
    "text-[#b22222]"};
inline constexpr Themed kHeaderLabel{"block text-[8px] font-black uppercase tracking-[0.2em]",
                                     "text-gray-500", "text-[#5d4a3e]"};
inline constexpr Themed kHeaderValue{"block text-sm font-bold", "text-white", "text-[#2d241e]"};
inline constexpr Themed kHeaderDivider{"w-px h-8", "bg-white/10", "bg-[#e5e1d8]"};
// The icon spins only while an ancestor with class "group" is hovered.
inline constexpr Themed kHeaderRefreshIcon{"block w-2.5 h-2.5 group-hover:animate-spin",
                                           "text-gray-500", "text-[#5d4a3e]"};
// The icon buttons keep the same size and shape in both themes; only border, ground and text
// colours change.
inline constexpr Themed kHeaderIconButton{
    "w-9 h-9 flex items-center justify-center rounded-xl border transition-all duration-300",
    "border-white/10 bg-white/5 text-gray-400 hover:text-white hover:bg-white/10",
    "border-[#e5e1d8] bg-white text-[#5d4a3e] hover:text-[#b22222] hover:bg-[#b22222]/5"};

// News grid (news.cpp).
inline constexpr Themed kNewsAccentBar{"block w-1.5 h-6 rounded-full",
                                       "bg-violet-600 shadow-[0_0_15px_rgba(139,92,246,0.6)]",
                                       "bg-[#b22222] shadow-[0_0_15px_rgba(178,34,34,0.35)]"};
inline constexpr Themed kNewsHeading{"text-xl font-black uppercase italic tracking-tight",
                                     "text-white", "text-[#2d241e]"};
// Both variants turn the text white on hover and fill the button with the accent colour.
inline constexpr Themed kNewsViewAll{
    "px-4 py-2 rounded-xl border text-[9px] font-black uppercase tracking-[0.2em] "
    "transition-all duration-300 active:scale-95",
    "text-violet-400 bg-violet-500/10 border-violet-500/20 hover:text-white hover:bg-violet-600",
    "text-[#b22222] bg-[#b22222]/10 border-[#b22222]/20 hover:text-white hover:bg-[#b22222]"};
// The fixed dark background is shared, so a card with no picture, or one whose picture was
// removed, shows the same dark tile in both themes. The border turns to the accent colour when the
// card is hovered.
inline constexpr Themed kNewsPicture{
    "relative block aspect-video mb-3 overflow-hidden rounded-[24px] border bg-[#0f0f17] "
    "shadow-2xl transition-all duration-700",
    "border-white/5 group-hover:border-violet-500/50",
    "border-[#e5e1d8] group-hover:border-[#b22222]/50"};
// The gradient rises from the bottom: it fades from near-black in the dark theme and from
// translucent white in the light theme.
inline constexpr Themed kNewsShade{"absolute inset-0 bg-gradient-to-t to-transparent opacity-80",
                                   "from-[#0f0f17]", "from-white/80"};
inline constexpr Themed kNewsBadge{
    "absolute left-4 bottom-4 px-2 py-1 rounded-md text-[7px] font-black uppercase "
    "tracking-[0.2em] text-white",
    "bg-violet-600", "bg-[#b22222]"};
// truncate keeps a long title on one line inside the card.
inline constexpr Themed kNewsTitle{
    "block mb-2 truncate text-sm font-black uppercase italic transition-colors duration-300",
    "text-gray-200 group-hover:text-violet-400", "text-[#2d241e] group-hover:text-[#b22222]"};
inline constexpr Themed kNewsDate{"text-[9px] font-black uppercase tracking-widest",
                                  "text-gray-600", "text-[#5d4a3e]"};

// Sidebar (sidebar.cpp).
inline constexpr Themed kSidebar{
    "relative z-10 w-80 shrink-0 flex flex-col p-6 border-l transition-all duration-500",
    "bg-[#050508] border-white/5", "bg-white border-[#e5e1d8]"};
inline constexpr Themed kSidebarLabel{
    "block mb-2 text-[10px] font-black uppercase tracking-[0.3em]", "text-gray-600",
    "text-[#5d4a3e]"};
// appearance-none removes the native arrow, and pr-9 leaves room for kSelectChevron. The
// [&>option] classes colour the dropped-down entries to match the theme.
inline constexpr Themed kSelect{
    "w-full appearance-none p-2.5 pr-9 rounded-xl border text-[13px] font-bold outline-none "
    "cursor-pointer transition-all duration-300",
    "bg-white/5 border-white/10 text-gray-300 hover:bg-white/10 focus:border-violet-500/50 "
    "[&>option]:bg-[#0f0f17] [&>option]:text-white",
    "bg-white border-[#e5e1d8] text-[#2d241e] hover:bg-black/5 focus:border-[#b22222]/50 "
    "[&>option]:bg-white [&>option]:text-[#2d241e]"};
// pointer-events-none lets clicks on the chevron reach the select underneath.
inline constexpr Themed kSelectChevron{
    "pointer-events-none absolute right-3 top-1/2 -translate-y-1/2 w-4 h-4", "text-gray-500",
    "text-[#5d4a3e]"};
inline constexpr Themed kStatusLabel{"opacity-50 mr-2", "text-gray-400", "text-[#5d4a3e]"};
// The shared part is empty; only the text colour is themed.
inline constexpr Themed kStatusText{"", "text-white", "text-[#2d241e]"};
inline constexpr Themed kSpeedText{"block font-bold italic opacity-50", "text-gray-500",
                                   "text-[#5d4a3e]"};
inline constexpr Themed kProgressText{"block text-xl font-black italic tracking-normal",
                                      "text-violet-400", "text-[#b22222]"};
inline constexpr Themed kProgressTrack{"h-2 p-[2px] rounded-full border",
                                       "bg-white/5 border-white/5", "bg-black/5 border-[#e5e1d8]"};
// transition-[width] animates width changes over one second, so a new progress value slides rather
// than jumps.
inline constexpr Themed kProgressBar{
    "relative h-full rounded-full overflow-hidden bg-gradient-to-r transition-[width] "
    "duration-1000",
    "from-violet-600 to-[#00ff94] shadow-[0_0_15px_rgba(0,255,148,0.4)]",
    "from-[#b22222] to-[#ff4d4d]"};
// The "group" class here is what the inner spans' group-hover and group-disabled classes depend
// on.
inline constexpr Themed kPlayButton{
    "group relative w-full h-16 overflow-hidden rounded-2xl text-xl font-black italic "
    "transition-all duration-300 active:scale-95 disabled:opacity-20 disabled:grayscale "
    "disabled:cursor-not-allowed",
    "bg-[#00ff94] text-[#020617] shadow-[0_20px_50px_rgba(0,255,148,0.3)] hover:bg-[#00ffb0]",
    "bg-[#b22222] text-white shadow-[0_20px_50px_rgba(178,34,34,0.3)] hover:bg-red-800"};
// The four smaller buttons share their shape; "Website" looks like "Repair" in the light theme.
inline constexpr Fixed kSmallButton =
    "w-full py-2.5 rounded-xl border text-[10px] font-black uppercase tracking-[0.2em] "
    "transition-all duration-300 disabled:opacity-20 disabled:grayscale "
    "disabled:cursor-not-allowed";
inline constexpr Themed kRepairButton{
    kSmallButton, "bg-white/5 hover:bg-white/10 border-white/10 text-gray-400 hover:text-white",
    "bg-[#b22222]/5 hover:bg-[#b22222]/10 border-[#b22222]/20 text-[#b22222] hover:text-red-700"};
// Both variants keep amber as the kill colour, so it stays apart from the red logout button.
inline constexpr Themed kKillButton{
    kSmallButton,
    "bg-amber-500/10 hover:bg-amber-500/20 border-amber-500/20 text-amber-500 "
    "hover:text-amber-400",
    "bg-amber-500/5 hover:bg-amber-500/10 border-amber-500/20 text-amber-600 "
    "hover:text-amber-700"};
// The light variant pairs a pale red ground with the neutral border and dark text rather than red
// text.
inline constexpr Themed kLogoutButton{
    kSmallButton,
    "bg-red-500/10 hover:bg-red-500/20 border-red-500/20 text-red-500 hover:text-red-400",
    "bg-red-50 hover:bg-red-100 border-[#e5e1d8] text-[#2d241e]"};
inline constexpr Themed kWebsiteButton{
    kSmallButton,
    "bg-violet-500/10 hover:bg-violet-500/20 border-violet-500/20 text-violet-400 "
    "hover:text-violet-300",
    "bg-[#b22222]/5 hover:bg-[#b22222]/10 border-[#b22222]/20 text-[#b22222] hover:text-red-700"};

}  // namespace views::theme
