#!/usr/bin/env python3
"""Writes assets/scenes/GamePlay.json from the frame described below and the level files assets/levels/NN.json.

Deterministic: the same inputs always give the same bytes. Run it after editing a level file or the frame and
commit both; `--check` tells whether the committed scene is current (CI runs it). The level file format is in
docs/levels.md.
"""

import argparse
import json
import math
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import scene_look  # noqa: E402
from scene_parts import BUS_FIGURES, call, comp, obj, rect, scene_text, write_or_check  # noqa: E402

LEVEL_COUNT = 10
BUS_COUNT = 4

# Intro cut-scene roots and the props they hide, in the order the level manager indexes them:
# entry i plays in the level named beside it.
CUT_SCENE_LEVELS = [1, 2, 3, 5, 0]

INFORMATION = [
    "Pick up the passengers at the first stop and drive them to the city centre.",
    "Follow the markers through the old town and collect every coin on the way.",
    "Take the morning commuters from the suburbs to the train station.",
    "Drive the school route and drop the pupils off in front of the school gate.",
    "Fill up the tank at the fuel point before the countdown runs out.",
    "Bring the shoppers from the market square to the shopping mall.",
    "Pick up the late shift at the factory and take it to the bus depot.",
    "Drive the tourists along the harbour to the lighthouse stop.",
    "Cross the busy centre at rush hour; mind the traffic and the mines.",
    "The last route: drive the mayor's guests to the grand opening.",
]

VOICE_LINES = ["HeyCaptain", "DearPassengers", "AttentionPlease", "ExcellentRide", "PeopleCrowd", "LetsGo",
               "ParkSound", "WinSound", "FailSound", "PeopleWalk", "TurnLeft", "TurnRight", "GoStraight"]


def cue(time, target, component, op, arg=None):
    """A timeline entry: the call runs `time` game seconds after the timeline's object is shown."""
    return {"time": time, "call": call(target, component, op, arg)}


# How a walker walks, by the key that gives its points, and the operation that sets it off.
WALKER_OPS = {"to": "MoveToward", "ends": "MoveTowardEnd", "route": "MoveCar"}


def walker_mode(w):
    return next((key for key in WALKER_OPS if key in w), "to")


# The character list of each cut-scene group class.
INTRO_GROUP_LISTS = {"CutsceneBusAccident": "MovingCharacters", "DriverHostressWalking": "Hostess",
                     "LevelMovedCharacters": "LevelCharacters", "PoliceCheckCutScene": "CharacterMoving"}


def button(name, target, component, op, arg=None, x=0, y=0, active=True, interactable=True, extra=(), calls=()):
    fields = {"onClick": [call(target, component, op, arg), *calls]} if target else {}
    if not interactable:
        fields["interactable"] = False
    return obj(name, [rect(x, y, 320, 96), comp("Button", **fields), *extra], active=active)


def audio(name, clip=None, loop=False, play_on_awake=False, volume=1.0):
    fields = {"clip": clip or name}
    if loop:
        fields["loop"] = True
    if play_on_awake:
        fields["playOnAwake"] = True
    if volume != 1.0:
        fields["volume"] = volume
    return obj(name, [comp("AudioSource", **fields)])


def trigger(name, tag, position, size=(4, 1, 4), spin=False):
    components = [comp("BoxCollider", isTrigger=True, size=list(size)), *scene_look.marker_look(tag)]
    if spin:
        components.append(comp("RotateCheckpoint", rotateSpeed=2, rotateY=True))
    return obj(name, components, tag=tag, position=position)


GM = "GameManager"
GP = "GamePlay"
CONTROLS = "Canvas/ControlsChoice"
SETTINGS = "Canvas/SettingPanel"


def pedal(name, control, x):
    """An on-screen driving button: held down it presses its control."""
    path = f"Canvas/Controllerbuttons/{name}"
    return obj(name, [rect(x, 0, 200, 200), comp("DriveControl", control=control), comp("PointerTrigger",
               onPointerDown=[call(path, "DriveControl", "Press")],
               onPointerUp=[call(path, "DriveControl", "Release")])])

ROOT = pathlib.Path(__file__).resolve().parent.parent
LEVELS_DIR = ROOT / "assets" / "levels"
# Levels lie one kilometre apart in x so their routes never meet; a level file is in its own frame.
LEVEL_SPACING = 1000


def load_levels():
    return [json.loads((LEVELS_DIR / f"{i:02d}.json").read_text()) for i in range(LEVEL_COUNT)]


class Level:
    """One level file turned into scene objects; local ids become scene paths."""

    def __init__(self, index, data):
        self.index = index
        self.data = data
        self.base = f"Levels/Level{index}"
        self.paths = {}

    def world(self, at, y=0):
        return [at[0] + self.index * LEVEL_SPACING, y, at[1]]

    def marker(self, m, group, name=None):
        name = name or m["id"]
        self.paths[m["id"]] = f"{self.base}/{group}/{name}"
        size = m.get("size", [4, 1, 4])
        return trigger(name, m["tag"], self.world(m["at"]), size=size, spin=m.get("spin", False))

    def chain(self, group, kind, list_field, sound_field, clip, ids, prefix):
        by_id = {m["id"]: m for m in self.data.get("markers", [])}
        markers = [self.marker(by_id[i], group, f"{prefix}{n + 1}") for n, i in enumerate(ids)]
        path = f"{self.base}/{group}"
        return obj(group, [
            comp("AudioSource", clip=clip),
            comp(kind, **{list_field: [self.paths[i] for i in ids], sound_field: path}),
        ], markers)

    def pose(self, item, y=0):
        return {"position": self.world(item["at"], y), "rotation": [0, item.get("heading", 0), 0]}

    def station(self, st):
        """A stop: its parent carries the actor group, the parking marker is the tagged volume itself.

        The cut-scene root plays a timeline from the moment the bus has parked: the group and the walkers
        set off when the doors are open (5 s at a pick-up, 2 s at a drop-off)."""
        path = f"{self.base}/Stations/{st['id']}"
        cut = f"{path}/Cutscene"
        self.paths[st["id"]] = f"{path}/Marker"
        pickup = st["kind"] == "pickup"
        tag = "Pickup1" if pickup else "Drop1"
        # Drop-off passengers stay hidden until the bus has parked and they step out.
        people = [self.person(p, f"{cut}/Passengers", active=pickup) for p in st.get("passengers", [])]
        walkers = [w for spec in st.get("walkers", []) for w in self.walker(spec, f"{cut}/Walkers")]
        people_paths = [self.paths[p["id"]] for p in st.get("passengers", [])]
        walker_paths = [self.paths[w["id"]] for w in st.get("walkers", [])]
        doors_open = 5 if pickup else 2
        at = st.get("walk_at", doors_open + 0.5)
        if pickup:
            group = comp("PickupPassengers", PickupPassengerBus=people_paths, PickupCutscene=cut)
            # The engine falls silent while the bus stands and is heard again as it sets off at 18 s.
            cues = [cue(0, GM, "GameManager", "BusSound", True), cue(17.9, GM, "GameManager", "BusSound", False)]
            cues += [cue(at, path, "PickupPassengers", "PickupFn")]
        else:
            group = comp("DropPassengers", DropPassengersBus=people_paths, DropCutScene=cut)
            cues = [cue(0, GM, "GameManager", "BusSound", True)]
            cues += [cue(at, path, "DropPassengers", "DropFn")]
        for spec, w in zip(st.get("walkers", []), walker_paths):
            cues.append(cue(at, w, "PassengerAI", WALKER_OPS[walker_mode(spec)]))
            # A walker bound for the bus's door stops there before the doors close.
            if walker_mode(spec) == "ends":
                cues.append(cue(spec.get("stop_at", doors_open + 7.5), w, "PassengerAI", "MoveEnd"))
        return obj(st["id"], [group], children=[
            obj("Marker", [comp("BoxCollider", isTrigger=True, size=st.get("size", [3, 2, 3]))], tag=tag,
                **self.pose(st)),
            obj("Cutscene", [comp("Timeline", entries=cues)],
                children=[obj("Passengers", children=people), obj("Walkers", children=walkers)], active=False),
        ])

    def person(self, p, group, active=True):
        """A character that walks a path with the walk and idle animation flags."""
        self.paths[p["id"]] = f"{group}/{p['id']}"
        points = [self.world(at) for at in p.get("path", [])]
        return obj(p["id"], [
            comp("Animator", parameters=[{"name": "Walking", "value": False}, {"name": "Idle", "value": True}]),
            comp("PathFollower", points=points, speed=p.get("speed", 1.4)),
        ], active=active, **self.pose(p))

    def walker(self, w, group):
        """A passenger walking straight to one point ("to", vanishing there), to the end point of the bus being
        driven ("ends", one per bus) or along waypoints ("route").

        The points are siblings of the walker: a target that moved with the walker would never be reached."""
        self.paths[w["id"]] = f"{group}/{w['id']}"
        fields = {"Speed": w.get("speed", 1.4), "BusDistance": w.get("reach", 0.2), "Passenger": f"{group}/{w['id']}/Body"}
        points = []
        if "to" in w:
            points.append(obj(f"{w['id']}Target", position=self.world(w["to"])))
            fields["MoveToPoint"] = f"{group}/{w['id']}Target"
        # Waypoints ("route") or one end point per bus ("ends"): both are the walker's end-point list.
        mode = walker_mode(w)
        listed = w.get("route", []) if mode == "route" else w.get("ends", [])
        suffix = "Point" if mode == "route" else "End"
        route = [f"{w['id']}{suffix}{n + 1}" for n in range(len(listed))]
        points += [obj(name, position=self.world(at)) for name, at in zip(route, listed)]
        if route:
            fields["MoveToPoint_End"] = [f"{group}/{name}" for name in route]
        return [obj(w["id"], [comp("Animator", parameters=[{"name": "Walk", "value": False}]),
                              comp("PassengerAI", **fields)], [obj("Body")], **self.pose(w)), *points]

    def obstacle(self, o):
        self.paths[o["id"]] = f"{self.base}/Obstacles/{o['id']}"
        return obj(o["id"], [comp("BoxCollider", size=o.get("size", [2, 2, 2]))], tag=o["tag"], **self.pose(o))

    def traffic(self, t):
        path = f"{self.base}/Traffic/{t['id']}"
        points = [self.world(at) for at in t["points"]]
        cars = []
        for car in t.get("cars", []):
            self.paths[car["id"]] = f"{path}/{car['id']}"
            start = t["points"][car.get("from", 0)]
            wheels = [obj(f"Wheel{n + 1}", [comp("RotateCheckpoint", rotateSpeed=6, rotateX=True)],
                          position=[x, 0.4, z]) for n, (x, z) in enumerate(((-0.9, 1.4), (0.9, 1.4), (-0.9, -1.4),
                                                                         (0.9, -1.4)))]
            wheel_paths = [f"{path}/{car['id']}/{w['name']}" for w in wheels]
            cars.append(obj(car["id"], [
                comp("Rigidbody", mass=1500, isKinematic=True),
                comp("BoxCollider", size=[1.9, 1.5, 4.4]),
                comp("PathFollower", points=points, speed=car.get("speed", 6), loop=t.get("loop", True),
                     followOnStart=True),
                comp("AI", Wheelss=wheel_paths),
            ], wheels, position=self.world(start)))
        return obj(t["id"], children=cars)

    def fuel(self, f):
        self.paths[f.get("id", "fuel")] = f"{self.base}/FuelPoint"
        return obj("FuelPoint", [comp("BoxCollider", isTrigger=True, size=f.get("size", [4, 2, 4]))],
                   tag="FuelPoint", **self.pose(f))

    def intro(self, root=None):
        """The actors of the level's intro cut-scene: one group and the cues that walk and stop it."""
        spec = self.data.get("intro")
        if not spec:
            return []
        root = root or f"CutScenes/CutSceneLevel{self.index}"
        people = [self.person(p, f"{root}/Actors") for p in spec.get("characters", [])]
        group = spec["group"]
        fields = {INTRO_GROUP_LISTS[group]: [self.paths[p["id"]] for p in spec.get("characters", [])]}
        cues = [cue(c["time"], f"{root}/Actors", group, c["op"]) for c in spec.get("cues", [])]
        return [obj("Actors", [comp(group, **fields)], people), obj("Cues", [comp("Timeline", entries=cues)])]

    def barrier(self, b):
        self.paths[b.get("id", "barrier")] = f"{self.base}/Barrior"
        return obj("Barrior", [comp("Animator", parameters=[{"name": "BarriorOpen", "value": False},
                                                          {"name": "barriorClose", "value": False}]),
                               comp("BoxCollider", isTrigger=True, size=b.get("size", [8, 3, 2])),
                               comp("LevelBarrier"), *scene_look.barrier_look()],
                   tag="Barrior", position=self.world(b["at"]), rotation=[0, b.get("heading", 0), 0])

    def intro_camera(self):
        # The intro looks at the waiting bus from ahead and to its right, a little above.
        start = self.data["start"]
        h = math.radians(start.get("heading", 0))
        fx, fz = math.sin(h), math.cos(h)
        x, _, z = self.world(start["at"])
        eye = [x + fx * 18 + fz * 10, 6, z + fz * 18 - fx * 10]
        yaw = math.degrees(math.atan2(x - eye[0], z - eye[2]))
        return {"position": [round(v, 3) for v in eye], "rotation": [12, round(yaw, 3), 0]}

    def root(self):
        d = self.data
        start = d["start"]
        children = [obj("StartingPoint", position=self.world(start["at"]), rotation=[0, start.get("heading", 0), 0])]
        chained = set(d.get("checkpoints", [])) | set(d.get("gifts", []))
        route = [self.marker(m, "Route") for m in d.get("markers", []) if m["id"] not in chained]
        children.append(obj("Route", children=route))
        if d.get("checkpoints"):
            children.append(self.chain("CheckpointChain", "CheckpointManager", "MyCheckPoint", "CheckPointVoice",
                                       "CheckPointVoice", d["checkpoints"], "Checkpoint"))
        if d.get("gifts"):
            children.append(self.chain("GiftChain", "GreenCheckPointsmanager", "GreenCheckPoints",
                                       "GreenCheckpointSounds", "GreenCheckpointSounds", d["gifts"], "Gift"))
        if d.get("obstacles"):
            children.append(obj("Obstacles", children=[self.obstacle(o) for o in d["obstacles"]]))
        if d.get("stations"):
            children.append(obj("Stations", children=[self.station(st) for st in d["stations"]]))
        if "fuel" in d:
            children.append(self.fuel(d["fuel"]))
        if d.get("traffic"):
            children.append(obj("Traffic", children=[self.traffic(t) for t in d["traffic"]]))
        if "barrier" in d:
            children.append(self.barrier(d["barrier"]))
        if self.index == LEVEL_COUNT - 1:
            # The last level's cut-scene plays from the moment its level is shown.
            root = f"{self.base}/CutSceneL10"
            children.append(obj("CutSceneL10", children=self.intro(root) or [obj("Actors")]))
        children.append(scene_look.level_scenery(self.index, d, self.world, obj))
        return obj(f"Level{self.index}", children=children, active=False)


def bus(index):
    """A player bus: driving, contacts, stations, doors, the people on board, lights and its shadow."""
    base = f"Buses/Bus{index}"
    return obj(f"Bus{index}", [
        comp("Rigidbody", mass=12000, linearDamping=0.1, angularDamping=2),
        comp("BoxCollider", size=[2.5, 3.2, 11]),
        comp("VehicleController", wheelbase=6, **BUS_FIGURES[index]),
        comp("BusCollision", PowerSlider="Canvas/Drive_cavs/PowerSlider", GiftText="Canvas/GiftText",
             ScoreText="Canvas/Drive_cavs/ScoreText", CheckPointParticles1="templates:CheckPointParticles1",
             CheckPointParticles2="templates:CheckPointParticles2"),
        comp("BoxCollision", Door=f"{base}/Door", FDoor=f"{base}/FDoor", drive_camera="DriveCamera",
             slider="Canvas/FuelGauge", FuelText="Canvas/FuelText", SitPassengers=f"{base}/SitPassengers",
             Driver=f"{base}/Driver", Lights=f"{base}/Lights", BusDoorSound=f"{base}/Door"),
        *scene_look.bus_look(index),
    ], [
        obj("Fire", active=False),
        obj("Door", [comp("Animator", parameters=[{"name": "OpenDoor", "value": False},
                                                  {"name": "CloseDoor", "value": False}]),
                     comp("AudioSource", clip="BusDoorSound")], position=[1.25, 0, 3.5]),
        obj("FDoor", [comp("Animator", parameters=[{"name": "FOpenDoor", "value": False},
                                                   {"name": "FCloseDoor", "value": False}])],
            position=[1.25, 0, -1.5]),
        obj("SitPassengers", children=[obj(f"Seated{n + 1}", position=[0, 1, 2 - 2 * n]) for n in range(3)],
            active=False),
        obj("Driver", position=[-0.6, 1, 4.5], active=False),
        obj("Lights", position=[0, 1, 5.6], active=False),
        obj("Shadow", [comp("Shadow", target=base, offset=0.05)]),
    ], active=False, tag="Player")


def templates():
    """Effects copied where a checkpoint or a gift was collected."""
    return [obj("CheckPointParticles1"), obj("CheckPointParticles2")]


def manager():
    cut_scene_names = [f"CutScenes/CutSceneLevel{lv}" for lv in CUT_SCENE_LEVELS]
    prop_names = [f"LevelProps/PropsLevel{lv}" for lv in CUT_SCENE_LEVELS]
    return obj(GM, [comp(
        "GameManager",
        Levels=[f"Levels/Level{i}" for i in range(LEVEL_COUNT)],
        StartingPoint=[f"Levels/Level{i}/StartingPoint" for i in range(LEVEL_COUNT)],
        Buses=[f"Buses/Bus{i}" for i in range(BUS_COUNT)],
        information=INFORMATION,
        instructiontext="Canvas/Instructon_Panel/InstructionText",
        DriveCamera="DriveCamera",
        cutscenecamera="CutSceneCamera",
        Cutscenetext="Canvas/Cutscenetext",
        CutSceneL10=f"Levels/Level{LEVEL_COUNT - 1}/CutSceneL10",
        Instructon_Panel="Canvas/Instructon_Panel",
        Drive_cavs="Canvas/Drive_cavs",
        GP_1="Sounds/GP_1",
        GP_2="Sounds/GP_2",
        m_timerLabel="Canvas/Drive_cavs/TimerLabel",
        m_startingMinutes=1,
        m_seconds=0,
        Bus_Fires=[f"Buses/Bus{i}/Fire" for i in range(BUS_COUNT)],
        Controllerbuttons="Canvas/Controllerbuttons",
        BusEngine="Sounds/BusEngine",
        CutSceneslevels=cut_scene_names,
        LevelProbs=prop_names,
        Environment="Environment",
        Skipbutton="Canvas/Skipbutton",
        StartEngineButton="Canvas/StartEngineButton",
        StartEngineSound="Sounds/StartEngineSound",
        ReverseSound="Sounds/ReverseSound",
    )])


def canvas():
    gp = lambda name, op, arg=None, **kw: button(name, GP, "GamePlay", op, arg, **kw)
    gm = lambda name, op, **kw: button(name, GM, "GameManager", op, **kw)
    # The engine falls silent once a level has ended.
    engine_off = comp("Timeline", entries=[cue(0, GM, "GameManager", "BusSound", True)])
    return obj("Canvas", [comp("Canvas", size={"x": 1920, "y": 1080})], [
        obj("Drive_cavs", [rect(0, 0, 1920, 1080)], [
            obj("TimerLabel", [rect(0, 480, 300, 80), comp("Text", text="05:00", fontSize=48, wrap=False)]),
            obj("ScoreText", [rect(-760, 480, 300, 80), comp("Text", text="0", fontSize=48, wrap=False)]),
            # Three hits on obstacles empty the bus's power.
            obj("PowerSlider", [rect(-760, 400, 300, 40), comp("Slider", minValue=0, maxValue=3, value=3,
                                                                   wholeNumbers=True, interactable=False)]),
            gp("PauseButton", "PauseFun", x=860, y=480),
            obj("LightsButton", [rect(860, -120, 160, 160), comp("PointerTrigger",
                onPointerDown=[call(GM, "GameManager", "PointerDown")],
                onPointerUp=[call(GM, "GameManager", "PointerUp")])]),
        ], active=False),
        obj("Controllerbuttons", [rect(0, -400, 1920, 280)], [
            *[pedal(name, control, x) for name, control, x in
              (("Left", "left", -800), ("Right", "right", -560), ("Brake", "brake", 560),
               ("Throttle", "throttle", 800))],
            obj("SteeringWheel", [rect(-680, 200, 300, 300), comp("DriveControl", control="wheel"),
                                  comp("Slider", minValue=-1, maxValue=1, value=0, onValueChanged=[
                                      call("Canvas/Controllerbuttons/SteeringWheel", "DriveControl", "Steer", 0.0)])]),
        ], active=False),
        obj("FuelGauge", [rect(0, 300, 600, 60), comp("Slider", minValue=0, maxValue=100, value=0,
                                                      interactable=False)], active=False),
        obj("FuelText", [rect(0, 200, 900, 120), comp("Text", text="Tank full!", fontSize=48)], active=False),
        obj("GiftText", [rect(0, 200, 900, 120), comp("Text", text="Gift collected: +30", fontSize=48)],
            active=False),
        # The engine is heard from the moment it starts.
        gm("StartEngineButton", "SetEngine", x=0, y=-200, active=False,
           calls=[call(GM, "GameManager", "BusSound", False)]),
        obj("Skipbutton", [rect(760, -460, 320, 96), comp("Button", onClick=[call(GM, "GameManager", "SkipFn")])], [
            button("SkipAdButton", GM, "GameManager", "SkipAD", y=-110),
        ], active=False),
        obj("Instructon_Panel", [rect(0, 0, 1200, 700)], [
            obj("InstructionText", [rect(0, 100, 1000, 400), comp("Text", fontSize=36)]),
            gm("CloseButton", "Ins_CLose", y=-250),
        ]),
        obj("Cutscenetext", [rect(0, -380, 1600, 120),
                             comp("Text", text="The mayor's guests are waiting. Drive safely!", fontSize=40)],
            active=False),
        obj("Complet_Pannel", [rect(0, 0, 1200, 800), comp("LevelAd", ButtonAd="Canvas/Complet_Pannel/BonusButton",
                                                           Buttonitself="Canvas/Complet_Pannel/RewardAdButton"),
                               engine_off], [
            obj("Title", [rect(0, 300, 800, 100), comp("Text", text="Level Complete", fontSize=64)]),
            button("NextButton", GP, "GamePlay", "Next", x=300, y=-250),
            gp("HomeButton", "GameplayFun", "Home", x=-300, y=-250),
            gp("RestartButton", "GameplayFun", "Restart", y=-250),
            button("RewardAdButton", "Canvas/Complet_Pannel", "LevelAd", "NewButtonAD", y=-100),
            button("BonusButton", None, None, None, y=-100, interactable=False),
        ], active=False),
        obj("FailPannel", [rect(0, 0, 1200, 800), engine_off], [
            obj("Title", [rect(0, 300, 800, 100), comp("Text", text="Level Failed", fontSize=64)]),
            gp("HomeButton", "GameplayFun", "Home", x=-200, y=-250),
            gp("RestartButton", "GameplayFun", "Restart", x=200, y=-250),
        ], active=False),
        obj("pausePannel", [rect(0, 0, 1200, 800)], [
            obj("Title", [rect(0, 300, 800, 100), comp("Text", text="Paused", fontSize=64)]),
            gp("ResumeButton", "GameplayFun", "Resume", y=120),
            gp("HomeButton", "GameplayFun", "Home", x=-300, y=-250),
            gp("RestartButton", "GameplayFun", "Restart", x=300, y=-250),
            gp("ControlsButton", "GameplayFun", "Controls", y=-60),
            gp("SoundOffButton", "SoundOff", x=-300, y=-400),
            gp("SoundOnButton", "SoundOn", x=300, y=-400),
        ], active=False),
        obj("SettingPanel", [rect(0, 0, 1200, 800)], [
            gp("SelectButton", "GameplayFun", "Select", y=-300),
            button("SteeringButton", CONTROLS, "Setting_controls", "SteeringFunction", x=-380, y=60),
            button("ButtonsButton", CONTROLS, "Setting_controls", "ButtonsFunction", y=60),
            button("TiltButton", CONTROLS, "Setting_controls", "TiltFunction", x=380, y=60),
            obj("Highlight", [rect(0, 60, 1160, 120), comp("Animator", enabled=False)]),
        ], active=False),
        # Applies the stored steering method from the level's first frame, not only once the panel opens.
        obj("ControlsChoice", [comp("Setting_controls", SteeringControler=f"{SETTINGS}/SteeringButton",
                                    ButtonsControler=f"{SETTINGS}/ButtonsButton",
                                    TiltControler=f"{SETTINGS}/TiltButton", SelectButton=f"{SETTINGS}/Highlight")]),
        obj("PickupPannel", [rect(0, 300, 900, 200)], [
            obj("Message", [rect(0, 0, 850, 160), comp("Text", text="Passengers are boarding", fontSize=40)]),
        ], active=False),
    ])


def scene(levels):
    return {"scene": "GamePlay", "objects": [
        manager(),
        obj(GP, [comp("GamePlay",
                      Complet_Pannel="Canvas/Complet_Pannel", pausePannel="Canvas/pausePannel",
                      FailPannel="Canvas/FailPannel", PickupPannel="Canvas/PickupPannel",
                      SettingPanel="Canvas/SettingPanel")]),
        obj("Sounds", [comp("SoundControls", **{line: f"Sounds/{line}" for line in VOICE_LINES})], [
            audio("GP_1", loop=True),
            audio("GP_2", loop=True),
            audio("BusEngine", loop=True),
            audio("StartEngineSound"),
            # The reverse beeper sounds whenever its object is shown.
            obj("ReverseSound", [comp("AudioSource", clip="ReverseSound", loop=True, playOnAwake=True)],
                active=False),
            *[audio(line, loop=line in ("PeopleCrowd", "PeopleWalk")) for line in VOICE_LINES],
        ]),
        obj("Levels", children=[lv.root() for lv in levels]),
        obj("Buses", children=[bus(i) for i in range(BUS_COUNT)]),
        obj("DriveCamera", [comp("Camera", fieldOfView=60), comp("ChaseCamera", distance=14, height=6)],
            position=[0, 6, -14], rotation=[15, 0, 0]),
        obj("CutSceneCamera", [comp("Camera", fieldOfView=50)], active=False, position=[9000, 12, -30],
            rotation=[20, 0, 0]),
        obj("Minimap", [comp("Minimap"), comp("Camera", fieldOfView=40)], position=[0, 120, 0],
            rotation=[90, 0, 0]),
        obj("CutScenes", children=[
            *[obj(f"CutSceneLevel{lv}", children=[*(levels[lv].intro() or [obj("Actors")]),
                                                   obj("Camera", [comp("Camera")], **levels[lv].intro_camera())],
                  active=False)
              for lv in CUT_SCENE_LEVELS],
        ]),
        obj("LevelProps", children=[obj(f"PropsLevel{lv}") for lv in CUT_SCENE_LEVELS]),
        obj("Environment", active=False),
        canvas(),
    ], "templates": templates()}


def render():
    levels = [Level(i, data) for i, data in enumerate(load_levels())]
    return scene_text(scene(levels))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="write nothing; exit 1 unless the committed scene is what the level files give")
    args = parser.parse_args()
    out = ROOT / "assets" / "scenes" / "GamePlay.json"
    return write_or_check(out, render(), "make-gameplay-scene.py", args.check)


if __name__ == "__main__":
    sys.exit(main())
