#include "engine/device/App.h"

#include "engine/device/WallClock.h"
#include "support/WorldFixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using engine::IsWebLink;

TEST(WebLink, OnlyWellFormedHttpAndHttpsLinksPass) {
    struct Case {
        const char* url;
        bool ok;
        const char* reasonPart; // for refusals
    };
    const Case cases[] = {
        {"https://play.google.com/store/apps/details?id=com.busline.city", true, ""},
        {"http://example.com", true, ""},
        {"HTTPS://Example.COM/Privacy-Policy.html#top", true, ""},
        {"HtTp://example.com:8080/a/b;c?x=1&y=(2)*'3'!~_.-+,$", true, ""},
        {"https://[2001:db8::1]:443/x", true, ""},
        {"https://example.com/caf%C3%A9", true, ""},
        {"https://example.com?q", true, ""},
        {"", false, "empty"},
        {"file:///etc/passwd", false, "not http or https"},
        {"javascript:alert(1)", false, "not http or https"},
        {"JavaScript://example.com/%0Aalert(1)", false, "not http or https"},
        {"data:text/html,<script>alert(1)</script>", false, "not http or https"},
        {"market://details?id=com.busline.city", false, "not http or https"},
        {"mailto:someone@example.com", false, "not http or https"},
        {"/privacy.html", false, "no scheme"},
        {"privacy.html", false, "no scheme"},
        {"//example.com/x", false, "no scheme"},
        {"://example.com", false, "no scheme"},
        {"1http://example.com", false, "no scheme"},
        {"http:example.com", false, "\"//\""},
        {"http:/example.com", false, "\"//\""},
        {"https://", false, "no host"},
        {"https:///path", false, "no host"},
        {"https://:80/", false, "no host"},
        {"https://exa mple.com", false, "blank"},
        {" https://example.com", false, "blank"},
        {"https://example.com/\n", false, "control"},
        {"https://example.com/\x7f", false, "control"},
        {"https://example.com/\xC3\xA9", false, "outside ASCII"},
        {"https://user:secret@example.com/", false, "user name"},
        {"https://example.com@evil.example/", false, "user name"},
        {"https://exa_mple.com/", false, "malformed"},
        {"https://-example.com/", false, "malformed"},
        {"https://example..com/", false, "malformed"},
        {"https://example.com./", false, "malformed"},
        {"https://[::1/", false, "closing bracket"},
        {"https://[example]/", false, "IPv6"},
        {"https://[::1]x/", false, "other than a port"},
        {"https://example.com:/", false, "port"},
        {"https://example.com:0/", false, "port"},
        {"https://example.com:65536/", false, "port"},
        {"https://example.com:+80/", false, "port"},
        {"https://example.com:80:80/", false, "port"},
        {"https://example.com/a\\b", false, "'\\'"},
        {"https://example.com/<x>", false, "'<'"},
        {"https://example.com/a|b", false, "'|'"},
        {"https://example.com/[x]", false, "'['"},
        {"https://example.com/%zz", false, "'%'"},
        {"https://example.com/%4", false, "'%'"},
        {"https://example.com/#a#b", false, "more than one '#'"},
        {"https://example.com/\"", false, "'\"'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string reason;
        EXPECT_EQ(IsWebLink(c.url, &reason), c.ok) << reason;
        if (!c.ok) {
            EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
        }
    }
    EXPECT_FALSE(IsWebLink("https://example.com/" + std::string(3000, 'a')));
    EXPECT_FALSE(IsWebLink(std::string_view("https://example.com/\0x", 21))) << "an embedded NUL";
}

/// Records what it was asked to open.
class FakeOpener final : public engine::LinkOpener {
public:
    std::vector<std::string>* opened;
    bool works = true;
    explicit FakeOpener(std::vector<std::string>* out) : opened(out) {}
    bool Open(const std::string& url) override {
        opened->push_back(url);
        return works;
    }
};

class AppTest : public testing_support::WorldFixture {
public:
    engine::AppService* app = nullptr;
    void SetUp() override {
        MakeWorld();
        app = &engine::InstallApp(*world, {.systemMemoryMB = 768, .mobilePlatform = true});
    }
};

TEST_F(AppTest, LinksAreTracedRefusalsLoggedAndOnlyGoodOnesReachTheOpener) {
    EXPECT_TRUE(app->OpenURL("https://example.com/privacy"));
    EXPECT_FALSE(app->OpenURL("file:///etc/passwd"));
    EXPECT_FALSE(app->OpenURL("https://example.com/\x1b[2J"));

    std::vector<std::string> opened;
    auto opener = std::make_unique<FakeOpener>(&opened);
    FakeOpener* raw = opener.get();
    app->SetLinkOpener(std::move(opener));
    EXPECT_TRUE(app->OpenURL("http://example.com/store"));
    EXPECT_FALSE(app->OpenURL("javascript:alert(1)"));
    raw->works = false;
    EXPECT_FALSE(app->OpenURL("https://example.com/down"));
    EXPECT_EQ(opened, (std::vector<std::string>{"http://example.com/store", "https://example.com/down"}));

    const auto urls = Events("url");
    ASSERT_EQ(urls.size(), 6u);
    EXPECT_EQ(urls[0]["url"], "https://example.com/privacy");
    EXPECT_EQ(urls[0]["ok"], true);
    EXPECT_EQ(urls[1]["ok"], false);
    // A refused link is shown escaped: nothing of it can reach a terminal as a control sequence.
    EXPECT_EQ(urls[2]["url"], "https://example.com/\\x1b[2J");
    EXPECT_EQ(urls[3]["ok"], true);
    EXPECT_EQ(urls[5]["ok"], false);
    const auto logs = Events("log");
    ASSERT_EQ(logs.size(), 4u);
    EXPECT_EQ(logs[0]["level"], "error");
    EXPECT_EQ(logs[0]["msg"],
              "OpenURL refused \"file:///etc/passwd\": the scheme \"file\" is not http or https");
}

TEST_F(AppTest, QuitDeviceSettingsAndWallClockAreTheApplications) {
    EXPECT_EQ(app->SystemMemoryMB(), 768);
    EXPECT_TRUE(app->IsMobilePlatform());
    app->SetDevice({.systemMemoryMB = 2048, .mobilePlatform = false});
    EXPECT_EQ(world->GetSystem<engine::AppService>()->SystemMemoryMB(), 2048);
    EXPECT_FALSE(app->IsMobilePlatform());
    app->SetDevice({.systemMemoryMB = -5, .mobilePlatform = false});
    EXPECT_EQ(app->SystemMemoryMB(), 0);

    using namespace std::chrono;
    engine::FakeWallClock fake{engine::LocalTime{hours{24 * 365 * 30}}};
    app->SetClock(&fake);
    fake.Advance(minutes{5});
    EXPECT_EQ(app->Clock().Now(), engine::LocalTime{hours{24 * 365 * 30} + minutes{5}});
    app->SetClock(nullptr);
    EXPECT_GT(app->Clock().Now().time_since_epoch(), hours{24 * 365 * 50}) << "back on the system clock";

    EXPECT_FALSE(world->QuitRequested());
    app->Quit();
    EXPECT_TRUE(world->QuitRequested());
    EXPECT_EQ(Events("quit").size(), 1u);
    EXPECT_GT(engine::DetectSystemMemoryMB(), 0);
}

TEST(SpawnLinkOpener, HandsTheLinkOverAsOneArgumentWithoutAShell) {
    const auto dir = std::filesystem::temp_directory_path() / ("busline-opener-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto program = dir / "fake-open";
    const auto out = dir / "args";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > '" << out.string() << "'\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    // Each of these would run a command if a shell read it; handed over as one argument they are text.
    const std::string url = "https://example.com/;touch$IFS'pwned'&$(id)?a=`id`";
    ASSERT_TRUE(IsWebLink(url.substr(0, url.find('`')))) << "the part before '`' is a valid link";
    engine::SpawnLinkOpener opener(program.string());
    ASSERT_TRUE(opener.Open(url));
    opener.Reap(true);
    std::ifstream in(out);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "1\n" + url);
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));

    engine::SpawnLinkOpener missing((dir / "no-such-program").string());
    EXPECT_FALSE(missing.Open("https://example.com/"));
    std::filesystem::remove_all(dir);
}

} // namespace
