/*
 * Holds each icon as a raw-string literal of inline SVG, which components write unchanged through
 * Html::raw inside an element that sets its size and colour. Because Fixed has a consteval
 * constructor from const char*, these constexpr pointers can be passed wherever a Fixed is
 * expected. Every drawing paints with currentColor, so it takes the text colour of its holder, and
 * carries aria-hidden="true", which keeps it out of the accessibility tree; the label belongs on
 * the holder. The raw strings need no escaping of their quotes, but none may contain the closing
 * sequence )".
 */
#pragma once
// Icon drawings shared by the page components: inline SVG, sized by the
// classes of the element that holds them.
#include "views/html.hpp"

namespace views::icons {

// Stroked with currentColor and sized w-full h-full, so the holding span decides its size;
// themeIcons places it.
inline constexpr const char* kSun =
    R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" class="w-full h-full"><circle cx="12" cy="12" r="4"/><path d="M12 2v2M12 20v2M4.93 4.93l1.41 1.41M17.66 17.66l1.41 1.41M2 12h2M20 12h2M6.34 17.66l-1.41 1.41M19.07 4.93l-1.41 1.41"/></svg>)";

// Sized like kSun, so the two can swap in the same span size.
inline constexpr const char* kMoon =
    R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" class="w-full h-full"><path d="M12 3a6 6 0 0 0 9 9 9 9 0 1 1-9-9Z"/></svg>)";

// Filled with currentColor rather than stroked; the login page holds it in a w-5 h-5 span of its
// second sign-in button.
inline constexpr const char* kDiscord =
    R"(<svg viewBox="0 0 24 24" fill="currentColor" aria-hidden="true" class="w-full h-full"><path d="M20.32 4.37a19.8 19.8 0 0 0-4.89-1.52.07.07 0 0 0-.08.04c-.21.38-.45.87-.61 1.25a18.3 18.3 0 0 0-5.49 0 12.6 12.6 0 0 0-.62-1.25.08.08 0 0 0-.08-.04 19.7 19.7 0 0 0-4.89 1.52.07.07 0 0 0-.03.03C.53 9.05-.32 13.58.1 18.06a.08.08 0 0 0 .03.06 19.9 19.9 0 0 0 5.99 3.03.08.08 0 0 0 .08-.03c.46-.63.87-1.29 1.22-1.99a.08.08 0 0 0-.04-.1 13.1 13.1 0 0 1-1.87-.89.08.08 0 0 1-.01-.13l.37-.29a.07.07 0 0 1 .08-.01c3.93 1.79 8.18 1.79 12.06 0a.07.07 0 0 1 .08.01l.37.29a.08.08 0 0 1-.01.13c-.6.35-1.22.65-1.87.89a.08.08 0 0 0-.04.11c.36.7.77 1.36 1.22 1.99a.08.08 0 0 0 .08.03 19.8 19.8 0 0 0 6-3.03.08.08 0 0 0 .03-.05c.5-5.18-.84-9.67-3.55-13.66a.06.06 0 0 0-.03-.03ZM8.02 15.33c-1.18 0-2.16-1.09-2.16-2.42s.96-2.42 2.16-2.42c1.21 0 2.18 1.1 2.16 2.42 0 1.33-.96 2.42-2.16 2.42Zm7.97 0c-1.18 0-2.16-1.09-2.16-2.42s.96-2.42 2.16-2.42c1.21 0 2.18 1.1 2.16 2.42 0 1.33-.95 2.42-2.16 2.42Z"/></svg>)";

// Drawn with stroke-width 2.5, heavier than the width-2 drawings, as kRefresh is.
inline constexpr const char* kChevronDown =
    R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" class="w-full h-full"><path d="m6 9 6 6 6-6"/></svg>)";

// Fills its holder, as the drawings above do.
inline constexpr const char* kClock =
    R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" class="w-full h-full"><circle cx="12" cy="12" r="10"/><path d="M12 6v6l4 2"/></svg>)";

// Four paths, all stroked at width 2.5.
inline constexpr const char* kRefresh =
    R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" class="w-full h-full"><path d="M21 12a9 9 0 0 0-9-9 9.75 9.75 0 0 0-6.74 2.74L3 8"/><path d="M3 3v5h5"/><path d="M3 12a9 9 0 0 0 9 9 9.75 9.75 0 0 0 6.74-2.74L21 16"/><path d="M16 16h5v5"/></svg>)";

// Fills its holder at stroke width 2.
inline constexpr const char* kGear =
    R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" class="w-full h-full"><path d="M12.22 2h-.44a2 2 0 0 0-2 2v.18a2 2 0 0 1-1 1.73l-.43.25a2 2 0 0 1-2 0l-.15-.08a2 2 0 0 0-2.73.73l-.22.38a2 2 0 0 0 .73 2.73l.15.1a2 2 0 0 1 1 1.72v.51a2 2 0 0 1-1 1.74l-.15.09a2 2 0 0 0-.73 2.73l.22.38a2 2 0 0 0 2.73.73l.15-.08a2 2 0 0 1 2 0l.43.25a2 2 0 0 1 1 1.73V20a2 2 0 0 0 2 2h.44a2 2 0 0 0 2-2v-.18a2 2 0 0 1 1-1.73l.43-.25a2 2 0 0 1 2 0l.15.08a2 2 0 0 0 2.73-.73l.22-.39a2 2 0 0 0-.73-2.73l-.15-.08a2 2 0 0 1-1-1.74v-.5a2 2 0 0 1 1-1.74l.15-.09a2 2 0 0 0 .73-2.73l-.22-.38a2 2 0 0 0-2.73-.73l-.15.08a2 2 0 0 1-2 0l-.43-.25a2 2 0 0 1-1-1.73V4a2 2 0 0 0-2-2z"/><circle cx="12" cy="12" r="3"/></svg>)";

// Unlike the drawings above, it sets its own w-4 h-4 size, so the title bar's minimise button
// shows it at that size whatever the button's classes.
inline constexpr const char* kMinus =
    R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" aria-hidden="true" class="w-4 h-4"><path d="M5 12h14"/></svg>)";

// Fixed at w-4 h-4 like kMinus; the title bar's close button holds it.
inline constexpr const char* kCross =
    R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" aria-hidden="true" class="w-4 h-4"><path d="M18 6 6 18M6 6l12 12"/></svg>)";

// Fixed at w-3 h-3 with stroke width 4; the login page's remember-me box holds it.
inline constexpr const char* kTick =
    R"(<svg viewBox="0 0 24 24" class="w-3 h-3" fill="none" stroke="currentColor" stroke-width="4" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="M20 6 9 17l-5-5"/></svg>)";

// The sun while the theme is dark and the moon while it is light, 16 px.
void themeIcons(Html& h);

}  // namespace views::icons
