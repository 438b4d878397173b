#pragma once

#include "engine/core/GameObject.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class World;

/// A scene file read into memory; validated when it is built.
struct SceneData {
    std::string name;
    std::string file;
    std::string text;
};

/// Reads a whole file in one call; false when it cannot be read.
bool ReadWholeFile(const std::string& file, std::string& out);
/// Reads a scene file. Fails with a message naming the file when it cannot be read.
bool ReadSceneFile(const std::string& file, SceneData& out, std::string& error);

/// Builds a scene's objects detached from the world, validating everything before any of it goes live.
class SceneBuilder {
public:
    SceneBuilder(World& world, const SceneData& data);
    ~SceneBuilder();

    /// Parses and creates every object; on failure nothing in the world has changed.
    bool Build(std::string& error);
    /// Moves the built objects into the world and wakes the active ones in file order.
    void Commit();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace engine
