#include "engine/core/Assets.h"

// Tests read the source tree's assets wherever the build folder is.
[[maybe_unused]] static const bool kSourceAssets = [] {
    engine::SetAssetsDir(BUSLINE_ASSETS_DIR);
    return true;
}();
