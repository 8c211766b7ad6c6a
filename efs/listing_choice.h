// Where listings take their entries' details from, as the user chose it in the
// environment: LUMO_LISTING=stat makes every listing stat each file and directory (two
// exchanges per entry), for a phone whose directory replies carry details that cannot
// be trusted; LUMO_LISTING=reply, empty or unset keeps the default, the details of the
// directory replies where they are plausible.
#pragma once

#include <optional>
#include <string>

#include "efs/efs_mgr.h"

namespace lumo {

constexpr const char* listing_variable = "LUMO_LISTING";

// The source a value of LUMO_LISTING names; nothing for a value it does not know.
std::optional<efs_mgr::listing_source> listing_source_named(const std::string& value);

// Sets `mgr`'s listing source from LUMO_LISTING. A value it does not know changes
// nothing and is handed back in `unknown`, for the front end to warn about; false then.
bool apply_listing_choice(efs_mgr& mgr, std::string& unknown);

}  // namespace lumo
