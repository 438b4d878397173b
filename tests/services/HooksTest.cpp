// The store, review and permission hooks: kept objects and the review holder's single instance.

#include "engine/audio/Audio.h"
#include "services/InAppReview.h"
#include "services/Register.h"
#include "support/WorldFixture.h"

namespace {

// Loads small scenes from text and checks which objects outlive a load, which duplicates remove
// themselves, and when the review sounds play. The component types are registered before the world
// is made, and audio is installed into that world afterwards.
class Hooks : public testing_support::WorldFixture {
public:
    void SetUp() override {
        RegisterServicesComponents(registry);
        engine::RegisterAudioComponents(registry);
        MakeWorld();
        engine::InstallAudio(*world);
    }
    // Looks at root objects only, and adds one for each name that matches. Children are not
    // counted.
    std::size_t Count(const std::string& name) {
        std::size_t n = 0;
        for (const auto& root : world->Roots())
            n += root->Name() == name;
        return n;
    }
};

TEST_F(Hooks, EachLoadOfAKeptObjectsSceneAddsOneMoreCopy) {
    const std::string scene = R"({"objects": [
        {"name": "Plugins", "components": [{"type": "PluginManager"}]},
        {"name": "Kept", "components": [{"type": "KeepAlive"}]},
        {"name": "Hooks", "components": [{"type": "InAppUpdate"}, {"type": "AttPermissionRequest"},
                                         {"type": "GameAnalyticsInitializer"}]}]})";
    // A kept object survives the next load and that load brings another, so the count equals the
    // number of loads. The Hooks object goes with its scene and is replaced, so it stays at one.
    for (std::size_t loads = 1; loads <= 3; ++loads) {
        ASSERT_EQ(LoadText(scene), "");
        StepFrames(1);
        EXPECT_EQ(Count("Plugins"), loads);
        EXPECT_EQ(Count("Kept"), loads);
        EXPECT_EQ(Count("Hooks"), 1u) << "the empty hooks belong to their scene";
    }
}

TEST_F(Hooks, ASecondReviewHolderRemovesItsWholeObject) {
    ASSERT_EQ(LoadText(R"({"objects": [
        {"name": "Review", "components": [{"type": "InAppReview", "ui": {"SelectedStars": 0}}]},
        {"name": "Review2", "components": [{"type": "InAppReview"}], "children": [{"name": "Child"}]}]})"),
              "");
    auto* first = world->Find("Review")->GetComponent<InAppReview>();
    EXPECT_EQ(InAppReview::Instance.get(), first);
    // The second holder is gone once a frame has been stepped. The instance already points at the
    // first one before that, so the duplicate never takes its place.
    StepFrames(1);
    EXPECT_EQ(world->Find("Review2"), nullptr);
    EXPECT_EQ(InAppReview::Instance.get(), first);

    first->ui.SetSelectedStars(4);
    EXPECT_EQ(first->ui.SelectedStars(), 4);
}

TEST_F(Hooks, TheReviewSoundsPlayOnlyWithASourceAndAClip) {
    ASSERT_EQ(LoadText(R"({"objects": [
        {"name": "Review", "components": [
            {"type": "InAppReview", "audioManager": {"audioSource": "Review", "clickClip": "clickClip"}},
            {"type": "AudioSource"}]}]})"),
              "");
    auto* review = world->Find("Review")->GetComponent<InAppReview>();
    auto* source = world->Find("Review")->GetComponent<engine::AudioSource>();
    // The scene text sets only clickClip, so sadClip is empty here and nothing may start.
    review->audioManager.PlaySound(review->audioManager.sadClip); // no clip set
    EXPECT_EQ(source->OneShotsPlaying(), 0);
    review->audioManager.PlaySound(review->audioManager.clickClip);
    EXPECT_EQ(source->OneShotsPlaying(), 1);

    // A manager built on its own has no source, so the call must do nothing even with a clip
    // named. The count stays at the one sound started above.
    InAppReview::AudioManager silent; // no source
    silent.PlaySound("clickClip");
    EXPECT_EQ(source->OneShotsPlaying(), 1);
}

} // namespace
