// Checks that a folder changed nowhere but where a command was allowed to change it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "tree_snapshot.h"

namespace lumo::test {

// Whether `path` is the temporary file of an upload to `target`, beside it: "." + the
// start of its name + "~lumo" + four hex digits, as long as its name (at least 10
// characters). An upload cut off by a lost link leaves one (and says so).
inline bool upload_temporary_of(const std::string& path, const std::string& target) {
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos || path.compare(0, slash + 1, target, 0, slash + 1) != 0) return false;
    const std::string name = path.substr(slash + 1), target_name = target.substr(slash + 1);
    const std::size_t length = std::max<std::size_t>(target_name.size(), 10);
    if (name.size() != length || name[0] != '.' || name.compare(length - 9, 5, "~lumo") != 0) return false;
    if (name.compare(1, length - 10, target_name, 0, length - 10) != 0) return false;
    return std::all_of(name.end() - 4, name.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Adds a test failure for every difference between two snapshots of one folder
// outside `target` (see inside_target): a file or folder changed, gone, or new. The
// temporary file of an upload to the target may be new (upload_temporary_of).
// `side` names the folder in the messages ("phone", "local").
inline void expect_unchanged_outside(const tree& before, const tree& after, const std::string& target,
                                     const std::string& side) {
    for (const auto& [path, data] : before) {
        if (inside_target(path, target)) continue;
        const auto now = after.find(path);
        if (now == after.end()) {
            ADD_FAILURE() << side << " lost " << path;
        } else {
            EXPECT_TRUE(now->second == data) << side << " " << path << " changed";
        }
    }
    for (const auto& entry : after) {
        if (!inside_target(entry.first, target) && !upload_temporary_of(entry.first, target)) {
            EXPECT_TRUE(before.count(entry.first)) << side << " gained " << entry.first;
        }
    }
}

}  // namespace lumo::test
