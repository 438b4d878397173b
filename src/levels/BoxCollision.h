#pragma once

#include "engine/audio/Audio.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Routine.h"
#include "engine/ui/Slider.h"
#include "engine/view/Animator.h"

#include <vector>

/// The station handler on each player bus: parking exactly on a pick-up or drop-off marker, the boarding
/// and alighting scenes that follow, the fuel point and its gauge, the doors, and the driver, lights and
/// seated passengers the level manager switches.
class BoxCollision : public engine::Component {
public:
    using Object = engine::Ref<engine::GameObject>;

    inline static engine::Ref<BoxCollision> _Instance;

    engine::Ref<engine::Animator> Door;
    engine::Ref<engine::Animator> FDoor;
    Object drive_camera;
    engine::Ref<engine::Slider> slider;
    bool fillslide = false;
    Object FuelText;
    float positionThreshold = 0.1f;
    float rotationThreshold = 5;
    /// The parking marker of the station being approached; reads empty once the marker is gone.
    Object objectToCompare;
    bool positionMatched = false;
    bool rotationMatched = false;
    bool ispick = false;
    bool isdrop = false;
    Object SitPassengers;
    Object Driver;
    Object Lights;
    engine::Ref<engine::AudioSource> BusDoorSound;

    template <class V> static void Visit(V& v) {
        v.Field("Door", &BoxCollision::Door);
        v.Field("FDoor", &BoxCollision::FDoor);
        v.Field("drive_camera", &BoxCollision::drive_camera);
        v.Field("slider", &BoxCollision::slider);
        v.Field("fillslide", &BoxCollision::fillslide);
        v.Field("FuelText", &BoxCollision::FuelText);
        v.Field("positionThreshold", &BoxCollision::positionThreshold);
        v.Field("rotationThreshold", &BoxCollision::rotationThreshold);
        v.Field("objectToCompare", &BoxCollision::objectToCompare);
        v.Field("positionMatched", &BoxCollision::positionMatched);
        v.Field("rotationMatched", &BoxCollision::rotationMatched);
        v.Field("ispick", &BoxCollision::ispick);
        v.Field("isdrop", &BoxCollision::isdrop);
        v.Field("SitPassengers", &BoxCollision::SitPassengers);
        v.Field("Driver", &BoxCollision::Driver);
        v.Field("Lights", &BoxCollision::Lights);
        v.Field("BusDoorSound", &BoxCollision::BusDoorSound);
        v.Op("DoorOpenFn", &BoxCollision::DoorOpenFn);
        v.Op("DoorCloseFn", &BoxCollision::DoorCloseFn);
        v.Op("Pickup1Fn", &BoxCollision::Pickup1Fn);
        v.Op("Drop1Fn", &BoxCollision::Drop1Fn);
        v.Op("PickedFn", &BoxCollision::PickedFn);
        v.Op("DroppedFn", &BoxCollision::DroppedFn);
    }

    /// Angle in degrees between two unit rotations, as the parking check measures it.
    static float ParkingAngle(engine::Quat a, engine::Quat b);

    void Start() override;
    void Update() override;
    void OnTriggerEnter(const engine::Contact& contact) override;

    void DoorOpenFn();
    /// Closes the doors and asks for an interstitial.
    void DoorCloseFn();
    /// Passengers board: controls and driving camera away, then `PickedFn`.
    void Pickup1Fn();
    /// Passengers alight: controls away, then `DroppedFn`.
    void Drop1Fn();
    /// 13 s: doors close; 18 s: the drive goes on with the passengers seated.
    engine::Routine PickedFn();
    /// 15 s: seated passengers gone, doors close, level complete.
    engine::Routine DroppedFn();

private:
    void Refuel();
    void CheckParking();
    /// Points the driving camera at the marker being parked on, or at one the bus is running onto.
    void FocusCamera();
    engine::GameObject* MarkerAhead(float range);
    void Parked(engine::GameObject& marker);
    engine::Routine PickupSound();
    engine::Routine DropSound();
    engine::Routine TankFull();
    void SetKinematic(bool kinematic);
    void TraceStation(const char* event, float value = 0);

    std::vector<Object> m_markers; // every station marker of the scene, gathered once
    bool m_markersGathered = false;
};
