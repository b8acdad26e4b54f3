#include "platform/env/status.h"

#include <cstring>

namespace zq::env {

Status Status::from_errno(int err, const std::string& what) {
  std::string text = std::strerror(err);
  if (!what.empty()) text += ": " + what;
  return Status(err, std::move(text));
}

}  // namespace zq::env
