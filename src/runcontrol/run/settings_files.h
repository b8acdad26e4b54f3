// The two settings files beside the program, ZQSYS.ini and ZQ.ini, which
// give the registry suffix.
#pragma once

#include <string>
#include <string_view>

namespace zq::rc {

struct RunContext;

// Keys of ZQ.ini that are accepted without effect and without a warning:
// the three the estimation system documents, and "区分", which the installed
// ZQSYS.ini carries and which older installations also wrote into ZQ.ini.
bool is_silent_ini_key(std::string_view key);

// Reads ZQSYS.ini and then ZQ.ini of ctx.gstrapp (each only when present)
// and sets ctx.gstrreg:
//  - ZQSYS.ini is read item by item (a comma ends an unquoted item); every
//    "レジストリ" item sets the suffix, a later one replacing an earlier one;
//    other keys are passed over.
//  - ZQ.ini is read line by line; "レジストリ" sets the suffix only while it
//    is still empty; a key that is neither that nor a silent key shows the
//    unexpected-select warning and the reading goes on.
// An item without "=" is passed over; otherwise the key is the text before
// the first "=" and the value the rest, neither trimmed. Throws
// std::runtime_error when a present file cannot be read, and PathFault when
// one cannot be looked at.
void read_settings_files(RunContext& ctx);

}  // namespace zq::rc
