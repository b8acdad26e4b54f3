// What a test needs to put a table of system calls of its own in force
// (system_calls.h); the program itself never calls it. The replacing class
// lives with the tests (tests/support/replaced_system_calls.h).
#pragma once

#include "platform/env/system_calls.h"

namespace zq::env::internal {

// Puts `calls` in force (it must live until it is taken out again) and
// answers the table that was in force before, which the caller puts back
// when it is done.
const SystemCalls* exchange_system_calls(const SystemCalls* calls) noexcept;

}  // namespace zq::env::internal
