/*
 * Polls the level's outcome each frame and writes the fail reason once and the completion figures
 * whenever one of them changes. Start has to sample the stored points before the level awards any,
 * because the points earned are the current balance minus that sample. Without a manager the time
 * reads 00:00 and no next level is named.
 */
#include "levels/OutcomeFigures.h"

#include "engine/core/World.h"
#include "engine/store/Store.h"
#include "levels/GameManager.h"
#include "levels/GamePlay.h"
#include "progress/SavedProgress.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

void OutcomeFigures::Start() {
    m_startPoints = World().Prefs().GetInt(progress::kPoints);
}

std::string_view OutcomeFigures::Reason(FailCause cause) {
    switch (cause) {
    case FailCause::TimeOut:
        return "Time ran out.";
    case FailCause::Mine:
        return "The bus hit a mine.";
    case FailCause::FailZone:
        return "The bus left the route.";
    case FailCause::PowerMeter:
        return "Too many knocks: the power meter ran empty.";
    case FailCause::SolidFail:
        return "The bus crashed into a wall.";
    case FailCause::Rival:
        return "Another vehicle reached the end first.";
    // Shares the general sentence below with any value that has no case of its own.
    case FailCause::Unknown:
        break;
    }
    return "The level was failed.";
}

void OutcomeFigures::Update() {
    const GamePlay* screens = GamePlay::_Instance.get();
    if (!screens) return;
    if (screens->isfail && !m_failShown) {
        // Set even when there is no label, so a cause that changes later is not shown.
        m_failShown = true;
        if (auto* label = failReason.get()) label->ShowReadout(Reason(screens->failCause));
    }
    if (!screens->iscomplete) return;
    auto* label = completeFigures.get();
    if (!label) return;
    const GameManager* manager = GameManager::_Instance.get();
    const int total = World().Prefs().GetInt(progress::kPoints);
    const int earned = total - m_startPoints;
    const float left = manager ? manager->m_leftTime : 0.0f;
    // Whole seconds, never negative: 75.8 left gives 75, printed as 01:15.
    const int seconds = left > 0 ? static_cast<int>(std::floor(left)) : 0;
    // The shown seconds start at -1, which no real value equals, so the first completed frame gets
    // past this test.
    if (earned == m_shownEarned && total == m_shownTotal && seconds == m_shownSeconds) return;
    m_shownEarned = earned, m_shownTotal = total, m_shownSeconds = seconds;
    const int level = screens->levelno;
    const std::size_t levels = manager ? manager->Levels.size() : 0;
    char next[32];
    // Level numbers count from 0 but are shown from 1: level 3 announces "Level 5" if at least
    // five levels exist.
    if (level >= 0 && static_cast<std::size_t>(level) + 1 < levels)
        std::snprintf(next, sizeof next, "Level %d", level + 2);
    else
        std::snprintf(next, sizeof next, "choose any level");
    char text[160];
    std::snprintf(text, sizeof text, "Points earned  %d\nTotal points  %d\nTime left  %02d:%02d\nNext  %s",
                  earned, total, seconds / 60, seconds % 60, next);
    label->ShowReadout(text);
}
