// Key lists "k1=a;k2=b;": one entry per key, each closed by ";". A key is
// recognised only where an entry can begin (the start of the list or right
// after a ";"), so "k" does not match inside "xk=1;".
#include <string>
#include <string_view>

#include "runcontrol/common/helpers.h"

namespace zq::rc {
namespace {

// Offset of the first character after `key=` of the first entry for `key`,
// or npos when the list holds no such entry.
std::size_t entry_value_start(std::string_view list, std::string_view key) {
  std::string head = std::string(key) + "=";
  if (list.substr(0, head.size()) == head) return head.size();
  std::string inner = ";" + head;
  std::size_t at = list.find(inner);
  if (at == std::string_view::npos) return std::string_view::npos;
  return at + inner.size();
}

}  // namespace

void key_get(std::string_view list, std::string_view key, std::string& value) {
  value.clear();
  std::size_t start = entry_value_start(list, key);
  if (start == std::string_view::npos) return;
  std::string_view rest = list.substr(start);
  std::size_t end = rest.find(';');
  // An entry without its closing ";" is not read.
  if (end == std::string_view::npos) return;
  value.assign(rest.substr(0, end));
}

void key_set(std::string& list, std::string_view key, std::string_view value) {
  std::size_t start = entry_value_start(list, key);
  if (start == std::string::npos) {
    if (value.empty()) return;
    if (!list.empty() && list.back() != ';') list += ';';
    list.append(key).append("=").append(value).append(";");
    return;
  }
  // The entry begins at `key` (start minus the key and its "=").
  std::size_t entry = start - key.size() - 1;
  std::string_view rest = std::string_view(list).substr(start);
  std::size_t semi = rest.find(';');
  std::string tail;
  if (semi == std::string_view::npos) {
    tail = ";";
  } else {
    // Removing the entry drops its own ";" too.
    tail = std::string(rest.substr(value.empty() ? semi + 1 : semi));
  }
  std::string out = list.substr(0, entry);
  if (!value.empty()) out.append(key).append("=").append(value);
  out += tail;
  list = std::move(out);
}

}  // namespace zq::rc
