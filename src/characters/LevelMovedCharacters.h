#pragma once

#include "characters/ActorGroup.h"
#include "engine/core/Component.h"

/// Characters that walk from the moment they start and never stop.
class LevelMovedCharacters : public engine::Component {
public:
    inline static engine::Ref<LevelMovedCharacters> Instance;

    actors::Characters LevelCharacters;

    template <class V> static void Visit(V& v) {
        v.Field("LevelCharacters", &LevelMovedCharacters::LevelCharacters);
    }

    void Start() override {
        actors::Register(Instance, *this);
        actors::Walk(LevelCharacters);
    }
};
