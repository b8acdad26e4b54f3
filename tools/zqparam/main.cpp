// zqparam: a stand-in for the estimation system's parameter component, for
// the demo installation and the tests. It reads one request from its
// standard input and answers on its standard output (the protocol of
// src/runcontrol/ops/parameter_component.h):
//
//   mode "ミルベア設定学習初期化" with an entry "初期値":
//       {"result": true, "設定値": <the initial value>}
//   any other request:
//       {"result": false}
//
// Input that is not a request ends it with exit status 2 and a message on
// standard error.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

// The value of entry `key` of the request, or null when it has none.
const Json* entry(const Json& request, const std::string& key) {
  for (const Json& e : request.at("entries")) {
    if (e.at("key") == key) return &e.at("value");
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: %s < request.json\n", argv[0]);
    return 2;
  }
  try {
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    const Json request = Json::parse(input);
    Json answer{{"result", false}};
    const Json* mode = entry(request, "モード");
    const Json* initial = entry(request, "初期値");
    if (mode && *mode == "ミルベア設定学習初期化" && initial) {
      answer["result"] = true;
      answer["設定値"] = *initial;
    }
    std::cout << answer.dump() << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zqparam: not a request: %s\n", e.what());
    return 2;
  }
}
