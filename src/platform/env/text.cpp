/*
 * Converts text between UTF-8 and CP932 with iconv, checks UTF-8 by hand, and splits decoded text
 * into comma-separated items or into lines. read_text_items and read_text_lines read the file
 * through the Env and decode it with decode_text, trying UTF-8 first and then CP932. They split
 * the text only when decoding succeeds. Both splitters use skip_line_end, so CR LF, LF and CR each
 * count as one line end.
 */
#include "platform/env/text.h"

#include <cerrno>
#include <iconv.h>

#include "platform/env/env.h"

namespace zq::env {

namespace {

// One iconv conversion of a whole text; nullopt on any invalid or
// unconvertible sequence (no transliteration, no skipping).
std::optional<std::string> convert(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  // Starts with 4 output bytes per input byte plus 16, so 3 input bytes get 28 bytes of room;
  // E2BIG below doubles it when that is not enough.
  out.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  bool ok = true;
  while (src_left > 0) {
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) {
      // On E2BIG iconv has already advanced src and dst, so the bytes written are counted first
      // and dst is re-pointed after the resize, because the buffer may move.
      if (errno == E2BIG) {
        std::size_t used = out.size() - dst_left;
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dst_left = out.size() - used;
        continue;
      }
      // Any other failure, such as an invalid or incomplete input sequence, ends the conversion
      // and yields nullopt.
      ok = false;
      break;
    }
  }
  // Flush any shift state (none for these encodings, but harmless).
  if (ok && iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1)) ok = false;
  iconv_close(cd);
  if (!ok) return std::nullopt;
  // Cuts off the unused tail of the buffer.
  out.resize(out.size() - dst_left);
  return out;
}

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// Skips one line end (CR LF, LF or CR) at `i`, if there is one.
void skip_line_end(std::string_view t, std::size_t& i) {
  if (i < t.size() && t[i] == '\r') {
    ++i;
    if (i < t.size() && t[i] == '\n') ++i;
  } else if (i < t.size() && t[i] == '\n') {
    ++i;
  }
}

Status read_decoded(Env& env, const std::string& path, std::string* text) {
  std::string bytes;
  Status s = env.read_file(path, &bytes);
  if (!s.ok()) return s;
  auto decoded = decode_text(bytes);
  // An undecodable file gives EILSEQ with a message naming the path.
  if (!decoded) return Status(EILSEQ, "'" + path + "' は UTF-8 でもシフト JIS でもないため、テキストとして読めません。");
  *text = std::move(*decoded);
  return Status();
}

}  // namespace

std::optional<std::string> utf8_to_cp932(std::string_view utf8) {
  // Invalid UTF-8 is refused before iconv is opened.
  if (!is_valid_utf8(utf8)) return std::nullopt;
  return convert("CP932", "UTF-8", utf8);
}

std::optional<std::string> cp932_to_utf8(std::string_view cp932) {
  return convert("UTF-8", "CP932", cp932);
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t cp;
    // ASCII bytes stand alone. Lead bytes C0, C1 and F5–FF are rejected, and so are bare
    // continuation bytes 80–BF. Starting two-byte leads at C2 already excludes two-byte overlong
    // forms.
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Example: E2 82 AC starts with cp = 2, then becomes 0x82, then 0x20AC. That is at least
      // 0x800, so it passes the check below.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::optional<std::string> decode_text(std::string_view bytes) {
  if (is_valid_utf8(bytes)) {
    // The byte-order mark is dropped only from text that is valid UTF-8.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return std::string(bytes);
  }
  // Anything that is not valid UTF-8 is tried as CP932; nullopt when that fails too.
  return cp932_to_utf8(bytes);
}

std::vector<std::string> split_input_items(std::string_view t) {
  std::vector<std::string> items;
  std::size_t i = 0;
  // Each pass reads one item. Example: `a, "b,c" x,` gives "a", then "b,c" (the " x" is skipped),
  // then the empty item after the final comma.
  while (i < t.size()) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    std::string item;
    if (i < t.size() && t[i] == '"') {
      auto close = t.find('"', i + 1);
      // An unclosed quote runs to the end of the text.
      if (close == std::string_view::npos) close = t.size();
      item.assign(t.substr(i + 1, close - i - 1));
      i = close < t.size() ? close + 1 : close;
      // Whatever stands between the closing quote and the delimiter is lost.
      while (i < t.size() && t[i] != ',' && !is_line_end(t[i])) ++i;
    } else {
      std::size_t start = i;
      while (i < t.size() && t[i] != ',' && !is_line_end(t[i])) ++i;
      std::string_view raw = t.substr(start, i - start);
      while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
      item.assign(raw);
    }
    items.push_back(std::move(item));
    if (i < t.size() && t[i] == ',') {
      ++i;
      // A comma at the very end of the text or of a line still ends an
      // item: the empty one that follows it.
      if (i >= t.size() || is_line_end(t[i])) {
        items.emplace_back();
        skip_line_end(t, i);
      }
    } else {
      // On an empty line the unquoted branch stops at once and pushes "", and skip_line_end moves
      // past that line end. So each empty line is one empty item.
      skip_line_end(t, i);
    }
  }
  return items;
}

std::vector<std::string> split_lines(std::string_view t) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  // The loop stops at the end of the text, so "a\r\nb\n" gives {"a", "b"} with no empty line after
  // the last one, while "\n\n" gives {"", ""}.
  while (i < t.size()) {
    std::size_t start = i;
    while (i < t.size() && !is_line_end(t[i])) ++i;
    lines.emplace_back(t.substr(start, i - start));
    skip_line_end(t, i);
  }
  return lines;
}

Status read_text_items(Env& env, const std::string& path, std::vector<std::string>* items) {
  std::string text;
  Status s = read_decoded(env, path, &text);
  if (s.ok()) *items = split_input_items(text);
  return s;
}

Status read_text_lines(Env& env, const std::string& path, std::vector<std::string>* lines) {
  std::string text;
  Status s = read_decoded(env, path, &text);
  if (s.ok()) *lines = split_lines(text);
  return s;
}

}  // namespace zq::env
