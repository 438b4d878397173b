#!/usr/bin/env python3
"""Writes assets/scenes/MainMenu.json, the menu scene, from the compact description below.

Deterministic: the same script always writes the same bytes. Run it after changing the description and
commit both. The scene holds the menu object with its panels and links, the profile chain, the garage
(intro set, stand, four buses, cameras, orbit view), the level selection, the exit panel, one alert popup
and one toggle button.
"""

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import scene_look  # noqa: E402
from scene_parts import BUS_FIGURES, call, comp, obj, rect, scene_text, write_or_check  # noqa: E402


# Object names make the store keys ("CityBusIsUnlock"); the first bus is always owned.
VEHICLES = [
    ("CityBus", "City Bus", 0),
    ("SchoolBus", "School Bus", 500),
    ("ArticulatedBus", "Articulated Bus", 1500),
    ("DoubleDecker", "Double Decker", 3000),
]

AVATARS = ["AvatarDriverCap", "AvatarDriverGlasses", "AvatarDriverBeard", "AvatarDriverScarf"]
LOGOS = ["LogoWheel", "LogoStar", "LogoArrow", "LogoLeaf"]
FLAGS = ["FlagGreenCross", "FlagBlueStripes", "FlagRedSun", "FlagYellowBand", "FlagWhiteStar", "FlagTwoTone"]

# Outside links, in one place. Every one must be an http or https link: the scene refuses anything else.
LINKS = {
    "RateUs": "https://apps.busline-game.example/store/busline",
    "PrivacyPolicy": "https://busline-game.example/privacy",
    "DeveloperPage": "https://apps.busline-game.example/developer/busline-studio",
    "SisterGame": "https://apps.busline-game.example/store/busline-coach-trips",
    "SisterGame2": "https://apps.busline-game.example/store/busline-school-run",
}

PRIVACY_TEXT = (
    "Busline keeps your progress (unlocked levels, points and buses) on this device only. "
    "The game shows advertisements; with your consent the ad network may use a device identifier to choose "
    "them. Anonymous events such as \"level completed\" help us improve the routes. "
    "Tap Agree to accept the privacy policy, or read it in full with the link below."
)
DATA_TEXT = (
    "The driver name, company name, avatar, logo and country you choose next are shown on your driving "
    "licence card while the menu is open. They are never stored, never sent anywhere and are gone when you "
    "start a level. Tap Agree to go on."
)

MM = "MainMenu"
PROFILE = "PlayerProfile"
CANVAS = "Canvas"


def full_rect():
    return comp("Rect", anchorMin={"x": 0, "y": 0}, anchorMax={"x": 1, "y": 1}, size={"x": 0, "y": 0})


def text(name, value, x=0, y=0, w=800, h=100, size=40, active=True):
    return obj(name, [rect(x, y, w, h), comp("Text", text=value, fontSize=size)], active=active)


def button(name, target, component, op, arg=None, x=0, y=0, w=320, h=96, sprite=None, interactable=True,
           active=True, children=(), label=None, locked_sprite=None):
    fields = {"onClick": [call(target, component, op, arg)]} if target else {}
    if not interactable:
        fields["interactable"] = False
    if label:
        fields["label"] = label
    if locked_sprite:
        fields["disabledSprite"] = locked_sprite
    components = [rect(x, y, w, h)]
    if sprite:
        components.append(comp("Image", sprite=sprite))
    components.append(comp("Button", **fields))
    return obj(name, components, children, active=active)


def volume_slider(x, y):
    # Beside the sound switch: the player's volume, stored; the switch still only pauses.
    return obj("VolumeSlider", [rect(x, y, 280, 48), comp("Slider", minValue=0, maxValue=1, value=1),
                                comp("VolumeSlider")])


def menu_button(name, op, arg=None, **kw):
    return button(name, MM, "MainMenu", op, arg, **kw)


def profile_button(name, op, arg=None, **kw):
    return button(name, PROFILE, "PlayerProfileSystem", op, arg, **kw)


def panel(name, children, active=False, components=()):
    return obj(name, [full_rect(), *components], children, active=active)


def path(*parts):
    return "/".join(parts)


# ---- Panels of the menu ----

def main_menu_panel():
    return panel("MainMenuPannel", [
        text("Title", "Busline", y=380, size=96),
        menu_button("PlayButton", "MainMenuFun", "Play", y=120, w=480, h=140),
        menu_button("ExitButton", "MainMenuFun", "Exit", x=-760, y=420),
        menu_button("RateUsButton", "RateUsFun", x=20, y=-110),
        menu_button("PrivacyButton", "PP", x=360, y=-110),
        menu_button("MoreGamesButton", "MoreGames", x=20, y=-230),
        menu_button("SisterGameButton", "Sister_Game", x=360, y=-230),
        menu_button("GiftButton", "LoadAdsM", x=760, y=120, w=160, h=160, sprite="Gift"),
        menu_button("SoundButton", "SoundOff", x=760, y=420, w=120, h=120, sprite="SoundOn"),
        menu_button("SoundOffButton", "SoundOn", x=760, y=420, w=120, h=120, sprite="SoundOff", active=False),
        volume_slider(x=530, y=420),
        obj("AdToggle", [rect(760, -120, 160, 160), comp("Image", sprite="ToggleOn"),
                         comp("Button", onClick=[call(path(CANVAS, "MainMenuPannel", "AdToggle"),
                                                      "ButtonController", "ToggleButtonState", 1)]),
                         comp("ButtonController", button=path(CANVAS, "MainMenuPannel", "AdToggle"),
                              pressedSprite="ToggleOn", normalSprite="ToggleOff")]),
    ], active=True)


def vehicle_panel():
    # The bus stands in the middle; the lower-left corner and the bottom and top edges' centres are kept
    # for banners, so the buttons under the bus sit right of the corner and the arrows level with the bus.
    p = path(CANVAS, "VehicleSelectionPannel")
    return panel("VehicleSelectionPannel", [
        text("Coins", "0", x=700, y=460, w=300, size=48),
        text("Price", "0", y=-190, w=300, size=48),
        text("VehicleName", "", y=360, w=600, size=64),
        text("State", "", y=-190, w=300, size=48),
        obj("Figures", [rect(0, 255, 1200, 60), comp("Text", text="", fontSize=32),
                        comp("GarageFigures", menu=MM, label=path(p, "Figures"), name=path(p, "VehicleName"),
                             price=path(p, "Price"), state=path(p, "State"))]),
        menu_button("NextButton", "levelsInventroy", 1, x=760, y=60, w=160, h=160, sprite="ArrowRight"),
        menu_button("PrevButton", "levelsInventroy", -1, x=-760, y=60, w=160, h=160, sprite="ArrowLeft"),
        obj("Buy", [rect(170, -310, 660, 120)], [
            menu_button("BuyButton", "BuyFun", x=-170, w=300),
            menu_button("WatchAdButton", "BuyVehicleAd", x=170, w=300),
        ]),
        menu_button("SelectButton", "SelectFun", y=-310, w=300, active=False),
        menu_button("BackButton", "MainMenuFun", "V_Back", x=-760, y=440),
        menu_button("QuickPlayButton", "MainMenuFun", "Select", x=760, y=-310),
        menu_button("OrbitButton", "Orbit", x=760, y=340),
        text("NotEnoughCoinText", "Not enough points", x=420, y=-190, w=600, size=44, active=False),
    ])


def mode_panel():
    return panel("ModeSelectionPane", [
        text("Title", "Choose a mode", y=380, size=64),
        menu_button("CareerButton", "ModeFunction", x=-300, y=120, w=480, h=300, label="Career"),
        menu_button("Mode2Button", "Mode2", x=300, y=120, w=480, h=300, label="Another Game"),
        menu_button("BackButton", "MainMenuFun", "ModeBack", x=-760, y=440),
    ])


def level_button():
    """One level's button; the game lays one out per level file (x, y, its level, label, only the first open)."""
    return menu_button("Level0", "LevelSelect", 0, x=-500, y=215, w=200, h=150, label="Level 1", locked_sprite="Lock")


def level_panel():
    # The level buttons come from the level list when the scene loads.
    return panel("LevelSelectionPannel", [
        text("Title", "Choose a route", y=380, size=64),
        obj("Levels", [rect(0, 0, 1600, 600)]),
        menu_button("BackButton", "MainMenuFun", "Ls_Back", x=-760, y=440),
    ], components=[comp("Animator", enabled=False, state="Open")])


def exit_panel():
    return panel("ExitPannel", [
        text("Question", "Leave the depot for today?", y=120, size=56),
        menu_button("YesButton", "MainMenuFun", "Yes", x=-190, y=10),
        menu_button("NoButton", "MainMenuFun", "No", x=190, y=10),
    ])


def orbit_panel():
    cam = "CAmeraOrbit"
    return panel("OrbitViewPanel", [
        # Dragging anywhere on the view turns the camera by hand; letting go resumes the slow turn.
        obj("DragArea", [full_rect(), comp("PointerTrigger",
                                           onPointerDown=[call(cam, "RotateAround", "BeginDrag")],
                                           onPointerUp=[call(cam, "RotateAround", "EndDrag")])]),
        menu_button("BackButton", "MainMenuFun", "OrbitBack", x=-760, y=440),
    ])


# ---- Profile chain ----

def skip_button():
    return profile_button("SkipButton", "SkipAll", x=760, y=-320)


def choice_panel(name, items, op, save_op, title):
    row = [profile_button(f"Item{i}", op, i, x=-150 * (len(items) - 1) + 300 * i, w=220, h=220, sprite=sprite)
           for i, sprite in enumerate(items)]
    return panel(name, [
        text("Title", title, y=380, size=56),
        obj("Items", [rect(0, 80, 1800, 300)], row),
        obj("Marker", [rect(0, -120, 240, 24), comp("Image", sprite="SelectionMarker")], active=False),
        profile_button("SaveButton", save_op, y=-320, w=300, interactable=False),
        skip_button(),
    ])


def entry_panel(name, field, save_op, title, limit, placeholder):
    return panel(name, [
        text("Title", title, y=300, size=56),
        obj(field, [rect(0, 60, 900, 120), comp("InputField", characterLimit=limit, placeholder=placeholder)]),
        profile_button("SaveButton", save_op, y=-200, w=300, interactable=False),
        skip_button(),
    ])


def profile_panels():
    return [
        panel("PrivacyPanel", [
            text("Title", "Privacy policy", y=385, size=64),
            obj("Body", [rect(0, 150, 1400, 360), comp("Text", text=PRIVACY_TEXT, fontSize=34)]),
            profile_button("AgreeButton", "AgreeToPrivacyPolicy", y=-320, w=300),
            menu_button("ReadPolicyButton", "PP", y=-180, w=300),
            skip_button(),
        ], active=True),
        panel("YourDataPanel", [
            text("Title", "Your data", y=385, size=64),
            obj("Body", [rect(0, 150, 1400, 360), comp("Text", text=DATA_TEXT, fontSize=34)]),
            profile_button("AgreeButton", "AgreeToDataPolicy", y=-320, w=300),
            skip_button(),
        ]),
        entry_panel("EnterYourNamePanel", "NameInputField", "SavePlayerName", "Your driver name", 16,
                    "Tap to type your name"),
        choice_panel("SelectAvatarSelectionPanel", AVATARS, "SelectPlayerAvatar", "SaveSelectedAvatar",
                     "Choose your driver"),
        entry_panel("EnterCompanyNamePanel", "CompanyNameInputField", "SavePlayerCompanyName",
                    "Your bus company", 20, "Tap to type a company name"),
        choice_panel("SelectCompanyLogoPanel", LOGOS, "SelectPlayerCompanyLogo", "SaveSelectedLogo",
                     "Choose a company logo"),
        choice_panel("SelectCountrySelectionPanel", FLAGS, "SelectPlayerCountry", "SaveSelectedCountry",
                     "Choose your country"),
        panel("DrivingLicencePanel", [
            text("Title", "Bus driving licence", y=380, size=64),
            obj("Photo", [rect(-500, 60, 320, 400), comp("Image", sprite="AvatarEmpty")]),
            text("Name", "", x=100, y=160, w=700, size=48),
            text("Company", "", x=100, y=40, w=700, size=40),
            obj("Logo", [rect(300, -120, 200, 200), comp("Image", sprite="LogoEmpty")]),
            obj("Flag", [rect(-100, -120, 240, 160), comp("Image", sprite="FlagEmpty")]),
            profile_button("ContinueButton", "MainMenuShow", x=200, y=-300),
        ]),
        panel("AdvertiseLoad", [ad_loading_label()]),
    ]


def ad_loading_label():
    # Shown while the bottom banner (slot 2) loads: the layout puts it in that banner's place.
    label = text("Message", "Advertisement", y=10, w=700, h=80, size=56)
    label["components"].append(comp("BannerSlotLabel", slot=2))
    return label


def alert_popup():
    p = path(CANVAS, "AlertPopup", "Panel")
    return obj("AlertPopup", [comp("AlertMessage",
                                   alertPanel=p,
                                   titleBoxRect=path(p, "TitleBox"),
                                   titleText=path(p, "TitleBox", "Title"),
                                   dialogueBoxRect=path(p, "DialogueBox"),
                                   messageText=path(p, "DialogueBox", "Message"),
                                   paddingPercentageHorizontal=20,
                                   yesButton=path(p, "YesButton"),
                                   noButton=path(p, "NoButton"),
                                   okayButton=path(p, "OkButton"),
                                   canvasRect=CANVAS)], [
        panel("Panel", [
            obj("TitleBox", [rect(0, 260, 1000, 100)], [
                obj("Title", [full_rect(), comp("Text", fontSize=48, wrap=False)]),
            ]),
            obj("DialogueBox", [rect(0, 40, 1000, 200)], [
                obj("Message", [full_rect(), comp("Text", fontSize=36)]),
            ]),
            # Right of the column the bottom-left medium rectangle takes at every screen shape.
            button("YesButton", None, None, None, x=100, y=-260),
            button("NoButton", None, None, None, x=440, y=-260),
            button("OkButton", None, None, None, x=270, y=-260),
        ]),
    ])


def canvas():
    return obj(CANVAS, [comp("Canvas", size={"x": 1920, "y": 1080}), comp("Rect")], [
        main_menu_panel(),
        vehicle_panel(),
        mode_panel(),
        level_panel(),
        exit_panel(),
        panel("Setting_Panel", [text("Title", "Settings", y=385, size=64)]),
        orbit_panel(),
        button("SkipButton", MM, "MainMenu", "SkipFn", x=760, y=-320, active=False),
        *profile_panels(),
        panel("LoadingPannel", [text("Message", "Loading the route...", y=10, w=700, size=64)]),
        panel("LoadingAds", [ad_loading_label()]),
        alert_popup(),
    ])


# ---- Garage ----

def vehicle(name, label, price):
    index = [v[0] for v in VEHICLES].index(name)
    return obj(name, [
        comp("VehicleProperty", Price=price, Name=label, properties=path("Vehicles", name, "Properties")),
        comp("VehicleFigures", **BUS_FIGURES[index]),
        comp("Animator", parameters=[{"name": "Open", "value": False}, {"name": "Close", "value": False}]),
        *scene_look.bus_look(index),
    ], [obj("Properties")], active=False)


def menu_object():
    c = CANVAS
    vs = path(c, "VehicleSelectionPannel")
    return obj(MM, [
        comp("MainMenu",
             coincollect=path(vs, "Coins"),
             MainMenuPannel=path(c, "MainMenuPannel"),
             VehicleSelectionPannel=vs,
             LevelSelectionPannel=path(c, "LevelSelectionPannel"),
             ExitPannel=path(c, "ExitPannel"),
             LoadingPannel=path(c, "LoadingPannel"),
             Setting_Panel=path(c, "Setting_Panel"),
             ModeSelectionPane=path(c, "ModeSelectionPane"),
             LoadingAds=path(c, "LoadingAds"),
             OrbitViewPanel=path(c, "OrbitViewPanel"),
             CAmeraOrbit="CAmeraOrbit",
             CameraGArage2="CameraGArage2",
             NextButton=path(vs, "NextButton"),
             PrevButton=path(vs, "PrevButton"),
             Garage="Garage",
             Garage2="Garage2",
             SkipButton=path(c, "SkipButton"),
             Vehicle=[path("Vehicles", v[0]) for v in VEHICLES],
             vehicletext=path(vs, "Price"),
             Select_btn=path(vs, "SelectButton"),
             Buy_btn=path(vs, "Buy"),
             NotEnoughCoinText=path(vs, "NotEnoughCoinText"),
             Sound_btn=path(c, "MainMenuPannel", "SoundButton"),
             SoundOff_btn=path(c, "MainMenuPannel", "SoundOffButton"),
             Environment="Environment"),
        comp("MenuLinks", **LINKS),
    ])


def profile_object():
    c = CANVAS

    def items(panel_name, count):
        return [path(c, panel_name, "Items", f"Item{i}") for i in range(count)]

    lic = path(c, "DrivingLicencePanel")
    return obj(PROFILE, [comp(
        "PlayerProfileSystem",
        EnterYourNamePanel=path(c, "EnterYourNamePanel"),
        EnterCompanyNamePanel=path(c, "EnterCompanyNamePanel"),
        SelectCompanyLogoPanel=path(c, "SelectCompanyLogoPanel"),
        SelectAvatarSelectionPanel=path(c, "SelectAvatarSelectionPanel"),
        SelectCountrySelectionPanel=path(c, "SelectCountrySelectionPanel"),
        PrivacyPanel=path(c, "PrivacyPanel"),
        YourDataPanel=path(c, "YourDataPanel"),
        MainMenuPanel=path(c, "MainMenuPannel"),
        AdvertiseLoad=path(c, "AdvertiseLoad"),
        ExitPanel=path(c, "ExitPannel"),
        DrivingLicencePanel=lic,
        NameInputField=path(c, "EnterYourNamePanel", "NameInputField"),
        CompanyNameInputField=path(c, "EnterCompanyNamePanel", "CompanyNameInputField"),
        CompanyLogoButtons=items("SelectCompanyLogoPanel", len(LOGOS)),
        AvatarButtons=items("SelectAvatarSelectionPanel", len(AVATARS)),
        CountryFlagButtons=items("SelectCountrySelectionPanel", len(FLAGS)),
        selectedLogoImage=path(c, "SelectCompanyLogoPanel", "Marker"),
        selectedAvatarImage=path(c, "SelectAvatarSelectionPanel", "Marker"),
        selectedCountryImage=path(c, "SelectCountrySelectionPanel", "Marker"),
        savePlayerNameButton=path(c, "EnterYourNamePanel", "SaveButton"),
        savePlayerCompanyNameButton=path(c, "EnterCompanyNamePanel", "SaveButton"),
        saveLogoButton=path(c, "SelectCompanyLogoPanel", "SaveButton"),
        saveAvatarButton=path(c, "SelectAvatarSelectionPanel", "SaveButton"),
        saveCountryButton=path(c, "SelectCountrySelectionPanel", "SaveButton"),
        characterNameText=path(lic, "Name"),
        characterAgeText=path(lic, "Company"),
        characterCountryImage=path(lic, "Flag"),
        Country_Logo_Image=path(lic, "Logo"),
        Character_Img=path(lic, "Photo"),
    )])


def scene():
    return {"scene": "MainMenu", "content": ["level-buttons"], "objects": [
        menu_object(),
        profile_object(),
        obj("MenuMusic", [comp("MusicLoop", clip="MenuMusic", volume=1)]),
        obj("Vehicles", children=[vehicle(*v) for v in VEHICLES], position=[0, 0.5, 0]),
        obj("OrbitTarget", position=[0, 1.5, 0]),
        # The intro drives past the depot before the stand is shown.
        obj("Garage", children=[obj("IntroCamera", [comp("Camera", fieldOfView=50)], position=[-30, 6, -20],
                                    rotation=[10, 40, 0]),
                                obj("DepotGate"), obj("Road")], active=False),
        obj("Garage2", children=[obj("Stand", scene_look.stand_look(), position=[0, 0, 0]), obj("Lights")],
            active=False),
        obj("Environment", children=[obj("Depot", scene_look.depot_look()), obj("Trees")], active=False),
        obj("CameraGArage2", [comp("Camera", fieldOfView=45)], position=[-8, 4, -14], rotation=[10, 30, 0]),
        obj("CAmeraOrbit", [comp("Camera", fieldOfView=45),
                            comp("RotateAround", target="OrbitTarget", distance=9, rotationSpeed=2)],
            active=False, position=[0, 3, -9], rotation=[15, 0, 0]),
        canvas(),
    ]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="write nothing; exit 1 unless the committed scene is what this description gives")
    args = parser.parse_args()
    assets = pathlib.Path(__file__).resolve().parent.parent / "assets"
    button = write_or_check(assets / "prefabs" / "level-button.json", scene_text(level_button()), "make-menu-scene.py",
                            args.check)
    return write_or_check(assets / "scenes" / "MainMenu.json", scene_text(scene()), "make-menu-scene.py",
                          args.check) or button


if __name__ == "__main__":
    sys.exit(main())
