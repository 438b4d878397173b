/*
 * Reads the format and length of WAV files from their headers and indexes a directory of them by
 * name. ReadWavInfo walks the RIFF chunks by file offset, has ParseFormat check the fmt chunk and
 * takes just the size of the data chunk, so samples are never loaded. Failures travel as text:
 * ParseFormat says what is wrong, ReadWavInfo puts the path in front, and AudioLibrary::Load
 * collects the messages and carries on with the next file.
 */
#include "engine/audio/AudioClip.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace engine {

namespace {

// Above anything real hardware plays; a larger value means a corrupt header.
constexpr std::uint32_t kMaxSampleRate = 768000;

std::uint16_t U16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened before its shift, since 0x80 or more shifted by 24 would not fit a signed
// int. The little-endian bytes 44 AC 00 00 give 44100.
std::uint32_t U32(const unsigned char* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// Callers name an absolute offset, so none depends on where the last read stopped. The state is
// cleared first because a seek does nothing on a stream that an earlier short read left failed.
bool ReadAt(std::ifstream& in, std::uint64_t offset, unsigned char* out, std::size_t count) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    return in && static_cast<std::size_t>(in.gcount()) == count;
}

// The id of a corrupt chunk can hold any bytes, so unprintable ones show as '?' in the message.
std::string ChunkName(const unsigned char* id) {
    std::string name(4, '?');
    for (int i = 0; i < 4; ++i)
        if (std::isprint(id[i])) name[static_cast<std::size_t>(i)] = static_cast<char>(id[i]);
    return "'" + name + "'";
}

struct Format {
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bits = 0;
    bool isFloat = false;
};

// Empty on success, otherwise what is wrong with the fmt chunk.
std::string ParseFormat(const unsigned char* p, std::uint32_t size, Format& f) {
    if (size < 16) return "fmt chunk too short (" + std::to_string(size) + " bytes)";
    std::uint16_t tag = U16(p);
    f.channels = U16(p + 2);
    f.sampleRate = U32(p + 4);
    f.blockAlign = U16(p + 12);
    f.bits = U16(p + 14);
    if (tag == 0xFFFE) {
        // Extensible: the real format code leads a GUID whose other bytes are fixed.
        static constexpr std::array<unsigned char, 14> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        // size is the declared chunk length, of which the caller has read at most 40 bytes. This
        // check covers the reads below: the last one ends at 26 + 14 = 40.
        if (size < 40 || U16(p + 16) < 22) return "extensible fmt chunk too short";
        if (std::memcmp(p + 26, kGuidTail.data(), kGuidTail.size()) != 0)
            return "unknown extensible sub-format";
        // Fewer valid bits than the container holds are accepted, such as 20 in a 24-bit sample.
        // f.bits keeps the container size, which the block align check needs.
        const std::uint16_t validBits = U16(p + 18);
        if (validBits > f.bits) return "valid bits exceed the sample size";
        tag = U16(p + 24);
    }
    if (tag == 1) {
        if (f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32)
            return "unsupported PCM sample size " + std::to_string(f.bits) + " bits";
    } else if (tag == 3) {
        if (f.bits != 32 && f.bits != 64)
            return "unsupported float sample size " + std::to_string(f.bits) + " bits";
        f.isFloat = true;
    } else {
        return "unsupported format tag " + std::to_string(tag) + " (only PCM and IEEE float)";
    }
    if (f.channels == 0) return "zero channels";
    if (f.sampleRate == 0 || f.sampleRate > kMaxSampleRate)
        return "sample rate " + std::to_string(f.sampleRate) + " Hz out of range";
    // Two channels of 24 bits need 2 * 3 = 6. The product is 32-bit, so a channel count too large
    // for the 16-bit field mismatches instead of wrapping to a match. Passing also proves the
    // block align nonzero, and ReadWavInfo divides by it.
    if (f.blockAlign != std::uint32_t{f.channels} * (f.bits / 8u))
        return "block align " + std::to_string(f.blockAlign) + " does not match " +
               std::to_string(f.channels) + " channels of " + std::to_string(f.bits) + " bits";
    return {};
}

bool IsWavFile(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".wav";
}

} // namespace

std::optional<AudioClipInfo> ReadWavInfo(const std::filesystem::path& path, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<AudioClipInfo> {
        if (error) *error = path.string() + ": " + why;
        return std::nullopt;
    };
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return fail("not a readable file");
    const std::uint64_t fileSize = std::filesystem::file_size(path, ec);
    if (ec) return fail("cannot read size (" + ec.message() + ")");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open");

    unsigned char header[12];
    // Bytes 4 to 7, the size the RIFF header claims, are not consulted; the bounds below come from
    // the real file size.
    if (fileSize < sizeof header || !ReadAt(in, 0, header, sizeof header))
        return fail("too short for a RIFF header");
    if (std::memcmp(header, "RIFF", 4) != 0) return fail("not a RIFF file");
    if (std::memcmp(header + 8, "WAVE", 4) != 0) return fail("RIFF file is not WAVE");

    Format format;
    bool haveFormat = false;
    bool haveData = false;
    std::uint64_t dataSize = 0;
    std::uint64_t pos = sizeof header;
    // The two chunks may come in either order. Fewer than 8 trailing bytes cannot hold a chunk
    // header and are ignored.
    while (!(haveFormat && haveData) && pos + 8 <= fileSize) {
        unsigned char chunk[8];
        if (!ReadAt(in, pos, chunk, sizeof chunk)) return fail("read error");
        const std::uint32_t size = U32(chunk + 4);
        const std::uint64_t body = pos + 8;
        const bool isData = std::memcmp(chunk, "data", 4) == 0;
        // The sum is 64-bit, so a size near 4 GiB cannot wrap. The loop condition ensures body <=
        // fileSize, which keeps the subtraction in the message from going below zero.
        if (body + size > fileSize)
            return fail((isData ? std::string("data chunk") : "chunk " + ChunkName(chunk)) + " of " +
                        std::to_string(size) + " bytes runs past end of file (" +
                        std::to_string(fileSize - body) + " bytes left)");
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (haveFormat) return fail("more than one fmt chunk");
            std::array<unsigned char, 40> fmt{};
            // A longer chunk is read only as far as ParseFormat looks, yet ParseFormat is given
            // the declared size to judge by.
            const std::uint32_t wanted = std::min<std::uint32_t>(size, fmt.size());
            if (!ReadAt(in, body, fmt.data(), wanted)) return fail("read error in fmt chunk");
            if (std::string why = ParseFormat(fmt.data(), size, format); !why.empty()) return fail(why);
            haveFormat = true;
        } else if (isData) {
            if (haveData) return fail("more than one data chunk");
            dataSize = size;
            haveData = true;
        }
        // Chunks are padded to an even length.
        pos = body + size + (size & 1u);
    }
    if (!haveFormat) return fail("no fmt chunk");
    if (!haveData) return fail("no data chunk");

    AudioClipInfo info;
    info.name = path.stem().string();
    info.sampleRate = static_cast<int>(format.sampleRate);
    info.channels = format.channels;
    info.bitsPerSample = format.bits;
    info.isFloat = format.isFloat;
    const auto wholeFrames = dataSize / format.blockAlign; // a partial last frame does not play
    // At 4 bytes a frame, 88203 data bytes make 22050 whole frames, which last 0.5 s at 44100 Hz.
    info.lengthSeconds = static_cast<double>(wholeFrames) / format.sampleRate;
    info.path = path;
    return info;
}

AudioLibrary AudioLibrary::Load(const std::filesystem::path& dir, std::vector<std::string>* errors) {
    auto report = [&](std::string message) {
        if (errors) errors->push_back(std::move(message));
    };
    AudioLibrary library;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) {
        report(dir.string() + ": cannot list audio directory (" + ec.message() + ")");
        return library;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : it) {
        std::error_code typeError;
        if (entry.is_regular_file(typeError) && IsWavFile(entry.path())) files.push_back(entry.path());
    }
    // Sorted so that which of two same-named files wins does not depend on the file system.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::string error;
        std::optional<AudioClipInfo> info = ReadWavInfo(file, &error);
        if (!info) {
            report(error);
            continue;
        }
        // The key is a separate copy, so the stored clip keeps its own name.
        std::string name = info->name;
        // emplace leaves an existing entry alone, so the first file in sorted order keeps the
        // name: "a.WAV" wins over "a.wav".
        if (!library.m_clips.emplace(std::move(name), std::move(*info)).second)
            report(file.string() + ": another clip is already called \"" + file.stem().string() + "\"");
    }
    return library;
}

const AudioClipInfo* AudioLibrary::Find(std::string_view name) const {
    // The map's std::less<> compares a string_view directly, without building a temporary string.
    // The returned pointer is valid as long as the entry stays in the map.
    auto it = m_clips.find(name);
    return it == m_clips.end() ? nullptr : &it->second;
}

} // namespace engine
