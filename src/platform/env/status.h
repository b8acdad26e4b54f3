// Status: the outcome of one operating-system call made through the Env.
// Success has code 0; a failure carries the system's error number (errno) and
// a readable description that names the path involved, so a caller can both
// return "the platform's error number" and show what went wrong.
#pragma once

#include <string>
#include <utility>

namespace zq::env {

class Status {
 public:
  Status() = default;  // success
  Status(int code, std::string message) : code_(code), message_(std::move(message)) {}

  static Status ok_status() { return Status(); }
  // Failure with error number `err` (an errno value, never 0) for `what`,
  // described as strerror(err) followed by ": " and `what`.
  static Status from_errno(int err, const std::string& what);

  bool ok() const noexcept { return code_ == 0; }
  int code() const noexcept { return code_; }  // errno; 0 on success
  const std::string& message() const noexcept { return message_; }

 private:
  int code_ = 0;
  std::string message_;
};

}  // namespace zq::env
