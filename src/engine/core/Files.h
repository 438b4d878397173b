#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

/// The most any file the programs read may hold; bigger is refused before it fills memory.
inline constexpr std::size_t kMaxFileBytes = std::size_t{64} * 1024 * 1024;

/// Reads the whole of `file` into `out` in one pass, so pipes and /dev/stdin work too. False with `error`
/// ("FILE: why", one line) when it cannot be opened, is a folder, fails while being read or holds more than
/// `limit` bytes.
/// `what` names the kind of file in the message ("FILE: cannot open the scene file (...)").
bool ReadWholeFile(const std::string& file, std::string& out, std::string& error, const char* what = "file",
                   std::size_t limit = kMaxFileBytes);

/// Writes `bytes` as the whole of `file` (replacing it) and closes it, checking every step, so a full disk
/// or /dev/full is an error and not a silently short file. False with `error` ("FILE: why").
bool WriteWholeFile(const std::string& file, std::string_view bytes, std::string& error);

} // namespace engine
