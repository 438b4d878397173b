/*
 * Decides whether a TrueType file can be handed to a reader that follows the file's own offsets
 * without checking them. A Checker finds the tables, then goes through metrics, glyph outlines,
 * character map and kerning, and stops at the first failure with the reason in `why`. Later steps
 * rely on earlier ones: the glyph count from Metrics sizes the outline pass and limits the glyph
 * numbers in the character map. Font values are read through a Window, whose `ok` flag stays false
 * after one read out of range, so code can read several values and test the flag once.
 */
#include "engine/ui/FontCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace engine {

namespace {

// Reads big-endian values inside [begin, end) of the file; a read outside clears `ok` and gives 0.
class Window {
public:
    // The end is cut to the file size, so a range that claims more than the file holds cannot
    // widen the window.
    Window(const std::vector<unsigned char>& d, std::uint64_t begin, std::uint64_t end)
        : m_d(d), m_begin(begin), m_end(std::min<std::uint64_t>(end, d.size())) {}

    bool ok = true;

    bool Has(std::uint64_t at, std::uint64_t count) {
        // Comparing with the room left avoids an overflow in `at + count`. In a window from 100 to
        // 110, 4 bytes at 108 fail because 110 - 108 = 2. Since `ok` is what is returned, reads
        // after a failure also give 0, even in range.
        if (at < m_begin || at > m_end || count > m_end - at) ok = false;
        return ok;
    }
    std::uint8_t U8(std::uint64_t at) { return Has(at, 1) ? m_d[at] : 0; }
    std::uint16_t U16(std::uint64_t at) {
        return Has(at, 2) ? static_cast<std::uint16_t>((m_d[at] << 8) | m_d[at + 1]) : 0;
    }
    std::int16_t S16(std::uint64_t at) { return static_cast<std::int16_t>(U16(at)); }
    std::uint32_t U32(std::uint64_t at) {
        if (!Has(at, 4)) return 0;
        return (std::uint32_t{m_d[at]} << 24) | (std::uint32_t{m_d[at + 1]} << 16) |
               (std::uint32_t{m_d[at + 2]} << 8) | std::uint32_t{m_d[at + 3]};
    }

private:
    const std::vector<unsigned char>& m_d;
    std::uint64_t m_begin, m_end;
};

struct Table {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool found = false;
    // Added in 64 bits, since two 32-bit values from the file could wrap to a small end.
    std::uint64_t End() const { return std::uint64_t{offset} + length; }
    // The reader takes an offset of 0 for a missing table.
    bool Present() const { return found && offset != 0; }
};

// Packs four letters in the byte order that U32 reads, so "head" becomes 0x68656164. Being
// constexpr, it can serve as a case label.
constexpr std::uint32_t Tag(const char (&t)[5]) {
    return (std::uint32_t(static_cast<unsigned char>(t[0])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(t[1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(t[2])) << 8) |
           std::uint32_t(static_cast<unsigned char>(t[3]));
}

// Coordinates stay this far inside the 16-bit range the reader stores them in, so float rounding in a
// composite's transform cannot tip one over.
constexpr double kCoordLimit = 32000;
// Limits how deep Resolve may recurse; cycles are caught separately by the Busy state.
constexpr int kMaxNesting = 16;
// Parts can themselves be composites, so the count can multiply at each level: two parts per level
// already double it each time.
constexpr std::uint64_t kMaxGlyphVertices = std::uint64_t{1} << 20;
// Steps the pair-kerning check may take; a lookup list built to cost more is refused.
constexpr std::uint64_t kGposBudget = std::uint64_t{1} << 23;
// Every kerning query walks all pair lookups, so their number is bounded too.
constexpr std::uint32_t kMaxPairSubtables = 1024;
// Lookups of other types are skipped without being charged to the budget, so the number of lookups
// has its own limit.
constexpr std::uint64_t kMaxLookups = 4096;

struct GlyphPart {
    std::uint16_t glyph = 0;
    float a = 1, b = 0, c = 0, d = 1, dx = 0, dy = 0;
};

// Empty and simple glyphs are Done after the first pass of Outlines. A composite stays Unseen with
// its parts listed until Resolve marks it Busy, works through the parts and sets Done.
struct Glyph {
    enum class State : std::uint8_t { Unseen, Busy, Done } state = State::Unseen;
    std::uint64_t vertices = 0;
    double minX = 0, maxX = 0, minY = 0, maxY = 0; // of every stored coordinate, the origin included
    std::vector<GlyphPart> parts;
};

class Checker {
public:
    Checker(const std::vector<unsigned char>& d, std::string& why) : m_d(d), m_why(why) {}

    // The order matters: Directory fills the table slots, Metrics takes m_numGlyphs and m_longLoca
    // from them, and the outline and character map checks depend on those values.
    bool Run() {
        return Directory() && Metrics() && Outlines() && CharacterMap() && Kern() && PairPositioning();
    }

private:
    const std::vector<unsigned char>& m_d;
    std::string& m_why;
    Table m_head, m_hhea, m_hmtx, m_maxp, m_cmap, m_loca, m_glyf, m_kern, m_gpos;
    std::uint32_t m_numGlyphs = 0;
    bool m_longLoca = false;
    std::vector<Glyph> m_glyphs;
    // Adds up over the whole GPOS table rather than per subtable, so many small subtables draw on
    // the same budget.
    std::uint64_t m_gposSteps = 0;

    bool Fail(std::string why) {
        m_why = std::move(why);
        return false;
    }
    Window In(const Table& t) const { return Window(m_d, t.offset, t.End()); }
    static std::string Name(std::uint32_t glyph) { return "glyph " + std::to_string(glyph); }

    bool Directory() {
        Window file(m_d, 0, m_d.size());
        if (m_d.size() < 12) return Fail("file too small for a font header");
        const std::uint32_t tag = file.U32(0);
        if (tag == Tag("ttcf")) return Fail("font collections are not supported");
        if (tag == Tag("OTTO")) return Fail("CFF outlines are not supported");
        if (tag != 0x00010000u && tag != Tag("true")) return Fail("not a TrueType font");
        const std::uint32_t numTables = file.U16(4);
        // Each directory record takes 16 bytes after the 12-byte header, so 10 tables need the
        // first 172 bytes. This also covers the direct use of m_d[rec] below.
        if (!file.Has(12, std::uint64_t{16} * numTables))
            return Fail("table directory runs past end of file");
        for (std::uint32_t i = 0; i < numTables; ++i) {
            const std::uint64_t rec = 12 + std::uint64_t{16} * i;
            Table t{file.U32(rec + 8), file.U32(rec + 12), true};
            if (t.End() > m_d.size()) {
                return Fail("table " + std::string(reinterpret_cast<const char*>(&m_d[rec]), 4) +
                            " runs past end of file");
            }
            // The reader uses the first table of each name.
            auto take = [&](Table& slot) {
                if (!slot.found) slot = t;
            };
            switch (file.U32(rec)) {
            case Tag("head"):
                take(m_head);
                break;
            case Tag("hhea"):
                take(m_hhea);
                break;
            case Tag("hmtx"):
                take(m_hmtx);
                break;
            case Tag("maxp"):
                take(m_maxp);
                break;
            case Tag("cmap"):
                take(m_cmap);
                break;
            case Tag("loca"):
                take(m_loca);
                break;
            case Tag("glyf"):
                take(m_glyf);
                break;
            case Tag("kern"):
                take(m_kern);
                break;
            case Tag("GPOS"):
                take(m_gpos);
                break;
            default:
                break;
            }
        }
        // The smallest lengths cover the fixed fields read later, such as the 2 bytes at 50 in
        // head and at 34 in hhea, which is why Metrics does not test `ok`.
        if (!m_head.found || m_head.length < 54 || !m_hhea.found || m_hhea.length < 36 || !m_hmtx.found ||
            !m_maxp.found || m_maxp.length < 6 || !m_cmap.found || m_cmap.length < 4) {
            return Fail("a required table (head, hhea, hmtx, maxp, cmap) is missing or short");
        }
        // Without glyf the reader would take the CFF path, which is not checked.
        if (!m_glyf.found || !m_loca.found)
            return Fail("no glyf/loca outlines (CFF outlines are not supported)");
        // Present() is stricter than `found`. The kern and GPOS tables are optional and so are
        // left out of this list.
        for (const Table* t : {&m_head, &m_hhea, &m_hmtx, &m_maxp, &m_cmap, &m_loca, &m_glyf}) {
            if (!t->Present()) return Fail("a required table starts at offset 0");
        }
        return true;
    }

    bool Metrics() {
        Window head = In(m_head), hhea = In(m_hhea), maxp = In(m_maxp);
        const std::uint32_t unitsPerEm = head.U16(m_head.offset + 18);
        if (unitsPerEm < 16 || unitsPerEm > 16384) return Fail("implausible units per em");
        const std::uint32_t locFormat = head.U16(m_head.offset + 50);
        if (locFormat > 1) return Fail("unknown glyph location format");
        m_longLoca = locFormat == 1;
        m_numGlyphs = maxp.U16(m_maxp.offset + 4);
        if (m_numGlyphs == 0) return Fail("the font has no glyphs");
        const std::uint64_t numLong = hhea.U16(m_hhea.offset + 34);
        // Glyphs below numLong have 4 bytes each (advance and bearing), the rest a 2-byte bearing:
        // 100 glyphs with 60 long ones need 240 + 80 = 320 bytes. At least one long entry is
        // required because the remaining glyphs share the last advance. The test against
        // m_numGlyphs comes before the subtraction so that it cannot wrap.
        if (numLong == 0 || numLong > m_numGlyphs ||
            4 * numLong + 2 * (m_numGlyphs - numLong) > m_hmtx.length)
            return Fail("horizontal metrics do not match the glyph count");
        return true;
    }

    // --- glyph outlines -------------------------------------------------------------------------------

    bool Outlines() {
        const std::uint64_t entry = m_longLoca ? 4 : 2;
        // Glyph g reaches from entry g to entry g + 1, so the table needs one entry more than
        // there are glyphs: 3 glyphs with short entries take 8 bytes.
        if ((std::uint64_t{m_numGlyphs} + 1) * entry > m_loca.length)
            return Fail("glyph locations run past their table");
        Window loca = In(m_loca);
        auto at = [&](std::uint32_t g) -> std::uint64_t {
            const std::uint64_t pos = m_loca.offset + entry * g;
            // Short entries hold half the offset, so 50 stands for byte 100.
            return m_longLoca ? loca.U32(pos) : std::uint64_t{loca.U16(pos)} * 2;
        };
        // Sized once here; Resolve holds references into this vector while it recurses, so it must
        // not grow later.
        m_glyphs.assign(m_numGlyphs, Glyph{});
        for (std::uint32_t g = 0; g < m_numGlyphs; ++g) {
            const std::uint64_t start = at(g), end = at(g + 1);
            if (start > end || end > m_glyf.length) return Fail(Name(g) + " lies outside the glyf table");
            // An empty range is a glyph without an outline, as is usual for a space, and has no
            // header to read.
            if (start == end) {
                m_glyphs[g].state = Glyph::State::Done;
                continue;
            }
            if (!ReadGlyph(g, m_glyf.offset + start, m_glyf.offset + end)) return false;
        }
        // Composites may name glyphs with higher numbers, so they are resolved only after the
        // first pass has read all of them.
        for (std::uint32_t g = 0; g < m_numGlyphs; ++g) {
            if (!Resolve(g, 0)) return false;
        }
        return true;
    }

    bool ReadGlyph(std::uint32_t g, std::uint64_t begin, std::uint64_t end) {
        // The window ends with this glyph's own data, so an outline cannot run on into the next
        // glyph unnoticed.
        Window w(m_d, begin, end);
        Glyph& glyph = m_glyphs[g];
        if (!w.Has(begin, 10)) return Fail(Name(g) + " is shorter than its header");
        const int contours = w.S16(begin);
        // The glyph's box sizes its bitmap; a box turned inside out gives the packer a negative size.
        if (w.S16(begin + 2) > w.S16(begin + 6) || w.S16(begin + 4) > w.S16(begin + 8))
            return Fail(Name(g) + " has a box turned inside out");
        if (contours == 0) {
            glyph.state = Glyph::State::Done;
            return true;
        }
        // A negative contour count marks a composite; its parts are just listed here, and Resolve
        // works out their size and bounds.
        if (contours < 0) return ReadComposite(g, w, begin + 10);

        const std::uint64_t endPts = begin + 10;
        std::int64_t last = -1;
        std::int64_t lastStart = 0;
        // Each entry is the index of a contour's last point and must rise, so a contour has at
        // least one point. Ends 3 and 7 give contours 0 to 3 and 4 to 7, with lastStart 4 and 8
        // points in total.
        for (int j = 0; j < contours; ++j) {
            const std::int64_t e = w.U16(endPts + 2 * static_cast<std::uint64_t>(j));
            if (!w.ok) return Fail(Name(g) + " outline runs past its data");
            if (e <= last) return Fail(Name(g) + " has contours out of order");
            lastStart = last + 1;
            last = e;
        }
        const std::uint64_t points = static_cast<std::uint64_t>(last) + 1;
        const std::uint64_t ins = w.U16(endPts + 2 * static_cast<std::uint64_t>(contours));
        // Skips the hinting instructions, whose 2-byte length follows the end points; the flags
        // start right after them.
        std::uint64_t p = endPts + 2 * static_cast<std::uint64_t>(contours) + 2 + ins;
        std::vector<std::uint8_t> flags(points);
        std::uint8_t flag = 0, repeat = 0;
        for (std::uint64_t i = 0; i < points && w.ok; ++i) {
            if (repeat == 0) {
                flag = w.U8(p++);
                // Bit 3 says that the next byte is a repeat count: a flag followed by 3 describes
                // four points in all.
                if (flag & 8) repeat = w.U8(p++);
            } else {
                --repeat;
            }
            flags[i] = flag;
        }
        double lo[2] = {0, 0}, hi[2] = {0, 0};
        // The x values of all points come before the y values, so `p` runs on from one axis to the
        // next.
        for (int axis = 0; axis < 2 && w.ok; ++axis) {
            const std::uint8_t shortBit = axis == 0 ? 2 : 4, sameBit = axis == 0 ? 16 : 32;
            std::int32_t v = 0;
            for (std::uint64_t i = 0; i < points && w.ok; ++i) {
                // A short step is one byte with its sign in sameBit: 5 means +5 when the bit is
                // set and -5 when it is clear. Without shortBit, a set sameBit means no change and
                // takes no bytes; otherwise a signed 2-byte step follows.
                if (flags[i] & shortBit) {
                    const std::int32_t delta = w.U8(p++);
                    v += (flags[i] & sameBit) ? delta : -delta;
                } else if (!(flags[i] & sameBit)) {
                    v += w.S16(p);
                    p += 2;
                }
                // The running value is cut to 16 bits as the reader stores it, so 32767 + 1 counts
                // as -32768 in the bounds.
                const double stored = static_cast<std::int16_t>(v);
                lo[axis] = std::min(lo[axis], stored);
                hi[axis] = std::max(hi[axis], stored);
            }
        }
        if (!w.ok) return Fail(Name(g) + " outline runs past its data");
        // The reader looks one point ahead of a contour that starts off the curve.
        if (static_cast<std::uint64_t>(lastStart) == points - 1 && !(flags[points - 1] & 1))
            return Fail(Name(g) + " ends in a lone off-curve point");
        glyph.vertices = points + 2 * static_cast<std::uint64_t>(contours);
        glyph.minX = lo[0], glyph.maxX = hi[0], glyph.minY = lo[1], glyph.maxY = hi[1];
        glyph.state = Glyph::State::Done;
        return true;
    }

    bool ReadComposite(std::uint32_t g, Window& w, std::uint64_t p) {
        Glyph& glyph = m_glyphs[g];
        // Each round moves `p` forward by at least 6 bytes, so a long chain of parts stops at the
        // end of the window at the latest.
        for (bool more = true; more;) {
            const std::uint16_t flags = w.U16(p);
            GlyphPart part;
            part.glyph = w.U16(p + 2);
            p += 4;
            if (!(flags & 2)) return Fail(Name(g) + " places a component by points, which is not supported");
            if (flags & 1) {
                part.dx = w.S16(p), part.dy = w.S16(p + 2);
                p += 4;
            } else {
                part.dx = static_cast<std::int8_t>(w.U8(p)), part.dy = static_cast<std::int8_t>(w.U8(p + 1));
                p += 2;
            }
            // Matrix entries are fixed-point numbers with 14 fraction bits: 16384 is 1 and 8192 is
            // 0.5.
            auto scale = [&](std::uint64_t at) { return static_cast<float>(w.S16(at)) / 16384.0f; };
            if (flags & (1 << 3)) {
                part.a = part.d = scale(p);
                p += 2;
            } else if (flags & (1 << 6)) {
                part.a = scale(p), part.d = scale(p + 2);
                p += 4;
            } else if (flags & (1 << 7)) {
                part.a = scale(p), part.b = scale(p + 2), part.c = scale(p + 4), part.d = scale(p + 6);
                p += 8;
            }
            if (!w.ok) return Fail(Name(g) + " components run past its data");
            glyph.parts.push_back(part);
            more = (flags & (1 << 5)) != 0;
        }
        return true;
    }

    // Sizes and bounds of composites, after their parts; refuses cycles, deep nesting and coordinates that
    // the reader's transform would push out of 16 bits.
    bool Resolve(std::uint32_t g, int depth) {
        Glyph& glyph = m_glyphs[g];
        // A component shared by several composites is worked out once and then reused.
        if (glyph.state == Glyph::State::Done) return true;
        // Busy means the glyph is still on the current path of calls, so reaching it again is a
        // cycle.
        if (glyph.state == Glyph::State::Busy) return Fail(Name(g) + " contains itself");
        if (depth > kMaxNesting) return Fail(Name(g) + " nests components too deep");
        glyph.state = Glyph::State::Busy;
        std::uint64_t vertices = 0;
        double lo[2] = {0, 0}, hi[2] = {0, 0};
        for (std::size_t i = 0; i < m_glyphs[g].parts.size(); ++i) {
            const GlyphPart part = m_glyphs[g].parts[i];
            if (part.glyph >= m_numGlyphs) continue; // the reader draws nothing for it
            if (!Resolve(part.glyph, depth + 1)) return false;
            const Glyph& child = m_glyphs[part.glyph];
            if (child.vertices == 0) continue;
            vertices += child.vertices;
            if (vertices > kMaxGlyphVertices) return Fail(Name(g) + " has too many points");
            // m and n are the lengths of (a, b) and (c, d), and they scale the offset as well.
            // With a = d = 0.5, b = c = 0 and dx = 10, x = 100 becomes 0.5 * (50 + 10) = 30.
            const double m = std::sqrt(double{part.a} * part.a + double{part.b} * part.b);
            const double n = std::sqrt(double{part.c} * part.c + double{part.d} * part.d);
            // The transform is linear plus an offset, so the extremes of the child's box land on
            // its four corners and the points need not be walked.
            for (double x : {child.minX, child.maxX}) {
                for (double y : {child.minY, child.maxY}) {
                    const double tx = m * (part.a * x + part.c * y + part.dx);
                    const double ty = n * (part.b * x + part.d * y + part.dy);
                    // Written as a negated test so that a NaN also counts as out of range.
                    if (!(std::fabs(tx) <= kCoordLimit && std::fabs(ty) <= kCoordLimit))
                        return Fail(Name(g) + " places a component beyond the coordinate range");
                    lo[0] = std::min(lo[0], std::floor(tx)), hi[0] = std::max(hi[0], std::ceil(tx));
                    lo[1] = std::min(lo[1], std::floor(ty)), hi[1] = std::max(hi[1], std::ceil(ty));
                }
            }
        }
        Glyph& done = m_glyphs[g];
        done.vertices = vertices;
        done.minX = lo[0], done.maxX = hi[0], done.minY = lo[1], done.maxY = hi[1];
        done.state = Glyph::State::Done;
        return true;
    }

    // --- character map --------------------------------------------------------------------------------

    bool CharacterMap() {
        Window w = In(m_cmap);
        const std::uint64_t numMaps = w.U16(m_cmap.offset + 2);
        if (!w.Has(m_cmap.offset + 4, 8 * numMaps))
            return Fail("character map directory runs past its table");
        // The reader's choice: the last Unicode map (Microsoft BMP or full, or any Unicode-platform one).
        std::uint64_t map = 0;
        for (std::uint64_t i = 0; i < numMaps; ++i) {
            const std::uint64_t rec = m_cmap.offset + 4 + 8 * i;
            const std::uint16_t platform = w.U16(rec), encoding = w.U16(rec + 2);
            if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0)
                map = std::uint64_t{m_cmap.offset} + w.U32(rec + 4);
        }
        // 0 can only mean that no record matched, because Directory has refused a cmap table that
        // starts at offset 0.
        if (map == 0) return Fail("no Unicode character map");
        const std::uint16_t format = w.U16(map);
        if (!w.ok) return Fail("character map subtable runs past its table");
        bool mapped = false;
        switch (format) {
        case 0:
            mapped = MapFormat0(w, map);
            break;
        case 4:
            mapped = MapFormat4(w, map);
            break;
        case 6:
            mapped = MapFormat6(w, map);
            break;
        case 12:
        case 13:
            mapped = MapFormat12(w, map, format == 13);
            break;
        default:
            return Fail("character map format " + std::to_string(format) + " is not supported");
        }
        // An empty m_why tells a read past the table from a failure that has already been
        // reported, such as a glyph number refused by GlyphExists.
        if (!mapped && m_why.empty()) return Fail("character map subtable runs past its table");
        return mapped;
    }

    bool GlyphExists(std::uint64_t glyph) {
        if (glyph < m_numGlyphs) return true;
        return Fail("character map names glyph " + std::to_string(glyph) + " of " +
                    std::to_string(m_numGlyphs));
    }

    bool MapFormat0(Window& w, std::uint64_t map) {
        // The length includes a 6-byte header, so 262 gives 256 entries. Signed arithmetic makes a
        // length under 6 an empty loop rather than a huge one.
        const std::int64_t bytes = w.U16(map + 2);
        for (std::int64_t cp = 0; cp < bytes - 6; ++cp) {
            const std::uint8_t glyph = w.U8(map + 6 + static_cast<std::uint64_t>(cp));
            if (!w.ok) return false;
            if (!GlyphExists(glyph)) return false;
        }
        return w.ok;
    }

    bool MapFormat6(Window& w, std::uint64_t map) {
        // The first code point at offset 6 is not needed, as each entry of the array is checked
        // whichever character it belongs to.
        const std::uint64_t count = w.U16(map + 8);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint16_t glyph = w.U16(map + 10 + 2 * i);
            if (!w.ok) return false;
            if (!GlyphExists(glyph)) return false;
        }
        return w.ok;
    }

    bool MapFormat12(Window& w, std::uint64_t map, bool constant) {
        const std::uint64_t groups = w.U32(map + 12);
        // Ties the group count to the bytes present, which also bounds the loop below.
        if (!w.Has(map + 16, 12 * groups)) return false;
        for (std::uint64_t i = 0; i < groups; ++i) {
            const std::uint64_t at = map + 16 + 12 * i;
            const std::uint64_t first = w.U32(at), lastCp = w.U32(at + 4), glyph = w.U32(at + 8);
            if (first > lastCp) continue;
            // Glyph numbers rise with the code points in a group, so checking the last one is
            // enough: 65 to 90 from glyph 10 ends at 35. In the constant form the whole group
            // shares one glyph.
            if (!GlyphExists(constant ? glyph : glyph + (lastCp - first))) return false;
        }
        return true;
    }

    // Replays the reader's binary search for every code point of the plane, as it does it, reads checked.
    bool MapFormat4(Window& w, std::uint64_t map) {
        const std::uint16_t segcount = static_cast<std::uint16_t>(w.U16(map + 6) >> 1);
        const std::uint16_t searchRangeStart = static_cast<std::uint16_t>(w.U16(map + 8) >> 1);
        const std::uint16_t entrySelectorStart = w.U16(map + 10);
        const std::uint16_t rangeShift = static_cast<std::uint16_t>(w.U16(map + 12) >> 1);
        if (!w.ok) return false;
        // The search below repeats this many halvings for each of 65536 code points, so a limit of
        // 16 keeps the work near a million steps.
        if (entrySelectorStart > 16) return Fail("character map search is implausibly deep");
        const std::uint64_t endCount = map + 14;
        for (std::uint32_t cp = 0; cp <= 0xFFFF; ++cp) {
            std::uint16_t searchRange = searchRangeStart;
            std::uint16_t entrySelector = entrySelectorStart;
            std::uint32_t search = static_cast<std::uint32_t>(endCount);
            if (cp >= w.U16(std::uint64_t{search} + std::uint64_t{rangeShift} * 2)) search += rangeShift * 2u;
            search -= 2;
            while (entrySelector) {
                searchRange = static_cast<std::uint16_t>(searchRange >> 1);
                const std::uint16_t end = w.U16(std::uint64_t{search} + std::uint64_t{searchRange} * 2);
                if (cp > end) search += searchRange * 2u;
                --entrySelector;
            }
            search += 2;
            if (!w.ok) return false;
            const auto item =
                static_cast<std::uint16_t>((search - static_cast<std::uint32_t>(endCount)) >> 1);
            const std::uint64_t segs = std::uint64_t{segcount};
            // Four arrays of segs entries follow the 14-byte header: end codes, start codes,
            // deltas and offsets. The extra 2 skips a padding word after the end codes.
            const std::uint32_t start = w.U16(map + 14 + segs * 2 + 2 + 2 * std::uint64_t{item});
            const std::uint32_t last = w.U16(endCount + 2 * std::uint64_t{item});
            if (!w.ok) return false;
            if (cp < start || cp > last) continue;
            const std::uint16_t offset = w.U16(map + 14 + segs * 6 + 2 + 2 * std::uint64_t{item});
            std::uint64_t glyph = 0;
            // Without an offset the glyph is the code point plus a delta, cut to 16 bits: 65 with
            // delta -36 gives 29.
            if (offset == 0) {
                glyph = static_cast<std::uint16_t>(
                    cp +
                    static_cast<std::uint32_t>(w.S16(map + 14 + segs * 4 + 2 + 2 * std::uint64_t{item})));
            } else {
                // The offset counts from its own place in the offset array, so the address
                // includes the item's position there.
                glyph = w.U16(std::uint64_t{offset} + std::uint64_t{cp - start} * 2 + map + 14 + segs * 6 +
                              2 + 2 * std::uint64_t{item});
            }
            if (!w.ok) return false;
            if (!GlyphExists(glyph)) return false;
        }
        return true;
    }

    // --- kerning --------------------------------------------------------------------------------------

    bool Kern() {
        if (!m_kern.Present()) return true;
        Window w = In(m_kern);
        const std::uint64_t k = m_kern.offset;
        // The first subtable alone matters, and only if its coverage word is 1. Its pairs start at
        // 18 with 6 bytes each, so 100 pairs need a table of 618 bytes. The result of Has is
        // dropped because `ok` keeps it.
        if (w.U16(k + 2) >= 1 && w.U16(k + 8) == 1) w.Has(k + 18, 6 * std::uint64_t{w.U16(k + 10)});
        return w.ok ? true : Fail("kern table runs past its end");
    }

    bool Spend(std::uint64_t steps) {
        // The sum is kept after a refusal, so PairPositioning can tell a spent budget from a read
        // out of range.
        m_gposSteps += steps;
        return m_gposSteps <= kGposBudget;
    }

    // The highest coverage index a coverage table can give, or -1 for none; false when it runs out.
    bool CoverageReach(Window& w, std::uint64_t cov, std::int64_t& reach) {
        reach = -1;
        const std::uint16_t format = w.U16(cov);
        const std::uint64_t count = w.U16(cov + 2);
        if (format == 1) {
            if (!w.Has(cov + 4, 2 * count)) return false;
            reach = static_cast<std::int64_t>(count) - 1;
        } else if (format == 2) {
            if (!w.Has(cov + 4, 6 * count) || !Spend(count)) return false;
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint64_t r = cov + 4 + 6 * i;
                const std::int64_t first = w.U16(r), last = w.U16(r + 2), index = w.U16(r + 4);
                // A range numbers its glyphs upward from `index`: 10 to 19 from index 5 reaches
                // 14. A reversed range covers nothing.
                if (first <= last) reach = std::max(reach, index + last - first);
            }
        }
        return w.ok;
    }

    bool ClassDef(Window& w, std::uint64_t def) {
        // Format 1 holds a 2-byte class per glyph, format 2 a list of 6-byte ranges; the check is
        // that they fit, not which classes they name.
        const std::uint16_t format = w.U16(def);
        if (format == 1) return w.Has(def + 6, 2 * std::uint64_t{w.U16(def + 4)});
        if (format == 2) return w.Has(def + 4, 6 * std::uint64_t{w.U16(def + 2)});
        return w.ok;
    }

    bool PairSubtable(Window& w, std::uint64_t table) {
        const std::uint16_t posFormat = w.U16(table);
        std::int64_t reach = -1;
        if (!CoverageReach(w, table + w.U16(table + 2), reach)) return false;
        if (reach < 0) return true;
        const std::uint16_t vf1 = w.U16(table + 4), vf2 = w.U16(table + 6);
        // The reader applies a pair only when it changes the first glyph's advance and nothing
        // else, so other value formats need no check beyond this point.
        if (vf1 != 4 || vf2 != 0) return w.ok;
        if (posFormat == 1) {
            const std::int64_t pairSets = w.U16(table + 8);
            if (!Spend(static_cast<std::uint64_t>(reach) + 1)) return false;
            // Walks each index the coverage table can reach, even past pairSets, because the
            // reader fetches the pair set's offset and count before it compares the index with
            // that number.
            for (std::int64_t ci = 0; ci <= reach && w.ok; ++ci) {
                const std::uint64_t pairs = table + w.U16(table + 10 + 2 * static_cast<std::uint64_t>(ci));
                const std::uint64_t count = w.U16(pairs);
                if (ci < pairSets) w.Has(pairs + 2, 4 * count);
            }
        } else if (posFormat == 2) {
            if (!ClassDef(w, table + w.U16(table + 8)) || !ClassDef(w, table + w.U16(table + 10)))
                return false;
            const std::uint64_t class1 = w.U16(table + 12), class2 = w.U16(table + 14);
            // One 2-byte value per pair of classes: 10 by 20 classes take 400 bytes.
            w.Has(table + 16, 2 * class1 * class2);
        }
        return w.ok;
    }

    bool PairPositioning() {
        if (!m_gpos.Present()) return true;
        Window w = In(m_gpos);
        const std::uint64_t gpos = m_gpos.offset;
        // The reader ignores a GPOS table of another version, so that is accepted unless these
        // reads ran out.
        if (w.U16(gpos) != 1 || w.U16(gpos + 2) != 0)
            return w.ok ? true : Fail("GPOS table runs past its end");
        const std::uint64_t list = gpos + w.U16(gpos + 8);
        const std::uint64_t lookups = w.U16(list);
        if (lookups > kMaxLookups) return Fail("GPOS has too many lookups");
        std::uint32_t pairSubtables = 0;
        for (std::uint64_t i = 0; i < lookups && w.ok; ++i) {
            const std::uint64_t lookup = list + w.U16(list + 2 + 2 * i);
            const std::uint16_t type = w.U16(lookup);
            const std::uint64_t subtables = w.U16(lookup + 4);
            // Type 2 is pair adjustment, the one kind of lookup the reader uses for kerning.
            if (type != 2) continue;
            pairSubtables += static_cast<std::uint32_t>(subtables);
            if (pairSubtables > kMaxPairSubtables) return Fail("GPOS has too many pair-kerning subtables");
            for (std::uint64_t s = 0; s < subtables && w.ok; ++s) {
                // The reason is left to the tests after the loops: the budget first, then the
                // window.
                if (!PairSubtable(w, lookup + w.U16(lookup + 6 + 2 * s))) break;
            }
        }
        if (m_gposSteps > kGposBudget) return Fail("GPOS pair kerning is too large to check");
        return w.ok ? true : Fail("GPOS table runs past its end");
    }
};

} // namespace

bool CheckTrueType(const std::vector<unsigned char>& data, std::string& why) {
    // CharacterMap takes an empty reason to mean that none was given yet, so text left by the
    // caller has to go first.
    why.clear();
    return Checker(data, why).Run();
}

} // namespace engine
