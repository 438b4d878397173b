#pragma once

#include "engine/core/Component.h"

/// Boot hand-over: two game seconds after start, loads the menu scene (build index 1).
class SceneLoad : public engine::Component {
public:
    void Start() override;

    template <class V> static void Visit(V&) {}

private:
    engine::Routine LoadMenu();
};
