#pragma once

#include "engine/core/Component.h"

#include <string>
#include <string_view>

/// The outside links of the menu, in one place on the menu object. They open only through the
/// application's checked link opening.
class MenuLinks : public engine::Component {
public:
    std::string RateUs;
    std::string PrivacyPolicy;
    std::string DeveloperPage;
    std::string SisterGame;
    std::string SisterGame2;

    template <class V> static void Visit(V& v) {
        v.Field("RateUs", &MenuLinks::RateUs);
        v.Field("PrivacyPolicy", &MenuLinks::PrivacyPolicy);
        v.Field("DeveloperPage", &MenuLinks::DeveloperPage);
        v.Field("SisterGame", &MenuLinks::SisterGame);
        v.Field("SisterGame2", &MenuLinks::SisterGame2);
    }

    /// A link that is not a web link fails the scene load, so a bad value never reaches a player's tap.
    bool Validate(std::string& error) override;
};
