#pragma once

namespace engine {
class World;
}

/// What a front end with keys and a screen gets from the gameplay layer without seeing it: the player
/// actions "pause" (the resume button while the pause panel is up, else the HUD's pause button) and
/// "lights" (the HUD's lights trigger) and "horn" (there while the driving controls are up), a click sound on
/// every accepted button press, and the parking guide painted over a pending station marker.
void InstallPlayerHooks(engine::World& world);
