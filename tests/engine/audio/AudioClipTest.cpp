/*
 * Checks how WAV headers are read and how a directory of clips becomes a library looked up by
 * name. Small helpers build files from the inside out: field bytes, then a fmt body, then chunks,
 * then the RIFF wrapper, so a test can spoil one field and leave the others intact. The WavFiles
 * fixture writes these bytes to a directory of its own, and the reader is then run on real paths.
 * One test reads the shipped clips instead and holds them to a table of lengths and one common
 * format.
 */
#include "engine/audio/AudioClip.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The build has to define BUSLINE_ASSETS_DIR as a string literal; the tests that use shipped clips
// read from there.
const fs::path kAudioDir = fs::path(BUSLINE_ASSETS_DIR) / "audio";

// WAV stores numbers low byte first: 16000 is 0x3E80 and becomes 80 3E. Bits above the low 16 are
// dropped.
std::string Le16(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
// The low half goes first, so 16000 becomes 80 3E 00 00.
std::string Le32(std::uint32_t v) {
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// `claimedSize` overrides the size written in the chunk header.
std::string Chunk(const std::string& id, const std::string& body,
                  std::optional<std::uint32_t> claimedSize = {}) {
    // The size field counts the body alone, without the 8 header bytes or the pad byte. A claimed
    // size changes just this field, never the bytes that follow, which is how the tests make
    // chunks that run past the end.
    std::string out = id + Le32(claimedSize.value_or(static_cast<std::uint32_t>(body.size())));
    out += body;
    // RIFF chunks start at even offsets. The 7-byte body "INFOabc" is written with size 7 but
    // takes 8 bytes, and a reader that ignores the pad would look for the next chunk one byte
    // early.
    if (body.size() % 2) out += '\0';
    return out;
}

// Builds the basic 16-byte fmt body. A negative blockAlign asks for the matching value, while 0 is
// written as given, so a test can store a zero on purpose.
std::string FmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                    int blockAlign = -1) {
    // Bytes per frame: 2 channels of 24 bits give 6. The division truncates, so 12-bit mono would
    // give 1; the pcm12 case passes 2 itself to keep the sample size its one fault.
    const std::uint16_t align = blockAlign < 0 ? static_cast<std::uint16_t>(channels * bits / 8)
                                               : static_cast<std::uint16_t>(blockAlign);
    // The byte rate is unsigned 32-bit and may wrap: the huge_rate case, 4000000000 * 2, does.
    return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits);
}

// Builds the 40-byte extensible form, where the outer tag is 0xFFFE and the real format sits in
// the first two bytes of the sub-format GUID.
std::string ExtensibleBody(std::uint16_t subFormat, std::uint16_t channels, std::uint32_t rate,
                           std::uint16_t bits, bool goodGuid = true) {
    // 22 is the number of bytes that follow the size field: 2 for the valid bits, 4 for the
    // channel mask and 16 for the GUID.
    std::string body = FmtBody(0xFFFE, channels, rate, bits) + Le16(22) + Le16(bits) + Le32(0x4);
    body += Le16(subFormat);
    // The explicit length is needed because the literal starts with a zero byte; without it the
    // string would end up empty.
    body += goodGuid ? std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14)
                     : std::string(14, '\x11');
    return body;
}

std::string Wave(const std::string& chunks) {
    // The RIFF size covers the "WAVE" tag and the chunks but not the first 8 bytes, hence the 4.
    return "RIFF" + Le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

class WavFiles : public testing::Test {
protected:
    void SetUp() override {
        // Per process: the same test run at once from another build must not remove these clips.
        m_dir = fs::path(testing::TempDir()) /
                ("wav_" + std::to_string(getpid()) + "_" +
                 std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Leftovers from an earlier run under the same name would upset the library test, which
        // counts the clips and errors exactly.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Binary mode keeps bytes such as 0x0A unchanged on every platform. The stream closes on
    // return, so the data is on file before a reader opens it. A name may contain a subdirectory,
    // but that must exist already.
    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path path = m_dir / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path m_dir;
};

TEST(AudioLibrary, ShippedClipsAllParseWithTheirIntendedLengths) {
    std::vector<std::string> errors;
    const engine::AudioLibrary library = engine::AudioLibrary::Load(kAudioDir, &errors);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(errors.empty()) << errors.front();

    struct Expect {
        const char* name;
        double minSeconds;
        double maxSeconds;
    };
    // Loops have exact lengths; spoken lines are bounded by what a player waits through.
    const std::vector<Expect> expected = {
        {"GP_1", 8.0, 8.0},
        {"GP_2", 8.0, 8.0},
        {"BusEngine", 3.0, 3.0},
        {"StartEngineSound", 2.5, 3.5},
        {"ReverseSound", 2.0, 2.0},
        {"BusDoorSound", 0.5, 2.0},
        {"CheckPointVoice", 0.2, 1.0},
        {"GreenCheckpointSounds", 0.2, 1.5},
        {"HeyCaptain", 1.5, 7.0},
        {"DearPassengers", 2.0, 9.0},
        {"AttentionPlease", 1.0, 7.0},
        {"ExcellentRide", 1.0, 6.0},
        {"PeopleCrowd", 4.0, 4.0},
        {"LetsGo", 0.4, 2.0},
        {"ParkSound", 0.8, 6.0},
        {"WinSound", 1.0, 3.0},
        {"FailSound", 1.0, 3.0},
        {"PeopleWalk", 4.0, 4.0},
        {"TurnLeft", 0.4, 2.0},
        {"TurnRight", 0.4, 2.0},
        {"GoStraight", 0.4, 2.5},
        {"clickClip", 0.01, 0.3},
        {"openDialogClip", 0.1, 1.0},
        {"happyClip", 0.2, 1.5},
        {"sadClip", 0.2, 1.5},
        {"MenuMusic", 20.0, 20.0},
        {"Horn", 1.0, 1.0},
        {"ButtonClick", 0.01, 0.1},
    };
    // The count must match exactly, so a clip added to the directory needs a row in the table as
    // well.
    EXPECT_EQ(library.Size(), expected.size());
    double total = 0;
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        const engine::AudioClipInfo* clip = library.Find(e.name);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->name, e.name);
        EXPECT_EQ(clip->sampleRate, 16000);
        EXPECT_EQ(clip->channels, 1);
        EXPECT_EQ(clip->bitsPerSample, 16);
        // The small margin lets rows with equal bounds, such as 8.0 to 8.0, pass despite rounding.
        EXPECT_GE(clip->lengthSeconds, e.minSeconds - 1e-9);
        EXPECT_LE(clip->lengthSeconds, e.maxSeconds + 1e-9);
        EXPECT_EQ(clip->path, kAudioDir / (std::string(e.name) + ".wav"));
        // Summed for the size limit below: 16000 * 2 bytes per second leaves room for 93.75 s in
        // total.
        total += clip->lengthSeconds;
    }
    EXPECT_EQ(library.Find("Missing"), nullptr);
    // Lookup is case-sensitive: GP_1 exists, gp_1 does not.
    EXPECT_EQ(library.Find("gp_1"), nullptr);
    // 16 kHz mono 16-bit: the whole set stays under 3 MB.
    EXPECT_LT(total * 16000 * 2, 3.0e6);
}

TEST_F(WavFiles, SupportedFormatsGiveExactLengths) {
    struct Case {
        const char* name;
        std::string fmt;
        std::uint32_t dataBytes;
        std::string extraBefore;
        int rate, channels, bits;
        bool isFloat;
        double seconds;
    };
    // The expected length is whole frames divided by rate. For pcm24, 144000 bytes at 6 per frame
    // are 24000 frames, or 0.5 s at 48000 Hz. For partial_frame, 8003 bytes at 4 per frame are
    // 2000 frames with 3 bytes left over, or 0.25 s.
    const std::vector<Case> cases = {
        {"pcm8_stereo", FmtBody(1, 2, 8000, 8), 16000, "", 8000, 2, 8, false, 1.0},
        {"pcm16_mono", FmtBody(1, 1, 16000, 16), 8000, "", 16000, 1, 16, false, 0.25},
        {"pcm24", FmtBody(1, 2, 48000, 24), 6 * 24000, "", 48000, 2, 24, false, 0.5},
        {"pcm32", FmtBody(1, 1, 44100, 32), 4 * 44100 * 2, "", 44100, 1, 32, false, 2.0},
        {"float32", FmtBody(3, 1, 22050, 32), 4 * 22050, "", 22050, 1, 32, true, 1.0},
        {"float64", FmtBody(3, 2, 8000, 64), 16 * 4000, "", 8000, 2, 64, true, 0.5},
        {"extensible_pcm", ExtensibleBody(1, 1, 16000, 16), 32000, "", 16000, 1, 16, false, 1.0},
        {"extensible_float", ExtensibleBody(3, 2, 16000, 32), 8 * 16000, "", 16000, 2, 32, true, 1.0},
        // Unknown chunks are skipped, including one of odd size with its pad byte.
        {"with_list", FmtBody(1, 1, 8000, 16), 16000,
         Chunk("LIST", "INFOabc") + Chunk("junk", std::string(10, 'x')), 8000, 1, 16, false, 1.0},
        // A trailing partial frame does not count.
        {"partial_frame", FmtBody(1, 2, 8000, 16), 8003, "", 8000, 2, 16, false, 2000.0 / 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The LIST chunk after the data shows that the length comes from the data chunk's own size
        // and not from what remains of the file.
        const fs::path path =
            Write(std::string(c.name) + ".wav",
                  Wave(c.extraBefore + Chunk("fmt ", c.fmt) + Chunk("data", std::string(c.dataBytes, '\0')) +
                       Chunk("LIST", "tail")));
        std::string error;
        const auto info = engine::ReadWavInfo(path, &error);
        ASSERT_TRUE(info.has_value()) << error;
        EXPECT_EQ(info->name, c.name);
        EXPECT_EQ(info->sampleRate, c.rate);
        EXPECT_EQ(info->channels, c.channels);
        EXPECT_EQ(info->bitsPerSample, c.bits);
        // For the extensible rows this has to come from the sub-format, since the outer tag is the
        // same for PCM and float.
        EXPECT_EQ(info->isFloat, c.isFloat);
        EXPECT_DOUBLE_EQ(info->lengthSeconds, c.seconds);
    }
    // The data chunk may come before the format chunk.
    const fs::path late = Write(
        "late_fmt.wav", Wave(Chunk("data", std::string(800, '\0')) + Chunk("fmt ", FmtBody(1, 1, 8000, 8))));
    // 800 one-byte frames at 8000 Hz give 0.1 s. The size of a frame is unknown when the data
    // chunk is met, so the length can be settled only after both chunks are found.
    const auto info = engine::ReadWavInfo(late);
    ASSERT_TRUE(info.has_value());
    EXPECT_DOUBLE_EQ(info->lengthSeconds, 0.1);
}

TEST_F(WavFiles, MalformedFilesAreRejectedWithAReason) {
    // A sound fmt chunk and a sound data chunk; most cases combine them with a single fault, so
    // the reported reason can only come from that fault.
    const std::string fmt16 = Chunk("fmt ", FmtBody(1, 1, 16000, 16));
    const std::string data = Chunk("data", std::string(64, '\0'));
    std::ifstream in(kAudioDir / "HeyCaptain.wav", std::ios::binary);
    const std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Also catches a clip that could not be opened, which would read as empty. The last case cuts
    // it to 3000 bytes, so it must be longer than that for the cut to matter.
    ASSERT_GT(shipped.size(), 4000u);

    struct Case {
        const char* name;
        std::string bytes;
        const char* why;
    };
    // The third column is a part of the message, not all of it. The RIFX and AVI rows store the
    // true size, 4 + 24 + 72 = 100, so just the tag is wrong. The maximum data size would wrap if
    // added to an offset in 32 bits. Unprintable bytes of a chunk id are shown as question marks,
    // and tag 0x55 is reported in decimal as 85.
    const std::vector<Case> cases = {
        {"empty", "", "too short"},
        {"truncated_header", std::string("RIFF\x24\0\0\0WA", 10), "too short"},
        {"not_riff", "RIFX" + Le32(100) + "WAVE" + fmt16 + data, "not a RIFF"},
        {"not_wave", "RIFF" + Le32(100) + "AVI " + fmt16 + data, "not WAVE"},
        {"header_only", Wave(""), "no fmt chunk"},
        {"no_fmt", Wave(data), "no fmt chunk"},
        {"no_data", Wave(fmt16), "no data chunk"},
        {"fmt_too_short", Wave(Chunk("fmt ", FmtBody(1, 1, 16000, 16).substr(0, 14)) + data),
         "fmt chunk too short"},
        {"fmt_cut_off", Wave(Chunk("fmt ", "", 16)), "fmt ' of 16 bytes runs past end"},
        {"zero_channels", Wave(Chunk("fmt ", FmtBody(1, 0, 16000, 16, 2)) + data), "zero channels"},
        {"zero_rate", Wave(Chunk("fmt ", FmtBody(1, 1, 0, 16)) + data), "sample rate 0"},
        {"huge_rate", Wave(Chunk("fmt ", FmtBody(1, 1, 4000000000u, 16)) + data), "out of range"},
        {"pcm12", Wave(Chunk("fmt ", FmtBody(1, 1, 16000, 12, 2)) + data), "PCM sample size 12"},
        {"float16", Wave(Chunk("fmt ", FmtBody(3, 1, 16000, 16)) + data), "float sample size 16"},
        {"mp3_tag", Wave(Chunk("fmt ", FmtBody(0x55, 1, 16000, 16)) + data), "format tag 85"},
        {"zero_block_align", Wave(Chunk("fmt ", FmtBody(1, 2, 16000, 16, 0)) + data), "block align 0"},
        {"bad_block_align", Wave(Chunk("fmt ", FmtBody(1, 2, 16000, 16, 3)) + data), "block align 3"},
        {"extensible_short", Wave(Chunk("fmt ", FmtBody(0xFFFE, 1, 16000, 16)) + data),
         "extensible fmt chunk"},
        {"extensible_guid", Wave(Chunk("fmt ", ExtensibleBody(1, 1, 16000, 16, false)) + data), "sub-format"},
        {"two_fmt", Wave(fmt16 + fmt16 + data), "more than one fmt"},
        {"data_larger_than_file", Wave(fmt16 + Chunk("data", std::string(64, '\0'), 100000)),
         "data chunk of 100000"},
        {"data_size_max", Wave(fmt16 + Chunk("data", "", 0xFFFFFFFFu)), "runs past end of file"},
        {"chunk_past_end", Wave(Chunk("LIST", "abcd", 5000) + fmt16 + data), "chunk 'LIST' of 5000"},
        {"binary_chunk_id", Wave(Chunk(std::string("\x01\xFFzz", 4), "", 77) + fmt16), "chunk '??zz'"},
        {"shipped_clip_cut", shipped.substr(0, 3000), "data chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = Write(std::string(c.name) + ".wav", c.bytes);
        std::string error;
        EXPECT_FALSE(engine::ReadWavInfo(path, &error).has_value());
        // Each message must name the file as well as the reason, because a library load gathers
        // errors from many files.
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(engine::ReadWavInfo(m_dir / "absent.wav", &error).has_value());
    EXPECT_NE(error.find("absent.wav"), std::string::npos);
    // A directory is refused like a missing file, and the error pointer may be left out.
    EXPECT_FALSE(engine::ReadWavInfo(m_dir, &error).has_value());
    EXPECT_FALSE(engine::ReadWavInfo(m_dir / "absent.wav").has_value());
}

TEST_F(WavFiles, LibraryIndexesGoodClipsAndReportsTheRest) {
    // 1600 bytes at 2 per frame are 800 frames, or 0.1 s at 8000 Hz.
    const std::string good =
        Wave(Chunk("fmt ", FmtBody(1, 1, 8000, 16)) + Chunk("data", std::string(1600, '\0')));
    Write("Horn.wav", good);
    // The extension matches in either case, while the clip name keeps the case of the file.
    Write("LOUD.WAV", good);
    // The headers take 44 bytes, so 16 of the promised 1600 data bytes remain.
    Write("broken.wav", good.substr(0, 60));
    Write("notes.txt", "not audio");
    // A directory whose name ends in .wav is neither a clip nor an error, and the search does not
    // go down into it.
    fs::create_directories(m_dir / "nested.wav");
    Write("nested.wav/Inner.wav", good);

    std::vector<std::string> errors;
    const engine::AudioLibrary library = engine::AudioLibrary::Load(m_dir, &errors);
    EXPECT_EQ(library.Size(), 2u);
    ASSERT_NE(library.Find("Horn"), nullptr);
    EXPECT_DOUBLE_EQ(library.Find("Horn")->lengthSeconds, 0.1);
    EXPECT_NE(library.Find("LOUD"), nullptr);
    EXPECT_EQ(library.Find("broken"), nullptr);
    EXPECT_EQ(library.Find("Inner"), nullptr);
    // Just the broken clip is reported; the text file and the directory are passed over silently.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("broken.wav"), std::string::npos);

    // Cleared so that the single error expected next can come only from the second load.
    errors.clear();
    const engine::AudioLibrary none = engine::AudioLibrary::Load(m_dir / "missing", &errors);
    EXPECT_EQ(none.Size(), 0u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("missing"), std::string::npos);
    EXPECT_EQ(engine::AudioLibrary::Load(m_dir / "missing").Size(), 0u);
}

} // namespace
