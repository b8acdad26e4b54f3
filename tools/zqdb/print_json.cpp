#include "print_json.h"

#include <string>

namespace zqdb {
namespace {

using nlohmann::ordered_json;

// True when the value reads well on one line: an object whose members hold
// no objects or arrays of them (a field, an index), or an array of plain
// values (a row). A list of rows gets one line per row.
bool is_flat(const ordered_json& j) {
  if (!j.is_structured()) return true;
  for (const auto& e : j) {
    if (e.is_object()) return false;
    if (e.is_array() && (j.is_array() || !e.empty())) {
      for (const auto& inner : e) {
        if (inner.is_structured()) return false;
      }
      if (j.is_array()) return false;
    }
  }
  return true;
}

// One line with a blank after each comma and colon.
void print_inline(std::ostream& out, const ordered_json& j) {
  if (j.is_object()) {
    out << "{";
    bool first = true;
    for (const auto& item : j.items()) {
      out << (first ? "" : ", ") << ordered_json(item.key()).dump() << ": ";
      print_inline(out, item.value());
      first = false;
    }
    out << "}";
  } else if (j.is_array()) {
    out << "[";
    bool first = true;
    for (const auto& e : j) {
      out << (first ? "" : ", ");
      print_inline(out, e);
      first = false;
    }
    out << "]";
  } else {
    out << j.dump();
  }
}

void print_at(std::ostream& out, const ordered_json& j, int depth) {
  if (is_flat(j) || j.empty()) {
    print_inline(out, j);
    return;
  }
  const std::string pad(static_cast<size_t>(depth + 1) * 2, ' ');
  const std::string close_pad(static_cast<size_t>(depth) * 2, ' ');
  bool first = true;
  if (j.is_object()) {
    out << "{\n";
    for (const auto& item : j.items()) {
      out << (first ? "" : ",\n") << pad << ordered_json(item.key()).dump() << ": ";
      print_at(out, item.value(), depth + 1);
      first = false;
    }
    out << "\n" << close_pad << "}";
  } else {
    out << "[\n";
    for (const auto& e : j) {
      out << (first ? "" : ",\n") << pad;
      print_at(out, e, depth + 1);
      first = false;
    }
    out << "\n" << close_pad << "]";
  }
}

}  // namespace

void print_json(std::ostream& out, const ordered_json& j) {
  print_at(out, j, 0);
  out << "\n";
}

}  // namespace zqdb
