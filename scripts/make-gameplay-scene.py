#!/usr/bin/env python3
"""Writes assets/scenes/GamePlay.json, the gameplay scene frame, from the compact description below.

Deterministic: the same script always writes the same bytes. Run it after changing the description and
commit both. The routes of the ten levels are not here yet; each level root holds its starting point and
an empty "Route" object ready for them.
"""

import json
import pathlib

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


def obj(name, components=(), children=(), active=True, tag=None, position=None, rotation=None):
    o = {"name": name}
    if tag:
        o["tag"] = tag
    if not active:
        o["active"] = False
    if position is not None:
        o["position"] = position
    if rotation is not None:
        o["rotation"] = rotation
    if components:
        o["components"] = list(components)
    if children:
        o["children"] = list(children)
    return o


def comp(kind, **fields):
    return {"type": kind, **fields}


def call(target, component, op, arg=None):
    c = {"target": target, "component": component, "op": op}
    if arg is not None:
        c["arg"] = arg
    return c


def rect(x, y, w, h):
    return comp("Rect", position={"x": x, "y": y}, size={"x": w, "y": h})


def button(name, target, component, op, arg=None, x=0, y=0, active=True, interactable=True, extra=()):
    fields = {"onClick": [call(target, component, op, arg)]} if target else {}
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
    components = [comp("BoxCollider", isTrigger=True, size=list(size))]
    if spin:
        components.append(comp("RotateCheckpoint", rotateSpeed=2, rotateY=True))
    return obj(name, components, tag=tag, position=position)


GM = "GameManager"
GP = "GamePlay"


def level(index):
    # Levels run north along z, one kilometre apart in x so their routes never meet.
    x = index * 1000
    children = [obj("StartingPoint", position=[x, 0, 0], rotation=[0, 0, 0]), obj("Route")]
    if index == 0:
        checkpoints = [trigger(f"Checkpoint{i + 1}", "dollar", [x, 0, 40 + 40 * i], spin=True) for i in range(3)]
        gifts = [trigger(f"Gift{i + 1}", "Gift", [x + 6, 0, 60 + 40 * i], spin=True) for i in range(3)]
        base = f"Levels/Level{index}"
        children += [
            obj("CheckpointChain", [
                comp("AudioSource", clip="CheckPointVoice"),
                comp("CheckpointManager", MyCheckPoint=[f"{base}/CheckpointChain/{c['name']}" for c in checkpoints],
                     CheckPointVoice=f"{base}/CheckpointChain"),
            ], checkpoints),
            obj("GiftChain", [
                comp("AudioSource", clip="GreenCheckpointSounds"),
                comp("GreenCheckPointsmanager", GreenCheckPoints=[f"{base}/GiftChain/{g['name']}" for g in gifts],
                     GreenCheckpointSounds=f"{base}/GiftChain"),
            ], gifts),
        ]
    return obj(f"Level{index}", children=children, active=False)


def bus(index):
    return obj(f"Bus{index}", [
        comp("Rigidbody", mass=12000, linearDamping=0.1, angularDamping=2),
        comp("BoxCollider", size=[2.5, 3.2, 11]),
        comp("VehicleController", topSpeed=60, wheelbase=6),
    ], [obj("Fire", active=False)], active=False, tag="Player")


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
        CutSceneL10="CutScenes/CutSceneL10",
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
        Barrior="Environment/Barrior",
        Environment="Environment",
        Skipbutton="Canvas/Skipbutton",
        StartEngineButton="Canvas/StartEngineButton",
        StartEngineSound="Sounds/StartEngineSound",
        ReverseSound="Sounds/ReverseSound",
    )])


def canvas():
    gp = lambda name, op, arg=None, **kw: button(name, GP, "GamePlay", op, arg, **kw)
    gm = lambda name, op, **kw: button(name, GM, "GameManager", op, **kw)
    return obj("Canvas", [comp("Canvas", size={"x": 1920, "y": 1080})], [
        obj("Drive_cavs", [rect(0, 0, 1920, 1080)], [
            obj("TimerLabel", [rect(0, 480, 300, 80), comp("Text", text="05:00", fontSize=48, wrap=False)]),
            gp("PauseButton", "PauseFun", x=860, y=480),
            obj("LightsButton", [rect(860, -300, 160, 160), comp("PointerTrigger",
                onPointerDown=[call(GM, "GameManager", "PointerDown")],
                onPointerUp=[call(GM, "GameManager", "PointerUp")])]),
        ], active=False),
        obj("Controllerbuttons", [rect(0, -400, 1920, 280)], [
            obj(name, [rect(x, 0, 200, 200), comp("Button")])
            for name, x in (("Left", -800), ("Right", -560), ("Brake", 560), ("Throttle", 800))
        ], active=False),
        gm("StartEngineButton", "SetEngine", x=0, y=-200, active=False),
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
                                                           Buttonitself="Canvas/Complet_Pannel/RewardAdButton")], [
            obj("Title", [rect(0, 300, 800, 100), comp("Text", text="Level Complete", fontSize=64)]),
            button("NextButton", GP, "GamePlay", "Next", x=300, y=-250),
            gp("HomeButton", "GameplayFun", "Home", x=-300, y=-250),
            gp("RestartButton", "GameplayFun", "Restart", y=-250),
            button("RewardAdButton", "Canvas/Complet_Pannel", "LevelAd", "NewButtonAD", y=-100),
            button("BonusButton", None, None, None, y=-100, interactable=False),
        ], active=False),
        obj("FailPannel", [rect(0, 0, 1200, 800)], [
            obj("Title", [rect(0, 300, 800, 100), comp("Text", text="Level Failed", fontSize=64)]),
            gp("HomeButton", "GameplayFun", "Home", x=-200, y=-250),
            gp("RestartButton", "GameplayFun", "Restart", x=200, y=-250),
        ], active=False),
        obj("pausePannel", [rect(0, 0, 1200, 800), comp("SoundController")], [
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
        ], active=False),
        obj("PickupPannel", [rect(0, 300, 900, 200)], [
            obj("Message", [rect(0, 0, 850, 160), comp("Text", text="Passengers are boarding", fontSize=40)]),
        ], active=False),
    ])


def scene():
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
        obj("Levels", children=[level(i) for i in range(LEVEL_COUNT)]),
        obj("Buses", children=[bus(i) for i in range(BUS_COUNT)]),
        obj("DriveCamera", [comp("Camera", fieldOfView=60)], position=[0, 6, -14], rotation=[15, 0, 0]),
        obj("CutSceneCamera", [comp("Camera", fieldOfView=50)], active=False, position=[9000, 12, -30],
            rotation=[20, 0, 0]),
        obj("Minimap", [comp("Minimap"), comp("Camera", fieldOfView=40)], position=[0, 120, 0],
            rotation=[90, 0, 0]),
        obj("CutScenes", children=[
            *[obj(f"CutSceneLevel{lv}", children=[obj("Actors"), obj("Camera", [comp("Camera")])], active=False)
              for lv in CUT_SCENE_LEVELS],
            obj("CutSceneL10", children=[obj("Actors")]),
        ]),
        obj("LevelProps", children=[obj(f"PropsLevel{lv}") for lv in CUT_SCENE_LEVELS]),
        obj("Environment", children=[
            obj("Barrior", [comp("Animator", parameters=[{"name": "BarriorOpen", "value": False},
                                                         {"name": "barriorClose", "value": False}]),
                            comp("BoxCollider", isTrigger=True, size=[8, 3, 2])],
                tag="Barrior", position=[0, 0, 200]),
        ], active=False),
        canvas(),
    ]}


def main():
    out = pathlib.Path(__file__).resolve().parent.parent / "assets" / "scenes" / "GamePlay.json"
    out.write_text(json.dumps(scene(), indent=1) + "\n")


if __name__ == "__main__":
    main()
