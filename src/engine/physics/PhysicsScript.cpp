/*
 * Registers the script verbs "place" and "probe", each pairing a struct whose Visit names the
 * step's fields with a function that returns false when the step cannot run.
 */
#include "engine/physics/PhysicsScript.h"

#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PoseProbe.h"

#include <optional>
#include <string>

namespace engine {

namespace {

struct PlaceFields {
    std::string object;
    Vec3 position;
    // When absent, PlaceStep passes the object's current rotation back in, so only the position
    // changes.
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
    // Setting the pose leaves the body's motion to be cleared here; otherwise it could carry its
    // old speed and spin on from the new place.
    if (auto* body = object->GetComponent<Rigidbody>()) {
        body->SetVelocity({});
        body->SetAngularVelocity(0);
    }
    return true;
}

struct ProbeFields {
    std::string object;
    int every = 1;
    template <class V> static void Visit(V& v) {
        v.Field("object", &ProbeFields::object);
        v.Field("every", &ProbeFields::every);
    }
    bool Check(std::string& error) const {
        if (every >= 0) return true;
        error = "\"every\" must be 0 (stop) or more frames";
        return false;
    }
};

bool ProbeStep(World& world, const ProbeFields& step, std::string& error) {
    auto* probe = world.GetSystem<PoseProbe>();
    if (!probe) {
        error = "no physics in this world";
        return false;
    }
    // Only a positive interval needs an existing object: with "every" at 0 the lookup is skipped,
    // so a stop still reaches Watch after the object is gone.
    if (step.every > 0 && !ScriptObject(world, step.object, error)) return false;
    probe->Watch(step.object, step.every, world.Frame());
    return true;
}

} // namespace

void RegisterPhysicsScriptVerbs(ScriptRunner& runner) {
    runner.AddStep<PlaceFields>("place", PlaceStep);
    runner.AddStep<ProbeFields>("probe", ProbeStep);
}

} // namespace engine
