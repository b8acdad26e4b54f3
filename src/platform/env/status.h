// Status: the outcome of one operating-system call made through the Env.
// Success has code 0; a failure carries the system's error number (errno) and
// a readable Japanese description that names the path involved, so a caller
// can both return "the platform's error number" and show what went wrong.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

namespace zq::env {

// The Japanese description of the error number `err` met on `what` (a path,
// a program or another named thing), naming it: for example
// "ファイルまたはフォルダ '/sys/ZQS.MDB' が見つかりません。". Every number
// has one; a number without a text of its own is described with its value.
// The system's own (English) text never appears.
std::string errno_description(int err, std::string_view what);

// Whether a look at a path that failed with the system's error `err` found
// that nothing is there: ENOENT (no such name) or ENOTDIR (a part of the path
// is no folder). Any other failure (no access to a folder on the way, a
// failing disk, a loop of links) says nothing of what is there.
constexpr bool nothing_there(int err) noexcept { return err == ENOENT || err == ENOTDIR; }

class Status {
 public:
  Status() = default;  // success
  Status(int code, std::string message) : code_(code), message_(std::move(message)) {}

  static Status ok_status() { return Status(); }
  // Failure with error number `err` (an errno value, never 0) for `what`,
  // described by errno_description.
  static Status from_errno(int err, const std::string& what);

  bool ok() const noexcept { return code_ == 0; }
  int code() const noexcept { return code_; }  // errno; 0 on success
  const std::string& message() const noexcept { return message_; }

 private:
  int code_ = 0;
  std::string message_;
};

}  // namespace zq::env
