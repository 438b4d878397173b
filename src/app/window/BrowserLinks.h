#pragma once

#include "engine/platform/Platform.h"

#include <emscripten.h>
#include <string>

namespace window {

/// The browser build's link opener: a new tab without access back to the game's page. The engine has
/// already refused anything but http and https by then.
class BrowserLinkOpener final : public engine::LinkOpener {
public:
    bool Open(const std::string& url) override {
        // A tab opened with noopener reads as null whether or not it opened, so there is nothing to check.
        EM_ASM({ window.open(UTF8ToString($0), "_blank", "noopener,noreferrer"); }, url.c_str());
        return true;
    }
};

} // namespace window
