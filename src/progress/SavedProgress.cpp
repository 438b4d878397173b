#include "progress/SavedProgress.h"

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Object.h"
#include "engine/core/World.h"
#include "engine/store/Store.h"

#include <vector>

namespace progress {

int& LevelCountSlot() {
    static int count = 10;
    return count;
}

std::string VehicleUnlockKey(std::string_view vehicleName) {
    std::string key(vehicleName);
    key += kIsUnlock;
    return key;
}

namespace {

/// A bad value already reported by a component that is still alive, hence in the same scene.
struct Reported {
    engine::Ref<engine::Component> reporter;
    std::string key;
    int value;
};

/// What one world has reported; another world in the same process starts with nothing.
struct ReportedValues {
    std::vector<Reported> values;
};

} // namespace

int StoredIndex(engine::Component& reader, std::string_view key, int count) {
    engine::World& world = reader.World();
    int value = world.Prefs().GetInt(key);
    if (value >= 0 && value < count) return value;

    auto& reported = world.Local<ReportedValues>().values;
    std::erase_if(reported, [](const Reported& r) { return !r.reporter; });
    for (const Reported& r : reported) {
        if (r.key == key && r.value == value) return 0;
    }
    reported.push_back({engine::Ref<engine::Component>(&reader), std::string(key), value});
    world.Log().Error("Stored \"" + std::string(key) + "\" = " + std::to_string(value) + " is outside 0.." +
                      std::to_string(count - 1) + "; index 0 is used");
    return 0;
}

} // namespace progress
