#pragma once

#include "engine/core/Component.h"

/// Marks a label that tells the player an ad is on its way: the screen's layout puts it where banner slot
/// `slot` of the ad manager shows, so it covers nothing of the page under it and the banner, once loaded,
/// covers it instead.
class BannerSlotLabel : public engine::Component {
public:
    int slot = 0;

    template <class V> static void Visit(V& v) { v.Field("slot", &BannerSlotLabel::slot); }
};
