// Writes JSON for people: an object or array that holds only plain values
// (a field, an index, a row) stays on one line; the rest is indented.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>

namespace zqdb {

void print_json(std::ostream& out, const nlohmann::ordered_json& j);

}  // namespace zqdb
