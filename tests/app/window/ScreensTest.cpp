// Screenshots of the window build under a virtual display, checked by region and colour statistics.

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STB_IMAGE_STATIC
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stb/stb_image.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Rgb {
    float r, g, b;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels; // RGB rows, top first
    /// Every share measured, one line each, kept beside the picture when a test fails.
    std::shared_ptr<std::string> stats = std::make_shared<std::string>();

    Rgb At(int x, int y) const {
        const auto* p = &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                 static_cast<std::size_t>(x)) *
                                3];
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
    }
    /// Share of the pixels in a region (fractions of the picture, y down) that pass `test`.
    double Share(double x0, double y0, double x1, double y1, const std::function<bool(Rgb)>& test) const {
        const int ax = static_cast<int>(x0 * width), bx = static_cast<int>(x1 * width);
        const int ay = static_cast<int>(y0 * height), by = static_cast<int>(y1 * height);
        long hits = 0, all = 0;
        for (int y = ay; y < by; ++y) {
            for (int x = ax; x < bx; ++x, ++all)
                hits += test(At(x, y)) ? 1 : 0;
        }
        const double share = all ? static_cast<double>(hits) / static_cast<double>(all) : 0;
        char line[128];
        std::snprintf(line, sizeof line, "share of [%.3f %.3f, %.3f %.3f): %.4f\n", x0, y0, x1, y1, share);
        *stats += line;
        return share;
    }
};

// The colours the window gives what it draws.
bool ButtonBlue(Rgb c) {
    return c.b > 0.7f && c.r < 0.35f && c.g > 0.3f && c.g < 0.7f;
}
bool PanelWhite(Rgb c) {
    return c.r > 0.88f && c.g > 0.88f && c.b > 0.9f;
}
bool DarkText(Rgb c) {
    return c.r < 0.25f && c.g < 0.25f && c.b < 0.3f;
}
bool BusYellow(Rgb c) {
    return c.r > 0.55f && c.g > 0.4f && c.b < 0.3f && c.r > c.b + 0.35f;
}
bool Road(Rgb c) {
    return c.r < 0.3f && c.g < 0.3f && c.b < 0.32f && std::abs(c.r - c.b) < 0.08f;
}
bool SplashBlue(Rgb c) {
    return c.b > 0.25f && c.b < 0.45f && c.r < 0.15f;
}
bool White(Rgb c) {
    return c.r > 0.92f && c.g > 0.92f && c.b > 0.92f;
}
bool ReadoutGreen(Rgb c) {
    return c.g > 0.7f && c.r < 0.4f && c.b < 0.45f;
}
bool ReadoutDark(Rgb c) {
    return c.r < 0.3f && c.g < 0.3f && c.b < 0.35f && c.b > c.r;
}
bool AdOrange(Rgb c) {
    return c.r > 0.85f && c.g > 0.4f && c.g < 0.7f && c.b < 0.3f;
}

bool BannerYellow(Rgb c) {
    return c.r > 0.9f && c.g > 0.82f && c.b > 0.4f && c.b < 0.7f;
}
bool GiftGreen(Rgb c) {
    return c.g > 0.75f && c.r < 0.5f && c.b < 0.6f;
}
bool ArmRed(Rgb c) {
    return c.r > 0.6f && c.g < 0.25f && c.b < 0.25f;
}
bool FireOrange(Rgb c) {
    return c.r > 0.9f && c.g > 0.35f && c.g < 0.85f && c.b < 0.35f;
}
bool PedalRed(Rgb c) {
    return c.r > 0.6f && c.g < 0.35f && c.b < 0.3f;
}

bool InspectorDark(Rgb c) {
    return c.r < 0.14f && c.g < 0.14f && c.b < 0.14f;
}
bool InspectorText(Rgb c) {
    return c.r > 0.75f && c.g > 0.75f && c.b > 0.75f;
}
bool InspectorField(Rgb c) {
    return c.r < 0.2f && c.b > 0.22f && c.b < 0.4f && c.b > c.r + 0.1f;
}
bool InspectorTitle(Rgb c) {
    return c.r < 0.22f && c.g > 0.22f && c.g < 0.36f && c.b > 0.4f && c.b < 0.56f;
}

// One folder per test process: parallel runs (several work trees on one machine) must not remove or
// overwrite each other's pictures and traces.
fs::path WorkDir() {
    const fs::path dir = fs::temp_directory_path() / ("busline-screens-" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir;
}

/// Where the pictures go: the work folder, or BUSLINE_SCREENS_OUT to keep them (the reference screens).
fs::path PictureDir() {
    if (const char* dir = std::getenv("BUSLINE_SCREENS_OUT")) {
        fs::create_directories(dir);
        return dir;
    }
    return WorkDir();
}

/// Each test's files; a failed test keeps them (picture, measured shares, the window's output) and says
/// where, a passed one removes them.
class Screens : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure()) {
            for (const auto& [name, picture] : m_pictures) {
                std::ofstream(WorkDir() / (name + ".stats.txt")) << *picture.stats;
            }
            std::string files;
            for (const fs::path& f : m_files)
                files += "  " + f.string() + "\n";
            for (const auto& [name, picture] : m_pictures)
                files += "  " + (WorkDir() / (name + ".stats.txt")).string() + "\n";
            ADD_FAILURE() << "kept for a look:\n" << files;
            return;
        }
        for (const fs::path& f : m_files) {
            if (f.parent_path() == WorkDir()) fs::remove(f);
        }
        std::error_code notEmpty;
        fs::remove(WorkDir(), notEmpty);
    }

    fs::path Keep(const fs::path& file) {
        fs::remove(file);
        m_files.push_back(file);
        return file;
    }

    /// Runs the window build for `frames` frames and reads the picture it writes.
    Picture Shoot(const std::string& name, const std::string& args, int frames,
                  const std::string& size = "1280x720") {
        const fs::path png = Keep(PictureDir() / (name + ".png"));
        const fs::path output = Keep(WorkDir() / (name + ".log"));
        const std::string scripts = std::string(BUSLINE_SOURCE_DIR) + "/tests/app/window/screens/";
        std::string command = "ASAN_OPTIONS=detect_leaks=0 \"" + std::string(BUSLINE_WINDOW_EXE) +
                              "\" --require-window --prefs :memory: --size " + size + " --frames " +
                              std::to_string(frames) + " --screenshot \"" + png.string() + "\" " + args;
        // Scripts are named relative to the scripts folder of these tests.
        for (std::size_t at = command.find("@"); at != std::string::npos; at = command.find("@"))
            command.replace(at, 1, scripts);
        const int status = std::system((command + " >\"" + output.string() + "\" 2>&1").c_str());
        Picture p;
        EXPECT_EQ(status, 0) << command;
        int channels = 0;
        unsigned char* data = stbi_load(png.string().c_str(), &p.width, &p.height, &channels, 3);
        EXPECT_NE(data, nullptr) << "no picture at " << png;
        if (data) {
            p.pixels.assign(data, data + static_cast<std::size_t>(p.width) *
                                             static_cast<std::size_t>(p.height) * 3);
            stbi_image_free(data);
        }
        m_pictures.emplace_back(name, p);
        return p;
    }

private:
    std::vector<fs::path> m_files;
    std::vector<std::pair<std::string, Picture>> m_pictures;
};

TEST_F(Screens, BootShowsTheTitleCard) {
    const Picture p = Shoot("boot", "", 30);
    ASSERT_EQ(p.width, 1280);
    ASSERT_EQ(p.height, 720);
    EXPECT_GT(p.Share(0, 0, 1, 1, SplashBlue), 0.6);
    EXPECT_GT(p.Share(0.25, 0.25, 0.75, 0.45, White), 0.08) << "the title";
    EXPECT_GT(p.Share(0.35, 0.65, 0.65, 0.85, BusYellow), 0.15) << "the bus";
}

TEST_F(Screens, MainMenuShowsItsButtons) {
    const Picture p = Shoot("menu", "--scene MainMenu --script @menu.json", 60);
    EXPECT_GT(p.Share(0, 0, 1, 1, ButtonBlue), 0.04);
    EXPECT_LT(p.Share(0, 0, 1, 1, SplashBlue), 0.2) << "the boot card is gone";
}

TEST_F(Screens, ProfileChainStartsWithThePrivacyPage) {
    const Picture p = Shoot("profile", "--scene MainMenu --fresh-install", 90);
    EXPECT_GT(p.Share(0.15, 0.32, 0.85, 0.49, PanelWhite), 0.6) << "the policy's text on its plate";
    EXPECT_GT(p.Share(0.2, 0.32, 0.8, 0.48, DarkText), 0.03) << "the policy's text";
    EXPECT_GT(p.Share(0.43, 0.76, 0.57, 0.83, ButtonBlue), 0.5) << "Agree";
}

TEST_F(Screens, GarageShowsABusOnTheStand) {
    const Picture p = Shoot("garage", "--scene MainMenu --script @garage.json", 120);
    EXPECT_GT(p.Share(0.3, 0.25, 0.75, 0.65, BusYellow), 0.05);
    EXPECT_GT(p.Share(0, 0, 1, 1, ButtonBlue), 0.03) << "select, back and the browse buttons";
}

TEST_F(Screens, LevelShowsTheBusOnTheRoadAndTheCountdown) {
    const Picture p = Shoot("level", "--scene GamePlay --script @level.json", 500);
    EXPECT_GT(p.Share(0.3, 0.8, 0.7, 1.0, Road), 0.4) << "the road under the bus";
    EXPECT_GT(p.Share(0.42, 0.4, 0.58, 0.78, BusYellow), 0.15) << "the bus ahead of the camera";
    EXPECT_GT(p.Share(0.42, 0.02, 0.58, 0.1, DarkText), 0.04) << "the countdown label";
    EXPECT_GT(p.Share(0, 0.75, 0.3, 1.0, ButtonBlue), 0.15) << "the steering buttons";
}

TEST_F(Screens, LevelHudKeepsClearOfTheBanners) {
    // From the boot scene, so the ad manager is there and the level's banners (top, bottom-left) show.
    const Picture p = Shoot("level-banners", "--script @level-banners.json", 880);
    EXPECT_GT(p.Share(0.35, 0.0, 0.65, 0.08, BannerYellow), 0.7) << "the top banner";
    EXPECT_GT(p.Share(0.0, 0.56, 0.3, 1.0, BannerYellow), 0.7) << "the bottom-left banner";
    EXPECT_GT(p.Share(0.42, 0.1, 0.58, 0.17, DarkText), 0.04) << "the countdown, below the top banner";
    EXPECT_GT(p.Share(0.02, 0.33, 0.14, 0.53, ButtonBlue), 0.5) << "the left arrow, above the corner banner";
    EXPECT_GT(p.Share(0.17, 0.36, 0.25, 0.51, ButtonBlue), 0.5) << "the right arrow, beside the left one";
    EXPECT_GT(p.Share(0.84, 0.0, 1.0, 0.1, ButtonBlue), 0.4) << "the pause button, whole inside the screen";
    EXPECT_GT(p.Share(0.74, 0.66, 0.84, 0.84, PedalRed), 0.3) << "the brake pedal";
}

TEST_F(Screens, PortraitHudKeepsClearOfTheBanners) {
    const Picture p = Shoot("portrait", "--script @level-banners.json", 880, "720x1280");
    ASSERT_EQ(p.width, 720);
    EXPECT_GT(p.Share(0.25, 0.0, 0.75, 0.04, BannerYellow), 0.7) << "the top banner";
    EXPECT_GT(p.Share(0.0, 0.76, 0.5, 1.0, BannerYellow), 0.7) << "the bottom-left banner";
    EXPECT_GT(p.Share(0.02, 0.65, 0.14, 0.7, ButtonBlue), 0.5) << "the left arrow, above the corner banner";
    EXPECT_GT(p.Share(0.21, 0.65, 0.33, 0.7, ButtonBlue), 0.5) << "the right arrow, beside the left one";
    EXPECT_GT(p.Share(0.45, 0.28, 0.55, 0.3, DarkText), 0.04) << "the countdown";
    // Laid out for the portrait screen, not shrunk into a band across it: the pause button is a quarter
    // of the screen wide.
    EXPECT_GT(p.Share(0.76, 0.28, 0.98, 0.3, ButtonBlue), 0.6) << "the pause button, at a phone's size";
}

TEST_F(Screens, PausePanelOverTheLevel) {
    const Picture p = Shoot("pause", "--scene GamePlay --script @pause.json", 540);
    EXPECT_GT(p.Share(0.35, 0.3, 0.65, 0.7, PanelWhite), 0.3) << "the panel";
    EXPECT_GT(p.Share(0.3, 0.15, 0.7, 0.85, ButtonBlue), 0.08) << "its buttons";
    EXPECT_GT(p.Share(0.35, 0.13, 0.65, 0.25, DarkText), 0.03) << "its title";
}

TEST_F(Screens, ControlsReplaceThePausePanel) {
    const Picture p = Shoot("controls", "--scene GamePlay --script @controls.json", 600);
    EXPECT_GT(p.Share(0.35, 0.3, 0.65, 0.7, PanelWhite), 0.3) << "one panel";
    EXPECT_GT(p.Share(0.22, 0.4, 0.78, 0.48, ButtonBlue), 0.4) << "the three schemes in a row";
    EXPECT_LT(p.Share(0.43, 0.33, 0.57, 0.38, ButtonBlue), 0.05) << "no Resume button from under it";
    EXPECT_LT(p.Share(0.62, 0.6, 0.75, 0.66, ButtonBlue), 0.05) << "no sound switch from under it";
}

TEST_F(Screens, CompletePanelWithItsText) {
    const Picture p = Shoot("complete", "--scene GamePlay --script @complete.json", 540);
    EXPECT_GT(p.Share(0.35, 0.3, 0.65, 0.7, PanelWhite), 0.2) << "the panel";
    EXPECT_GT(p.Share(0.3, 0.1, 0.7, 0.25, DarkText), 0.025) << "\"Level Complete\"";
    EXPECT_GT(p.Share(0.4, 0.32, 0.6, 0.5, DarkText), 0.05) << "points earned, total, time left, next level";
    EXPECT_GT(p.Share(0.2, 0.6, 0.8, 0.9, ButtonBlue), 0.05) << "next, home and restart";
}

TEST_F(Screens, MineBlastThenTheFailPanelNamesIt) {
    // Level 0's mine at four times the speed (frames are few): 0.27 s after the hit the blast and flames
    // stand over the bus, after 2 s the panel.
    const Picture blast = Shoot("mine-blast", "--scene GamePlay --script @mine.json", 140);
    EXPECT_GT(blast.Share(0.42, 0.32, 0.58, 0.6, FireOrange), 0.2) << "the fireball and the flames";
    EXPECT_LT(blast.Share(0.2, 0.2, 0.8, 0.8, PanelWhite), 0.02) << "no panel yet";
    const Picture failed = Shoot("fail", "--scene GamePlay --script @mine.json", 180);
    EXPECT_GT(failed.Share(0.35, 0.3, 0.65, 0.7, PanelWhite), 0.2) << "the panel";
    EXPECT_GT(failed.Share(0.35, 0.17, 0.65, 0.26, DarkText), 0.03) << "\"Level Failed\"";
    EXPECT_GT(failed.Share(0.25, 0.38, 0.75, 0.46, DarkText), 0.03) << "why: the mine";
    EXPECT_LT(failed.Share(0.3, 0.5, 0.7, 0.66, DarkText), 0.005) << "one line, nothing under it";
    EXPECT_GT(failed.Share(0.3, 0.68, 0.7, 0.78, ButtonBlue), 0.3) << "home and restart";
}

TEST_F(Screens, PickUpBurstAndTheBarrierArmLifted) {
    // 0.27 s after the bus takes level 0's first gift: a green ring with sparks over the bus's roof.
    const Picture gift = Shoot("gift-burst", "--scene GamePlay --script @gift.json", 522);
    EXPECT_GT(gift.Share(0.44, 0.4, 0.56, 0.45, GiftGreen), 0.2) << "the ring";
    // A second into the barrier's volume: its red and white arm stands up beside the road.
    const Picture barrier = Shoot("barrier", "--scene GamePlay --script @barrier.json", 590);
    EXPECT_GT(barrier.Share(0.39, 0.18, 0.43, 0.45, ArmRed), 0.1) << "the arm, raised";
    EXPECT_LT(barrier.Share(0.45, 0.4, 0.75, 0.6, ArmRed), 0.01) << "nothing across the road";
}

TEST_F(Screens, ParkingReadoutWhileAStationWaits) {
    // Braking on the pick-up marker: square to it already (angle green), still metres short (distance not).
    const Picture p = Shoot("parking", "--scene GamePlay --set Levels=0 --script @parking.json", 1368);
    EXPECT_GT(p.Share(0.37, 0.1, 0.63, 0.2, ReadoutDark), 0.3) << "the readout's box";
    EXPECT_GT(p.Share(0.37, 0.15, 0.63, 0.2, ReadoutGreen), 0.02) << "the angle line, within 5 degrees";
    EXPECT_LT(p.Share(0.37, 0.1, 0.63, 0.15, ReadoutGreen), 0.005) << "the distance line, not within 0.1";
}

TEST_F(Screens, FullScreenAdOverTheGame) {
    const Picture p = Shoot("ad", "--script @ad.json", 400);
    EXPECT_GT(p.Share(0.3, 0.2, 0.7, 0.8, AdOrange), 0.6) << "the ad card";
    EXPECT_GT(p.Share(0.74, 0.0, 0.82, 0.18, White), 0.1) << "its close button";
}

TEST_F(Screens, InspectorToggledOverTheMenu) {
    // F1 on frame 5 opens it: the scene tree top left, frame figures below it, the trace bottom right.
    const Picture shown =
        Shoot("inspector", "--scene MainMenu --script @menu.json --input-script @inspector-input.json", 60);
    EXPECT_GT(shown.Share(0.01, 0.012, 0.33, 0.035, InspectorTitle), 0.5) << "the scene window's title";
    EXPECT_GT(shown.Share(0.01, 0.06, 0.33, 0.6, InspectorDark), 0.7) << "the scene window";
    EXPECT_GT(shown.Share(0.01, 0.07, 0.2, 0.32, InspectorText), 0.02) << "the root objects listed";
    EXPECT_GT(shown.Share(0.02, 0.1, 0.25, 0.28, InspectorField), 0.2)
        << "the first object's fields, editable";
    EXPECT_GT(shown.Share(0.01, 0.65, 0.2, 0.78, InspectorText), 0.02) << "the frame figures";
    EXPECT_GT(shown.Share(0.46, 0.67, 0.99, 0.98, InspectorDark), 0.7) << "the trace window";
    EXPECT_GT(shown.Share(0.46, 0.67, 0.99, 0.76, InspectorText), 0.02) << "the menu's events in it";
    // Pressed again on frame 30: gone, the menu's sky is back where the tree was.
    const Picture hidden = Shoot(
        "inspector-hidden", "--scene MainMenu --script @menu.json --input-script @inspector-twice.json", 60);
    EXPECT_LT(hidden.Share(0.01, 0.06, 0.33, 0.6, InspectorDark), 0.05);
    EXPECT_LT(hidden.Share(0.01, 0.012, 0.33, 0.035, InspectorTitle), 0.05);
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(Screens, RecordedSessionReplaysHeadlessIdentically) {
    // A player played from a file at the window's own measured frame times: skip the intro, close the
    // instructions, start the engine, drive, steer, brake, pause with Esc, resume by pointer, hold the
    // lights.
    // A small window: every frame is drawn, and the replay does not care how big.
    const fs::path record = Keep(WorkDir() / "session.json"), windowTrace = Keep(WorkDir() / "window.jsonl"),
                   simTrace = Keep(WorkDir() / "replay.jsonl");
    const std::string input = std::string(BUSLINE_SOURCE_DIR) + "/tests/app/window/screens/drive-input.json";
    const std::string window =
        "ASAN_OPTIONS=detect_leaks=0 \"" + std::string(BUSLINE_WINDOW_EXE) +
        "\" --require-window --silent --size 640x360 --scene GamePlay --prefs :memory: --frames 640 "
        "--input-script \"" +
        input + "\" --record \"" + record.string() + "\" --trace \"" + windowTrace.string() + "\"";
    ASSERT_EQ(std::system(window.c_str()), 0) << window;
    const std::string replay = "\"" + std::string(BUSLINE_SIM_EXE) +
                               "\" --quiet --scene GamePlay --prefs :memory: "
                               "--script \"" +
                               record.string() + "\" --trace \"" + simTrace.string() + "\"";
    ASSERT_EQ(std::system(replay.c_str()), 0) << replay;

    const std::string recorded = ReadFile(record);
    for (const char* step :
         {"\"object\": \"Canvas/Skipbutton\"", "\"object\": \"Canvas/StartEngineButton\"",
          "\"do\": \"drive\", \"throttle\": 1", "\"do\": \"pointer_down\"",
          "\"object\": \"Canvas/Drive_cavs/PauseButton\"", "\"object\": \"Canvas/pausePannel/ResumeButton\""})
        EXPECT_NE(recorded.find(step), std::string::npos) << "the recording lacks " << step;
    const std::string a = ReadFile(windowTrace), b = ReadFile(simTrace);
    EXPECT_NE(a.find("\"kind\":\"vehicle\""), std::string::npos) << "the bus was driven";
    EXPECT_GT(a.size(), 5000u);
    EXPECT_TRUE(a == b) << "the window's trace and its headless replay differ (" << a.size() << " and "
                        << b.size() << " bytes)";
}

} // namespace
