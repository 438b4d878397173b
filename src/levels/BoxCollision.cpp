/*
 * Runs a station stop from arrival to departure. Entering a trigger selects the station, Update
 * then compares the bus's pose with the marker, and Parked snaps the bus into place and starts the
 * timed scene. A pick-up ends with the controls handed back, a drop-off or a full tank with the
 * level completed. The flags ispick and isdrop carry the kind of station from OnTriggerEnter to
 * Parked, and objectToCompare must keep its marker until the scene's routine has finished with it.
 */
#include "levels/BoxCollision.h"

#include "ads/AdsController.h"
#include "characters/DropPassengers.h"
#include "characters/PickupPassengers.h"
#include "characters/SoundControls.h"
#include "engine/core/PortableMath.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Vehicle.h"
#include "engine/view/ChaseCamera.h"
#include "levels/GameManager.h"
#include "levels/GamePlay.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Takes a pointer to a SoundControls method and calls it on the shared instance; without an
// instance the line is simply not played.
template <class Fn> void Sounds(Fn line) {
    if (auto* sounds = SoundControls::instance.get()) (sounds->*line)();
}

void StopCrowd() {
    if (auto* sounds = SoundControls::instance.get()) {
        if (auto* walk = sounds->PeopleWalk.get()) walk->Stop();
        if (auto* crowd = sounds->PeopleCrowd.get()) crowd->Stop();
    }
}

engine::GameObject* ManagerBus() {
    auto* manager = GameManager::_Instance.get();
    return manager ? manager->bus.get() : nullptr;
}

engine::VehicleController* ManagerVehicle() {
    auto* bus = ManagerBus();
    return bus ? bus->GetComponent<engine::VehicleController>() : nullptr;
}

void SetControllerButtons(bool active) {
    if (auto* manager = GameManager::_Instance.get()) SetActive(manager->Controllerbuttons, active);
}

void SetBodyKinematic(engine::GameObject* object, bool kinematic) {
    if (!object) return;
    if (auto* body = object->GetComponent<engine::Rigidbody>()) body->SetKinematic(kinematic);
}

// Looks only at the marker's direct parent, and gives null when the marker is gone, has no parent
// or the parent lacks the component.
template <class Group> Group* GroupOnParent(const engine::Ref<engine::GameObject>& marker) {
    auto* m = marker.get();
    auto* parent = m ? m->Parent() : nullptr;
    return parent ? parent->GetComponent<Group>() : nullptr;
}

void Complete() {
    if (auto* gameplay = GamePlay::_Instance.get()) gameplay->CompleteFun();
}

} // namespace

float BoxCollision::ParkingAngle(engine::Quat a, engine::Quat b) {
    // A quaternion and its negative describe the same rotation, so the sign of the dot product is
    // dropped. The result is the cosine of half the angle: a 90 degree turn gives 0.7071, whose
    // arc cosine is 45 degrees, doubled to 90.
    const float q = std::abs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    // Differences below about 0.16 degrees count as none.
    if (q > 0.999999f) return 0;
    return 2.0f * engine::Acos(std::min(q, 1.0f)) * 57.29578f;
}

void BoxCollision::Start() {
    if (!_Instance) _Instance = this;
}

void BoxCollision::TraceStation(const char* event, float value) {
    engine::Trace& trace = World().Trace();
    if (!trace.Enabled()) return;
    engine::TraceText bus(trace);
    gameObject().AppendPath(*bus);
    // A gauge event carries a number; the other events carry the marker's path instead.
    if (std::string_view(event) == "gauge") {
        trace.Emit("station", {{"object", *bus}, {"event", event}, {"value", value}});
        return;
    }
    engine::TraceText markerPath(trace);
    if (auto* marker = objectToCompare.get()) marker->AppendPath(*markerPath);
    trace.Emit("station", {{"object", *bus}, {"event", event}, {"marker", *markerPath}});
}

void BoxCollision::OnTriggerEnter(const engine::Contact& contact) {
    // A decided level starts no station: no boarding or "Excellent ride!" under the fail panel.
    if (GamePlay::LevelDecided()) return;
    const std::string_view tag = contact.otherTag;
    if (tag == "Pickup1") {
        Sounds(&SoundControls::ParkSoundVM);
        StartRoutine(PickupSound(), "PickupSound");
        // CheckParking does nothing while both matches are set, so they must be cleared here or a
        // second station could not be parked on.
        positionMatched = rotationMatched = false;
        objectToCompare = &contact.other;
        // The station reached is the one that runs: a pick-up passed without parking must not turn a
        // later drop-off into a second pick-up.
        ispick = true;
        isdrop = false;
        TraceStation("pickup");
    } else if (tag == "Drop1") {
        StartRoutine(DropSound(), "DropSound");
        positionMatched = rotationMatched = false;
        objectToCompare = &contact.other;
        ispick = false;
        isdrop = true;
        TraceStation("drop");
    } else if (tag == "FuelPoint") {
        if (auto* manager = GameManager::_Instance.get()) {
            const int index = manager->busno;
            if (index >= 0 && static_cast<std::size_t>(index) < manager->Buses.size())
                SetBodyKinematic(manager->Buses[static_cast<std::size_t>(index)].get(), true);
        }
        if (auto* gauge = slider.get()) gauge->gameObject().SetActive(true);
        // From here Refuel advances the gauge on each Update, while the bus stays kinematic until
        // TankFull releases it.
        fillslide = true;
        TraceStation("fuel");
    }
}

engine::Routine BoxCollision::PickupSound() {
    Sounds(&SoundControls::peopleWalkSound);
    co_await engine::WaitSeconds(15);
    StopCrowd();
}

// Timed from entering the trigger, not from parking: walking and the announcement at 2 s, the
// closing line at 8 s, silence at 14 s.
engine::Routine BoxCollision::DropSound() {
    Sounds(&SoundControls::ParkSoundVM);
    co_await engine::WaitSeconds(2);
    Sounds(&SoundControls::peopleWalkSound);
    Sounds(&SoundControls::DearPassengersSound);
    co_await engine::WaitSeconds(6);
    Sounds(&SoundControls::ExcellentRideSound);
    co_await engine::WaitSeconds(6);
    StopCrowd();
}

// The camera comes after the parking check, so it lets go of a marker in the same frame the bus
// parks on it.
void BoxCollision::Update() {
    Refuel();
    CheckParking();
    FocusCamera();
}

engine::GameObject* BoxCollision::MarkerAhead(float range) {
    if (!m_markersGathered) {
        // Set before the search, so a scene without markers is not searched again on later frames.
        // Markers that appear afterwards are not picked up.
        m_markersGathered = true;
        for (const char* tag : {"Pickup1", "Drop1"}) {
            for (engine::GameObject* marker : World().FindAllWithTag(tag))
                m_markers.emplace_back(marker);
        }
    }
    const engine::GameObject& bus = gameObject();
    engine::Vec3 forward = bus.Forward();
    // Heading and gap are both flattened, so a marker on higher or lower ground is judged by
    // horizontal distance alone.
    forward.y = 0;
    forward = forward.Normalized();
    engine::GameObject* best = nullptr;
    // Starting at the range means a marker must be strictly closer than that to win, and each
    // winner tightens the limit for the next.
    float nearest = range;
    for (const Object& ref : m_markers) {
        engine::GameObject* marker = ref.get();
        if (!marker || !marker->ActiveInHierarchy()) continue;
        engine::Vec3 gap = marker->Position() - bus.Position();
        gap.y = 0;
        // The dot product below is the distance along the heading, so the limit of -1 still
        // accepts a marker up to one unit behind the bus's position.
        const float d = gap.Length();
        // Only one the bus is lined up to run onto: ahead of it and near its heading.
        if (d >= nearest || engine::Dot(gap, forward) < -1 ||
            ParkingAngle(bus.Rotation(), marker->Rotation()) > 35)
            continue;
        nearest = d;
        best = marker;
    }
    return best;
}

void BoxCollision::FocusCamera() {
    engine::GameObject* camera = drive_camera.get();
    auto* chase = camera ? camera->GetComponent<engine::ChaseCamera>() : nullptr;
    if (!chase) return;
    // The marker of the current station comes first while it is active and not yet parked on.
    // Otherwise one ahead is looked for, and a decided level leaves the camera with no focus.
    engine::GameObject* marker = objectToCompare.get();
    if (!marker || !marker->ActiveInHierarchy() || (positionMatched && rotationMatched) ||
        GamePlay::LevelDecided())
        marker = GamePlay::LevelDecided() ? nullptr : MarkerAhead(chase->focusRange);
    if (chase->focus.get() != marker) chase->focus = marker;
}

void BoxCollision::Refuel() {
    if (!fillslide) return;
    auto* gauge = slider.get();
    if (!gauge) return;
    // A step per rendered frame, whatever the frame time.
    gauge->SetValue(gauge->Value() + 0.5f);
    TraceStation("gauge", gauge->Value());
    if (gauge->Value() == gauge->MaxValue()) {
        // Cleared before the routine starts, so the next frame cannot start a second TankFull.
        fillslide = false;
        StartRoutine(TankFull(), "TankFull");
    }
}

// Undoes what the fuel point set up, by releasing the bus and hiding the gauge, then shows the
// text for 1.5 s before the level completes.
engine::Routine BoxCollision::TankFull() {
    if (auto* manager = GameManager::_Instance.get()) {
        const int index = manager->busno;
        if (index >= 0 && static_cast<std::size_t>(index) < manager->Buses.size())
            SetBodyKinematic(manager->Buses[static_cast<std::size_t>(index)].get(), false);
    }
    if (auto* gauge = slider.get()) gauge->gameObject().SetActive(false);
    SetActive(FuelText, true);
    TraceStation("full");
    co_await engine::WaitSeconds(1.5);
    SetActive(FuelText, false);
    Complete();
}

void BoxCollision::CheckParking() {
    // A marker destroyed or unloaded before the bus parks ends the check: the reference reads empty.
    auto* marker = objectToCompare.get();
    if (!marker || (positionMatched && rotationMatched)) return;
    engine::GameObject& self = gameObject();
    const float d = engine::Distance(self.Position(), marker->Position());
    const float a = ParkingAngle(self.Rotation(), marker->Rotation());
    // Each match stays set once reached. With the default limits the bus may come within 0.1 units
    // in one frame and within 5 degrees in a later one; Parked then removes what offset is left.
    if (d < positionThreshold) positionMatched = true;
    if (a < rotationThreshold) rotationMatched = true;
    if (positionMatched && rotationMatched) Parked(*marker);
}

void BoxCollision::Parked(engine::GameObject& marker) {
    // Both matches are already set at this point, so CheckParking does not call again until
    // another station clears them.
    if (GamePlay::LevelDecided()) return;
    marker.SetActive(false);
    // Made kinematic before it is moved, so forces and contacts no longer push the bus off the
    // exact marker pose.
    SetKinematic(true);
    gameObject().SetPose(marker.Position(), marker.Rotation());
    if (auto* vehicle = ManagerVehicle()) vehicle->KillEngine();
    TraceStation("park");
    if (ispick) {
        if (auto* group = GroupOnParent<PickupPassengers>(objectToCompare))
            SetActive(group->PickupCutscene, true);
        // Doors open at 5 s and PickedFn closes them at 13 s, which leaves 8 s for boarding. At a
        // drop-off they are open from 2 s to 15 s.
        Schedule("DoorOpenFn", 5);
        Pickup1Fn();
    } else if (isdrop) {
        if (auto* group = GroupOnParent<DropPassengers>(objectToCompare))
            SetActive(group->DropCutScene, true);
        if (auto* group = DropPassengers::instance.get()) group->DropOn();
        Schedule("DoorOpenFn", 2);
        Drop1Fn();
    }
    ispick = false;
    isdrop = false;
}

void BoxCollision::SetKinematic(bool kinematic) {
    SetBodyKinematic(&gameObject(), kinematic);
}

// Also registered as an op, so it holds the bus itself rather than counting on Parked having done
// so.
void BoxCollision::Pickup1Fn() {
    SetKinematic(true);
    SetControllerButtons(false);
    Sounds(&SoundControls::PeopleCrowdSound);
    SetActive(drive_camera, false);
    StartRoutine(PickedFn(), "PickedFn");
}

engine::Routine BoxCollision::PickedFn() {
    co_await engine::WaitSeconds(13);
    DoorCloseFn();
    co_await engine::WaitSeconds(5);
    SetActive(drive_camera, true);
    SetControllerButtons(true);
    // Pairs with the KillEngine call in Parked; without it the bus would get its controls back
    // with the engine still off.
    if (auto* vehicle = ManagerVehicle()) vehicle->StartEngine();
    if (auto* group = GroupOnParent<PickupPassengers>(objectToCompare))
        SetActive(group->PickupCutscene, false);
    SetActive(SitPassengers, true);
    SetKinematic(false);
    TraceStation("depart");
}

void BoxCollision::Drop1Fn() {
    SetKinematic(true);
    SetControllerButtons(false);
    Sounds(&SoundControls::PeopleCrowdSound);
    StartRoutine(DroppedFn(), "DroppedFn");
}

// Unlike PickedFn, this leaves the bus kinematic and the control buttons hidden, because the level
// ends here.
engine::Routine BoxCollision::DroppedFn() {
    co_await engine::WaitSeconds(15);
    SetActive(SitPassengers, false);
    DoorCloseFn();
    if (auto* group = GroupOnParent<DropPassengers>(objectToCompare)) SetActive(group->DropCutScene, false);
    Complete();
}

void BoxCollision::DoorOpenFn() {
    if (auto* sound = BusDoorSound.get()) sound->Play();
    if (auto* door = Door.get()) {
        // The open and close flags are written as opposites, so a door is not left with both set.
        door->SetBool("OpenDoor", true);
        door->SetBool("CloseDoor", false);
    }
    if (auto* door = FDoor.get()) {
        door->SetBool("FOpenDoor", true);
        door->SetBool("FCloseDoor", false);
    }
}

void BoxCollision::DoorCloseFn() {
    if (auto* sound = BusDoorSound.get()) sound->Play();
    if (auto* door = Door.get()) {
        door->SetBool("OpenDoor", false);
        door->SetBool("CloseDoor", true);
    }
    if (auto* door = FDoor.get()) {
        door->SetBool("FOpenDoor", false);
        door->SetBool("FCloseDoor", true);
    }
    // Reached from both PickedFn and DroppedFn, so a pick-up asks for an ad as well as a drop-off,
    // where the request comes just before the level completes.
    if (auto* ads = AdsController::Instance.get()) ads->ShowInterstitialAd_Admob();
}
