// How a file dialog turns what the user typed into the chosen file's path,
// shared by the terminal dialog and the answers file.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/ui/ui.h"

namespace zq::ui {

// A reason the dialog does not accept the name, to be shown before it asks
// again.
struct DialogRefusal {
  std::string message;
};

// Resolves input against the request: an empty input takes the proposed
// file_name; a relative name is taken from initial_dir; a name without an
// extension gets default_ext; kPathMustExist and kFileMustExist are checked.
// An empty input with no proposed name gives an empty path, which the caller
// handles as "no file named".
std::variant<std::string, DialogRefusal> resolve_dialog_input(std::string_view input,
                                                              const FileDialogRequest& request);

// The filter's descriptions ("Data (*.mdb)"), for display.
std::vector<std::string> filter_descriptions(std::string_view filter);

}  // namespace zq::ui
