#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// Size of a block of text laid out at one font size and wrap width.
struct TextLayout {
    float width = 0;
    float height = 0;
    int lines = 0;
};

/// Metrics of one TrueType face for measuring and wrapping text. `size` is pixels per em throughout.
///
/// Wrapping is greedy at spaces; '\n' always breaks; trailing spaces of a line do not count; a word wider
/// than the wrap width is broken between characters. The empty string has no lines; every '\n' adds one.
class Font {
public:
    /// Reads and checks a .ttf file; nullptr (and `error` set) when it is missing or not a usable font.
    static std::unique_ptr<Font> Load(const std::filesystem::path& ttf, std::string* error = nullptr);
    /// The same checks on a file already read; `name` starts the error.
    static std::unique_ptr<Font> FromBytes(std::vector<unsigned char> bytes, const std::string& name,
                                           std::string* error = nullptr);
    /// The bundled DejaVuSans, loaded once. If it cannot be loaded the error is printed once to stderr and a
    /// fixed-pitch stand-in with plausible metrics is returned, so layout still works.
    static const Font& Default();
    /// Load, or when that fails a fixed-pitch stand-in that carries the error in LoadError().
    static std::unique_ptr<Font> LoadOrStandIn(const std::filesystem::path& ttf);

    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    /// False for the stand-in that Default() returns when the bundled font is missing.
    bool HasFace() const;
    /// The checked file, for a renderer that bakes its own glyph images from it; empty for the stand-in.
    const std::vector<unsigned char>& Bytes() const;
    /// Why the stand-in is in use; empty for a real face.
    const std::string& LoadError() const { return m_loadError; }

    /// Ascent - descent + line gap at `size`.
    float LineHeight(float size) const;
    /// Distance above the baseline at `size`.
    float Ascent(float size) const;
    /// Width of `utf8` as one line (a '\n' is measured as nothing), with kerning.
    float Advance(std::string_view utf8, float size) const;
    /// Wraps at `wrapWidth` (<= 0: only at '\n') and returns width, height and line count; does not allocate.
    TextLayout Measure(std::string_view utf8, float size, float wrapWidth) const;
    /// Same wrapping as Measure, returning the lines' text (bytes as given, '\n' and trailing spaces
    /// removed).
    std::vector<std::string> Wrap(std::string_view utf8, float size, float wrapWidth) const;

private:
    struct Face;

    explicit Font(std::unique_ptr<Face> face);

    std::unique_ptr<Face> m_face;
    std::string m_loadError;
};

} // namespace engine
