/*
 * Checks the menu's link settings in turn and reports the first one that is not a web link, with
 * its field name and the reason.
 */
#include "frontend/MenuLinks.h"

#include "engine/device/App.h"

bool MenuLinks::Validate(std::string& error) {
    // Names are paired with pointers to the members, so a new link field is checked only once it
    // has a row here.
    const std::pair<const char*, const std::string*> links[] = {{"RateUs", &RateUs},
                                                                {"PrivacyPolicy", &PrivacyPolicy},
                                                                {"DeveloperPage", &DeveloperPage},
                                                                {"SisterGame", &SisterGame},
                                                                {"SisterGame2", &SisterGame2}};
    for (const auto& [field, link] : links) {
        std::string reason;
        if (!engine::IsWebLink(*link, &reason)) {
            error = std::string("field \"") + field + "\" is not a web link: " + reason;
            return false;
        }
    }
    return true;
}
