// UTF-8 to CP932 (Windows Shift-JIS), for names stored in archives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zq::archive {

// The CP932 bytes of text; nullopt when text is not valid UTF-8 or holds a
// character that CP932 lacks.
std::optional<std::string> utf8_to_cp932(std::string_view text);

}  // namespace zq::archive
