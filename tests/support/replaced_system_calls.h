// A process-wide replacement of the table of system calls that the
// database layer makes outside the Env (platform/env/system_calls.h), for
// tests: its table is in force for as long as it lives.
#pragma once

#include "platform/env/system_calls.h"

namespace zq::test {

// Puts `calls` in force for as long as it lives; the table in force before
// comes back when it goes. Replacements nest, and go in the reverse order
// of their making. A call that began while it was in force must have ended
// before it goes (a test joins the threads it started first).
class ReplacedSystemCalls {
 public:
  explicit ReplacedSystemCalls(const env::internal::SystemCalls& calls);
  ~ReplacedSystemCalls();
  ReplacedSystemCalls(const ReplacedSystemCalls&) = delete;
  ReplacedSystemCalls& operator=(const ReplacedSystemCalls&) = delete;

  // The table that was in force before this one.
  const env::internal::SystemCalls& previous() const noexcept { return *previous_; }

 private:
  const env::internal::SystemCalls calls_;
  const env::internal::SystemCalls* previous_;
};

}  // namespace zq::test
