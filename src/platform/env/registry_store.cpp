/*
 * Keeps settings and machine values as vectors of records searched linearly with iequals, with at
 * most one record per case-blind name, so the first spelling stays and order is that of first
 * save. serialize writes one tab-separated line per pair with backslash escapes. parse reads that
 * text back by replaying save_setting and set_machine, so a parsed store obeys the same rules as
 * an edited one.
 */
#include "platform/env/registry_store.h"

#include <algorithm>

#include "platform/env/path.h"
#include "platform/env/text.h"

namespace zq::env::internal {

namespace {

template <typename Pairs>
auto find_pair(Pairs& pairs, std::string_view key) {
  return std::find_if(pairs.begin(), pairs.end(),
                      [&](const auto& p) { return iequals(p.first, key); });
}

// A case-blind match keeps its spelling and only its value changes: saving "Width" after "width"
// updates the entry still named "width".
void put(SettingPairs& pairs, std::string_view key, std::string_view value) {
  auto it = find_pair(pairs, key);
  if (it != pairs.end())
    it->second.assign(value);
  else
    pairs.emplace_back(std::string(key), std::string(value));
}

// Escaping tab and newline keeps each field on one line and free of raw tabs, so parse can split
// on them; a value a<tab>b is written as a\tb.
void escape_into(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    // A backslash at the very end, or one before any character other than \, t, n or r, makes the
    // whole text malformed.
    if (++i == s.size()) return std::nullopt;
    switch (s[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

}  // namespace

// Returns at the first matching section, since save_setting keeps at most one per app and section;
// the pointer stays valid only until the store is next changed.
const std::string* RegistryStore::find_setting(std::string_view app, std::string_view section,
                                               std::string_view key) const {
  for (const auto& s : sections) {
    if (!iequals(s.app, app) || !iequals(s.name, section)) continue;
    auto it = find_pair(s.pairs, key);
    return it == s.pairs.end() ? nullptr : &it->second;
  }
  return nullptr;
}

void RegistryStore::save_setting(std::string_view app, std::string_view section,
                                 std::string_view key, std::string_view value) {
  for (auto& s : sections) {
    if (iequals(s.app, app) && iequals(s.name, section)) {
      put(s.pairs, key, value);
      return;
    }
  }
  sections.push_back(Section{std::string(app), std::string(section), {}});
  put(sections.back().pairs, key, value);
}

SettingPairs RegistryStore::all_settings(std::string_view app, std::string_view section) const {
  for (const auto& s : sections)
    if (iequals(s.app, app) && iequals(s.name, section)) return s.pairs;
  return {};
}

bool RegistryStore::delete_setting(std::string_view app, std::string_view section,
                                   std::string_view key) {
  for (auto s = sections.begin(); s != sections.end(); ++s) {
    if (!iequals(s->app, app) || !iequals(s->name, section)) continue;
    if (key.empty()) {
      // Returns at once, because the erase invalidates s.
      sections.erase(s);
      return true;
    }
    auto it = find_pair(s->pairs, key);
    if (it == s->pairs.end()) return false;
    s->pairs.erase(it);
    // A section whose last key goes is removed too, so all_settings then gives nothing and
    // serialize writes nothing of it.
    if (s->pairs.empty()) sections.erase(s);
    return true;
  }
  return false;
}

const std::string* RegistryStore::find_machine(std::string_view path, std::string_view name) const {
  for (const auto& k : machine) {
    if (!iequals(k.path, path)) continue;
    auto it = find_pair(k.values, name);
    return it == k.values.end() ? nullptr : &it->second;
  }
  return nullptr;
}

void RegistryStore::set_machine(std::string_view path, std::string_view name,
                                std::string_view value) {
  for (auto& k : machine) {
    if (iequals(k.path, path)) {
      put(k.values, name, value);
      return;
    }
  }
  machine.push_back(MachineKey{std::string(path), {}});
  put(machine.back().values, name, value);
}

std::string RegistryStore::serialize() const {
  // parse skips this line, as it skips any line starting with '#'.
  std::string out = "# zq registry: S app section key value / M key-path name value\n";
  auto field = [&out](std::string_view f) {
    out += '\t';
    escape_into(out, f);
  };
  for (const auto& s : sections) {
    for (const auto& [k, v] : s.pairs) {
      out += 'S';
      field(s.app);
      field(s.name);
      field(k);
      field(v);
      out += '\n';
    }
  }
  for (const auto& m : machine) {
    for (const auto& [k, v] : m.values) {
      out += 'M';
      field(m.path);
      field(k);
      field(v);
      out += '\n';
    }
  }
  return out;
}

// Duplicate records merge through save_setting: for two S lines with keys "K" and then "k", the
// later value wins under the spelling "K".
std::optional<RegistryStore> RegistryStore::parse(std::string_view text) {
  RegistryStore store;
  for (const std::string& line : split_lines(text)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      auto tab = line.find('\t', start);
      // When no tab is left, tab is npos, and the length npos - start still reaches the end of the
      // line, so the last field is taken whole.
      auto f = unescape(std::string_view(line).substr(start, tab - start));
      if (!f) return std::nullopt;
      fields.push_back(std::move(*f));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    // fields[0] always exists, since the loop pushes at least one field; a wrong record letter or
    // field count rejects the whole text.
    if (fields[0] == "S" && fields.size() == 5)
      store.save_setting(fields[1], fields[2], fields[3], fields[4]);
    else if (fields[0] == "M" && fields.size() == 4)
      store.set_machine(fields[1], fields[2], fields[3]);
    else
      return std::nullopt;
  }
  return store;
}

}  // namespace zq::env::internal
