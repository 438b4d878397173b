#pragma once

#include "app/common/Options.h"

#include <string>

namespace sim {

/// What busline-sim's command line asked for, beyond the flags both programs share.
struct SimFlags {
    app::CommonFlags common;
    double seconds = 10;
    long long frames = -1;
    double fps = 60;
    bool quiet = false;
    std::string adsReport;
    /// play: one level index, or -1 for every level; the bus to drive.
    int level = -1;
    int bus = 0;
    /// play: drive like a careful new player.
    bool cautious = false;
    /// check: the layout of every scene state at every screen shape, instead of the content.
    bool layout = false;
};

/// Plays the game headless for the asked frames, printing the timeline.
int RunCommand(SimFlags& flags);
/// Checks every scene of the build list and every level file, or (`layout`) where their widgets lie.
int CheckCommand(bool layout);
/// The autopilot plays one level or all of them.
int PlayCommand(const SimFlags& flags);

} // namespace sim
