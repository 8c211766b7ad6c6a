/*
 * Maps the environment value to a listing source and sets it on the manager; matching is exact, so
 * "STAT" is unknown.
 */
#include "efs/listing_choice.h"

#include <cstdlib>

namespace lumo {

std::optional<efs_mgr::listing_source> listing_source_named(const std::string& value) {
    if (value.empty() || value == "reply") return efs_mgr::listing_source::reply_details;
    if (value == "stat") return efs_mgr::listing_source::stat_every_entry;
    return std::nullopt;
}

bool apply_listing_choice(efs_mgr& mgr, std::string& unknown) {
    const char* value = std::getenv(listing_variable);
    // An unset variable leaves the source untouched, whereas an empty one sets reply_details.
    if (!value) return true;
    const std::optional<efs_mgr::listing_source> source = listing_source_named(value);
    if (!source) {
        unknown = value;
        return false;
    }
    mgr.set_listing_source(*source);
    return true;
}

}  // namespace lumo
