#include "engine/physics/PhysicsScript.h"

#include "engine/core/World.h"
#include "engine/physics/Physics.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace engine {

namespace {

using Json = nlohmann::json;

bool ReadTriple(const Json& step, const char* key, Vec3& out, std::string& error) {
    auto it = step.find(key);
    if (it == step.end()) return true;
    if (!it->is_array() || it->size() != 3) {
        error = std::string("\"") + key + "\" must be [x, y, z]";
        return false;
    }
    float v[3];
    for (int i = 0; i < 3; ++i) {
        const Json& n = (*it)[static_cast<std::size_t>(i)];
        if (!n.is_number() || !std::isfinite(n.get<double>())) {
            error = std::string("\"") + key + "\" must hold three finite numbers";
            return false;
        }
        v[i] = n.get<float>();
    }
    out = {v[0], v[1], v[2]};
    return true;
}

bool PlaceStep(World& world, const Json& step, std::string& error) {
    GameObject* object = ScriptObject(world, step, error);
    if (!object) return false;
    if (!step.contains("position")) {
        error = "place needs \"position\": [x, y, z]";
        return false;
    }
    Vec3 position = object->Position();
    Vec3 euler = object->EulerAngles();
    if (!ReadTriple(step, "position", position, error) || !ReadTriple(step, "rotation", euler, error)) return false;
    object->SetPose(position, step.contains("rotation") ? Quat::Euler(euler) : object->Rotation());
    if (auto* body = object->GetComponent<Rigidbody>()) {
        body->SetVelocity({});
        body->SetAngularVelocity(0);
    }
    return true;
}

} // namespace

void RegisterPhysicsScriptVerbs(ScriptRunner& runner) {
    runner.AddVerb("place", PlaceStep);
}

} // namespace engine
