#pragma once

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Routine.h"

#include <vector>

/// A traffic car that yields to the player: held still, wheels stopped, while the bus pushes against it,
/// and driving on along its path 6 s after the bus has moved away.
class AI : public engine::Component {
public:
    bool isPause = false;
    std::vector<engine::Ref<engine::GameObject>> Wheelss;

    template <class V> static void Visit(V& v) {
        v.Field("isPause", &AI::isPause);
        v.Field("Wheelss", &AI::Wheelss);
    }

    void Start() override;
    void OnCollisionStay(const engine::Contact& contact) override;
    void OnCollisionExit(const engine::Contact& contact) override;

private:
    void SetWheelsTurning(bool turning);
    engine::Routine ResumeLater();
};
