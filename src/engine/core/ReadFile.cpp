/*
 * Reads a file into `out` in 64 KB pieces; a failure returns false with `out` empty and a message
 * in `error`, which success leaves untouched.
 */
#include "engine/core/ReadFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace engine {

bool ReadWholeFile(const std::string& file, std::string& out, std::string& error, std::size_t limit) {
    out.clear();
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
    if (!in) {
        error = file + ": cannot open (" + std::strerror(errno) + ")";
        return false;
    }
    // A folder opens for reading on Linux and then fails with EISDIR: say so plainly.
    struct stat info {};
    if (fstat(fileno(in.get()), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = file + ": is a folder, not a file";
        return false;
    }
    char buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, in.get());
        // `out` never grows past `limit`, so the subtraction cannot wrap. With a limit of 100000,
        // the first 65536 bytes fit and the next read may add at most 34464.
        if (got > limit - out.size()) {
            error = file + ": larger than " + std::to_string(limit / (1024 * 1024)) + " MB";
            out.clear();
            return false;
        }
        out.append(buffer, got);
        // A short count means end of file or a read error; ferror below tells which.
        if (got < sizeof buffer) break;
    }
    if (std::ferror(in.get())) {
        error = file + ": cannot be read (" + std::strerror(errno) + ")";
        out.clear();
        return false;
    }
    return true;
}

} // namespace engine
