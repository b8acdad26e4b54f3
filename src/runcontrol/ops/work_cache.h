// Cached copies in the work database: tables "U" and "C" followed by the
// three digits of a data table (U040 and C040 for T040). After a data table
// changes shape its caches are deleted; the estimation system builds them
// again. Only the full run knows the work database's path.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zq::rc {

struct RunContext;

// The cache names of a data table: {"U" + digits, "C" + digits}.
std::string cache_name(char prefix, std::string_view data_table);

// With an empty work path, nothing (not even an open). Otherwise opens the
// work database into db 4 (its own password), deletes the caches of
// `data_table` (exact names; a missing cache is no error), closes db 4.
void drop_work_cache(RunContext& ctx, std::string_view work_path, std::string_view data_table);
// The name-list form: deletes each table of `cache_names` the work database has.
void drop_work_cache(RunContext& ctx, std::string_view work_path,
                     std::span<const std::string> cache_names);

}  // namespace zq::rc
