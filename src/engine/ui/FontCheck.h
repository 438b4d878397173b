#pragma once

#include <string>
#include <vector>

namespace engine {

/// Whether the TrueType reader can be handed `data` (a whole .ttf) for metrics, kerning and glyph
/// rasterising without reading outside it, looping without end or overflowing a coordinate. The reader
/// trusts every offset and count in the file, so each structure it walks is checked here the way it walks
/// it: the table directory, head/hhea/hmtx/maxp, the character map it picks (every code point it can map
/// lands on a glyph that exists), every glyph outline in glyf/loca (composites included, without cycles,
/// too deep nesting or coordinates that overflow), the kern table and the pair-kerning lookups of GPOS.
/// CFF outlines and collections are refused. False with `why` (one phrase) for anything else.
bool CheckTrueType(const std::vector<unsigned char>& data, std::string& why);

} // namespace engine
