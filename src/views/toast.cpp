#include "views/toast.hpp"

namespace views {

void Toast(Html& h) {
    h.el("div")
        .attr("id", "toast-root")
        .attr("role", "status")
        .attr("aria-live", "polite")
        .attr("class", "fixed bottom-6 right-6 z-[9999] flex flex-col gap-3");
    // Defines window.pushToast, which fills the column.
    h.script("static/js/toast.js");
}

}  // namespace views
