// Renaming on the phone with rename(2)'s meaning, for every front end: an existing
// file (or link) at the new name is replaced. Some phones refuse to rename onto an
// existing entry (EEXIST): then what is at the new name, unless it is a directory, is
// removed and the rename asked again.
#pragma once

#include <string>

#include "efs/efs_mgr.h"

namespace lumo {

struct rename_result {
    bool renamed = false;
    // The entry at the new name was removed to make way, and the second rename failed
    // too: the old name still holds the data, and nothing has the new name.
    bool destination_removed = false;
    efs_mgr::outcome outcome;  // how the last request went
    explicit operator bool() const { return renamed; }
};

rename_result rename_replacing(efs_mgr& mgr, const std::string& from, const std::string& to);

}  // namespace lumo
