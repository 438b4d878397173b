// A saved progress file as found on disk: opened, read, written and saved, then reopened. Whatever the
// bytes, the open either reads the file or moves it aside; a save never writes into a file it could not read.

#include "engine/base/Log.h"
#include "engine/store/Store.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path dir =
        fs::temp_directory_path() / ("busline-store-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "prefs.sqlite";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    engine::Log log;
    log.SetEcho(false);
    {
        auto store = engine::Store::OpenFile(file, log);
        (void)store->GetInt("Levels");
        (void)store->GetString("Name");
        store->SetInt("Levels", store->GetInt("Levels") + 1);
        store->SetString("Name", "fuzz");
        store->Save();
    }
    // What the first open left behind (read as it was, or a fresh file) opens cleanly the second time.
    auto again = engine::Store::OpenFile(file, log);
    if (again->IsPersistent() && again->GetString("Name") != "fuzz") __builtin_trap();
    return 0;
}
