#include "engine/core/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace engine {

bool ReadWholeFile(const std::string& file, std::string& out, std::string& error, const char* what,
                   std::size_t limit) {
    const std::string kind = what;
    out.clear();
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
    if (!in) {
        error = file + ": cannot open the " + kind + " (" + std::strerror(errno) + ")";
        return false;
    }
    // A folder opens for reading on Linux and then fails with EISDIR: say so plainly.
    struct stat info {};
    if (fstat(fileno(in.get()), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = file + ": the " + kind + " is a folder, not a file";
        return false;
    }
    // Room for a JSON parser's padding (64 bytes) past the text, so it never has to copy it.
    if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= limit)
        out.reserve(static_cast<std::size_t>(info.st_size) + 64);
    char buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, in.get());
        if (got > limit - out.size()) {
            error = file;
            error += ": the " + kind + " is larger than ";
            error += std::to_string(limit / (std::size_t{1024} * 1024)) + " MB";
            out.clear();
            return false;
        }
        out.append(buffer, got);
        if (got < sizeof buffer) break;
    }
    if (std::ferror(in.get())) {
        error = file + ": cannot read the " + kind + " (" + std::strerror(errno) + ")";
        out.clear();
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& file, std::string_view bytes, std::string& error) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) {
        error = file + ": cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    const bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
    const int writeErrno = errno;
    // Closing flushes what is left; on a full device that is where the failure shows.
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        error = file + ": cannot be written (" + std::strerror(written ? errno : writeErrno) + ")";
        return false;
    }
    return true;
}

} // namespace engine
