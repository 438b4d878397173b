/*
 * Loads a one-object scene again and again with different texture names and checks the load error
 * that comes back. An empty error means the name was accepted. For a refused name the message has
 * to lead the scene's author to the scene file, the object's path and the field, and state the
 * rule that was broken.
 */
#include "engine/view/Render.h"

#include "engine/view/Camera.h"
#include "support/WorldFixture.h"

namespace {

class RenderTest : public testing_support::WorldFixture {
public:
    void SetUp() override {
        engine::RegisterCameraComponents(registry);
        MakeWorld();
    }
    std::string LoadTexture(const std::string& texture) {
        return LoadText(R"({"objects": [{"name": "Sign", "children": [{"name": "Face", "components": [
            {"type": "Render", "primitive": "plane", "texture": )" +
                            texture + "}]}]}]}",
                        "Textured");
    }
};

// A texture is a file of assets/textures named without its folder: nothing that reaches outside it or is
// cut short by a NUL.
TEST_F(RenderTest, TextureNamesArePlainNamesInsideTheTexturesFolder) {
    EXPECT_EQ(LoadTexture(R"("brick")"), "");
    EXPECT_EQ(LoadTexture(R"("")"), "") << "no texture";
    EXPECT_EQ(LoadTexture(R"("road.wet")"), "");
    for (const char* name : {R"("/etc/passwd")", R"("../../secret")", R"("sub/brick")", R"("..")", R"(".")",
                             R"("/dev/stdin\u0000")", R"("a\\b")"}) {
        SCOPED_TRACE(name);
        const std::string error = LoadTexture(name);
        EXPECT_NE(error.find("Textured.json"), std::string::npos) << error;
        EXPECT_NE(error.find("Sign/Face"), std::string::npos) << error;
        EXPECT_NE(error.find("texture \""), std::string::npos) << error;
        EXPECT_NE(error.find("must be a plain name of a file in assets/textures"), std::string::npos)
            << error;
    }
    // The name has to appear in the message in escaped form, since a raw NUL would be invisible or
    // end the text early.
    EXPECT_NE(LoadTexture(R"("/dev/stdin\u0000")").find(R"("/dev/stdin\u0000")"), std::string::npos)
        << "the NUL is shown";
}

} // namespace
