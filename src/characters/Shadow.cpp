#include "characters/Shadow.h"

#include <cmath>

engine::Quat Shadow::Heading(engine::Quat rotation) {
    // Keeping y and w as they are would leave a tilted target's quaternion short of unit length, which
    // scales and skews the shadow.
    const float length = std::sqrt(rotation.y * rotation.y + rotation.w * rotation.w);
    if (!(length > 0)) return engine::Quat::Identity();
    return {0, rotation.y / length, 0, rotation.w / length};
}

void Shadow::Start() {
    gameObject().SetParent(nullptr, true);
}

void Shadow::Update() {
    auto* t = target.get();
    if (!t) return;
    gameObject().SetPosition(t->Position() + engine::Vec3{0, offset, 0});
    gameObject().SetLocalRotation(Heading(t->Rotation()));
}
