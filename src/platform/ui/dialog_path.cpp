/*
 * Turns what was typed into a file dialog into a path, or into a refusal message, and lists a
 * filter's descriptions. resolve_dialog_input applies its steps in a fixed order: proposed name,
 * initial folder, default extension, then the existence checks. Because of that order, the default
 * extension is already on the name when kFileMustExist tests it.
 */
#include "platform/ui/dialog_path.h"

#include <filesystem>
#include <system_error>

#include "platform/ui/answers.h"

namespace zq::ui {

namespace fs = std::filesystem;

std::variant<std::string, DialogRefusal> resolve_dialog_input(std::string_view input,
                                                              const FileDialogRequest& request) {
  std::string name(trim_blanks(input));
  if (name.empty()) name = request.file_name;
  if (name.empty()) return std::string();

  fs::path path(name);
  if (path.is_relative() && !request.initial_dir.empty()) {
    path = fs::path(request.initial_dir) / path;
  }
  // Example: "report" with initial_dir "/data" and default_ext "csv" becomes "/data/report.csv". A
  // path ending in a separator has no filename, so it gets no extension.
  if (!request.default_ext.empty() && !path.has_extension() && path.has_filename()) {
    path += "." + request.default_ext;
  }
  if (!path.has_filename()) {
    return DialogRefusal{"ファイル名がありません: " + path.string()};
  }

  // The error_code overloads keep filesystem errors from throwing; an error reads as "not a
  // folder" or "not a file".
  std::error_code ec;
  if (request.flags & dialog_flags::kPathMustExist) {
    // A bare file name is checked against the current directory.
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!fs::is_directory(parent, ec)) {
      return DialogRefusal{"フォルダーが見つかりません: " + parent.string()};
    }
  }
  if ((request.flags & dialog_flags::kFileMustExist) && !fs::is_regular_file(path, ec)) {
    return DialogRefusal{"ファイルが見つかりません: " + path.string()};
  }
  return path.string();
}

std::vector<std::string> filter_descriptions(std::string_view filter) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  int index = 0;
  // Pieces separated by '|' alternate between description and pattern, and only the even ones are
  // kept. "Data (*.mdb)|*.mdb|All (*.*)|*.*" gives {"Data (*.mdb)", "All (*.*)"}. An empty filter
  // gives an empty list.
  while (pos <= filter.size() && !filter.empty()) {
    const auto bar = filter.find('|', pos);
    const auto item = filter.substr(pos, bar == std::string_view::npos ? std::string_view::npos : bar - pos);
    if (index % 2 == 0) out.emplace_back(item);
    ++index;
    if (bar == std::string_view::npos) break;
    pos = bar + 1;
  }
  return out;
}

}  // namespace zq::ui
