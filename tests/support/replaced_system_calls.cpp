/*
 * Keeps its own copy of the table in force while it lives; calls_ is declared before previous_, so
 * it is filled before its address goes in force.
 */
#include "support/replaced_system_calls.h"

#include "platform/env/system_calls_in_force.h"

namespace zq::test {

ReplacedSystemCalls::ReplacedSystemCalls(const env::internal::SystemCalls& calls)
    : calls_(calls), previous_(env::internal::exchange_system_calls(&calls_)) {}

ReplacedSystemCalls::~ReplacedSystemCalls() { env::internal::exchange_system_calls(previous_); }

}  // namespace zq::test
