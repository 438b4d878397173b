/*
 * Turns what the bus touches into points, voice lines, barrier movement or a failed level, chosen
 * by the other object's tag. Solid contacts drain the power meter or fail the level after a short
 * delay, and trigger volumes handle the rest. Points go straight into the stored preferences, and
 * Update copies them from there to the label, so there is no second score to keep in step.
 * Failures go through one helper that hands their cause to GamePlay.
 */
#include "levels/BusCollision.h"

#include "characters/SoundControls.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "engine/store/Store.h"
#include "levels/CheckpointManager.h"
#include "levels/GameManager.h"
#include "levels/GamePlay.h"
#include "levels/GreenCheckPointsmanager.h"
#include "progress/SavedProgress.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string_view>

namespace {

constexpr int kCheckpointPoints = 5;
constexpr int kGiftPoints = 30;
constexpr int kRewardFunctionPoints = 15;
constexpr float kEffectHeight = 5;

void Fail(FailCause cause) {
    if (auto* gameplay = GamePlay::_Instance.get()) gameplay->FailWith(cause);
}

// Saturates: a balance at the top of the stored integer's range stays there instead of wrapping negative.
void AddPoints(engine::World& world, int points) {
    engine::Store& store = world.Prefs();
    // Added in 64 bits so the sum itself cannot overflow: 2147483640 + 30 gives 2147483670, which
    // is then stored as 2147483647.
    const std::int64_t sum = std::int64_t{store.GetInt(progress::kPoints)} + points;
    store.SetInt(progress::kPoints, static_cast<std::int32_t>(std::clamp<std::int64_t>(
                                        sum, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max())));
}

template <class Fn> void Voice(Fn line) {
    if (auto* sounds = SoundControls::instance.get()) (sounds->*line)();
}

} // namespace

void BusCollision::Start() {
    if (!_Instance) _Instance = this;
}

void BusCollision::Update() {
    auto* label = ScoreText.get();
    if (!label) return;
    const std::int64_t points = World().Prefs().GetInt(progress::kPoints);
    // The longest 64-bit number takes 20 characters with its sign, so the text and its terminator
    // fit and n is the true length.
    char text[24];
    const int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(points));
    // Compared with what the label shows, not with what was last written: anything else may write it too.
    const std::string_view shown(text, static_cast<std::size_t>(n));
    if (label->GetText() != shown) label->SetText(shown);
}

void BusCollision::rewardFunction() {
    AddPoints(World(), kRewardFunctionPoints);
}

void BusCollision::TraceContact(const engine::Contact& contact, const char* type, const char* phase) {
    engine::Trace& trace = World().Trace();
    // Leaves before the object paths are built, so contacts do not pay for them while tracing is
    // off.
    if (!trace.Enabled()) return;
    engine::TraceText bus(trace);
    engine::TraceText other(trace);
    gameObject().AppendPath(*bus);
    contact.other.AppendPath(*other);
    trace.Emit(
        "contact",
        {{"object", *bus}, {"other", *other}, {"tag", contact.otherTag}, {"type", type}, {"phase", phase}});
}

void BusCollision::OnCollisionEnter(const engine::Contact& contact) {
    TraceContact(contact, "solid", "enter");
    if (contact.otherTag == "Finish") {
        if (auto* power = PowerSlider.get()) {
            // A hit costs one unit. A meter at 3 with a minimum of 0 fails the level on the third
            // hit.
            power->SetValue(power->Value() - 1);
            if (power->Value() == power->MinValue()) Fail(FailCause::PowerMeter);
        }
    } else if (contact.otherTag == "Fail") {
        StartRoutine(FailDelay(), "FailDelay");
    }
}

engine::Routine BusCollision::FailDelay() {
    co_await engine::WaitSeconds(0.5);
    Fail(FailCause::SolidFail);
}

void BusCollision::OnTriggerEnter(const engine::Contact& contact) {
    TraceContact(contact, "volume", "enter");
    const std::string_view tag = contact.otherTag;
    engine::GameObject& other = contact.other;
    if (tag == "AttentionSound") {
        // Switching the trigger off keeps the line from playing again if the bus backs up and
        // re-enters. The turn and direction cues below do the same.
        other.SetActive(false);
        Voice(&SoundControls::AttentionPleaseSound);
    }
    if (tag == "LetsGo") {
        other.SetActive(false);
        Voice(&SoundControls::LetsGoSound);
    }
    if (tag == "Mine") StartRoutine(MineFn(), "MineFn");
    if (tag == "Left") {
        other.SetActive(false);
        Voice(&SoundControls::TurnleftSound);
    }
    if (tag == "Right") {
        other.SetActive(false);
        Voice(&SoundControls::TurnRightSound);
    }
    if (tag == "Straight") {
        other.SetActive(false);
        Voice(&SoundControls::GoStraightSound);
    }
    if (tag == "Fail") {
        // A fail volume ends the level at once, whereas a solid object with the same tag goes
        // through FailDelay and its half second.
        Fail(FailCause::FailZone);
        return;
    }
    if (tag == "dollar" || tag == "RewardCheck") {
        // Switched off first so that one marker pays once. Its position can still be read, which
        // Reward needs for placing the effect.
        other.SetActive(false);
        if (auto* chain = CheckpointManager::_ins.get()) chain->NextPoint();
        Reward(kCheckpointPoints, CheckPointParticles1, other);
    } else if (tag == "Gift") {
        other.SetActive(false);
        if (auto* chain = GreenCheckPointsmanager::_ins.get()) chain->NextGreenPoint();
        StartRoutine(GiftFn(), "GiftFn");
        Reward(kGiftPoints, CheckPointParticles2, other);
    }
}

void BusCollision::Reward(int points, const engine::Ref<engine::GameObject>& effect,
                          const engine::GameObject& marker) {
    // The points are added before the effect is looked up, so a marker without an effect still
    // pays.
    AddPoints(World(), points);
    if (auto* original = effect.get()) {
        // The effect is a fresh copy placed 5 units above the marker, which leaves the original
        // free for the next reward.
        World().Instantiate(*original, marker.Position() + engine::Vec3{0, kEffectHeight, 0},
                            engine::Quat::Identity());
    }
}

// Freezes the bus where it is and lights the fire belonging to the selected bus, then lets it burn
// for 2 s before the level fails. An index outside the fire list skips only the fire, not the
// failure.
engine::Routine BusCollision::MineFn() {
    if (auto* body = gameObject().GetComponent<engine::Rigidbody>()) body->SetKinematic(true);
    if (auto* manager = GameManager::_Instance.get()) {
        const int bus = manager->busno;
        if (bus >= 0 && static_cast<std::size_t>(bus) < manager->Bus_Fires.size()) {
            if (auto* fire = manager->Bus_Fires[static_cast<std::size_t>(bus)].get()) fire->SetActive(true);
        }
    }
    co_await engine::WaitSeconds(2);
    Fail(FailCause::Mine);
}

engine::Routine BusCollision::GiftFn() {
    if (auto* text = GiftText.get()) text->SetActive(true);
    co_await engine::WaitSeconds(1);
    // Fetched again after the wait, because the text object may have been destroyed in the
    // meantime.
    if (auto* text = GiftText.get()) text->SetActive(false);
}

void BusCollision::OnTriggerStay(const engine::Contact& contact) {
    if (contact.otherTag != "Barrior") return;
    auto* manager = GameManager::_Instance.get();
    auto* barrier = manager ? manager->Barrior.get() : nullptr;
    if (!barrier) return;
    // Set once per stay of the bus rather than once per physics step: the flags end up the same, and the
    // trace shows the barrier opening instead of a line every 0.02 s.
    if (barrier->GetBool("BarriorOpen") && !barrier->GetBool("barriorClose")) return;
    // The two flags are kept opposite. OnTriggerExit swaps them back, which is what lets the early
    // return above fall through and open the barrier on the next visit.
    barrier->SetBool("BarriorOpen", true);
    barrier->SetBool("barriorClose", false);
}

void BusCollision::OnTriggerExit(const engine::Contact& contact) {
    if (contact.otherTag != "Barrior") return;
    TraceContact(contact, "volume", "exit");
    auto* manager = GameManager::_Instance.get();
    if (auto* barrier = manager ? manager->Barrior.get() : nullptr) {
        barrier->SetBool("BarriorOpen", false);
        barrier->SetBool("barriorClose", true);
    }
}
