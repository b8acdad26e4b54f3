/*
 * Converts UTF-8 text to CP932 in one iconv pass into a buffer sized for two output bytes per
 * input byte, then trims the buffer to what was written; once the converter opens, the unique_ptr
 * closes it on every return.
 */
#include "platform/archive/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace zq::archive {

namespace {

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

}  // namespace

std::optional<std::string> utf8_to_cp932(std::string_view text) {
  iconv_t raw = iconv_open("CP932", "UTF-8");
  if (raw == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::unique_ptr<void, IconvCloser> cd(raw);

  std::string in(text);
  std::string out(in.size() * 2 + 4, '\0');  // CP932 never needs more than 2 bytes a character
  char* src = in.data();
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  if (iconv(raw, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) return std::nullopt;
  // A null input asks iconv to write whatever bytes end the output's shift state, so the result is
  // complete.
  if (iconv(raw, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - dst_left);
  return out;
}

}  // namespace zq::archive
