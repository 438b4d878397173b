#include "engine/physics/PhysicsScript.h"

#include "engine/core/World.h"
#include "engine/physics/Physics.h"

#include <optional>
#include <string>

namespace engine {

namespace {

struct PlaceFields {
    std::string object;
    Vec3 position;
    std::optional<Vec3> rotation;
    template <class V> static void Visit(V& v) {
        v.Field("object", &PlaceFields::object);
        v.Field("position", &PlaceFields::position);
        v.Field("rotation", &PlaceFields::rotation);
    }
};

bool PlaceStep(World& world, const PlaceFields& step, std::string& error) {
    GameObject* object = ScriptObject(world, step.object, error);
    if (!object) return false;
    object->SetPose(step.position, step.rotation ? Quat::Euler(*step.rotation) : object->Rotation());
    if (auto* body = object->GetComponent<Rigidbody>()) {
        body->SetVelocity({});
        body->SetAngularVelocity(0);
    }
    return true;
}

} // namespace

void RegisterPhysicsScriptVerbs(ScriptRunner& runner) {
    runner.AddStep<PlaceFields>("place", PlaceStep);
}

} // namespace engine
