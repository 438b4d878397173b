#pragma once

#include "engine/core/Component.h"
#include "engine/ui/Text.h"

#include <string_view>

enum class FailCause : std::uint8_t;

/// The figures on the outcome panels: on completion the points earned in the level, the balance, the time
/// left and the level that comes next; on a fail what ended the level. Read from what the level already
/// keeps, written as readouts, so the game's trace is the same with or without them.
class OutcomeFigures : public engine::Component {
public:
    engine::Ref<engine::Text> completeFigures;
    engine::Ref<engine::Text> failReason;

    template <class V> static void Visit(V& v) {
        v.Field("completeFigures", &OutcomeFigures::completeFigures);
        v.Field("failReason", &OutcomeFigures::failReason);
    }

    void Start() override;
    void Update() override;

    /// The words the fail panel shows for `cause`.
    static std::string_view Reason(FailCause cause);

private:
    int m_startPoints = 0;
    // What the complete readout shows now, so it is formatted again only when a figure changes.
    int m_shownEarned = -1, m_shownTotal = -1, m_shownSeconds = -1;
    bool m_failShown = false;
};
