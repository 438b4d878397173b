// A level file: read by the level reader and, when it reads as a level, checked as `busline-sim check`
// checks the committed ones.

#include "app/common/Check.h"
#include "app/common/LevelData.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader takes a file; one per process, rewritten for each input.
    static const std::string file = "/tmp/busline-level-fuzz-" + std::to_string(getpid()) + ".json";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    std::vector<std::string> problems;
    if (auto level = app::LoadLevel(file, 3, problems)) app::CheckLevel(*level, problems);
    return 0;
}
