/*
 * Idles one group of characters at start, then lets callers switch the whole group between walking
 * and idle through two operations exposed by name.
 */
#pragma once

#include "characters/ActorGroup.h"
#include "engine/core/Component.h"

/// The characters of the police check.
class PoliceCheckCutScene : public engine::Component {
public:
    inline static engine::Ref<PoliceCheckCutScene> Instance;

    // Start, PoliceFn and IdleFn all pass this one list, so they act on the same characters.
    actors::Characters CharacterMoving;

    template <class V> static void Visit(V& v) {
        v.Field("CharacterMoving", &PoliceCheckCutScene::CharacterMoving);
        v.Op("PoliceFn", &PoliceCheckCutScene::PoliceFn);
        v.Op("IdleFn", &PoliceCheckCutScene::IdleFn);
    }

    void Start() override {
        actors::Register(Instance, *this);
        actors::Idle(CharacterMoving);
    }
    void PoliceFn() { actors::Walk(CharacterMoving); }
    void IdleFn() { actors::Idle(CharacterMoving); }
};
