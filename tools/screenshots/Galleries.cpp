#include "Galleries.hpp"

namespace corvane::screenshots {

const std::vector<Gallery>& galleries() {
    // A pane is one more line here: {"notifications", kWindowSizes, makeNotificationsPane}.
    static const std::vector<Gallery> all{
        {"components", {}, makeComponentsGallery},
        {"help-popover", {}, makeHelpPopoverGallery},
        {"symbols", {}, makeSymbolsGallery},
        {"sidebar", kSidebarSizes, makeSidebarGallery},
        {"toolbar", kToolbarSizes, makeToolbarGallery},
    };
    return all;
}

}  // namespace corvane::screenshots
