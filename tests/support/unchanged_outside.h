// Checks that a folder changed nowhere but where a command was allowed to change it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tree_snapshot.h"

namespace lumo::test {

// Adds a test failure for every difference between two snapshots of one folder
// outside `target` (see inside_target): a file or folder changed, gone, or new.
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
        if (!inside_target(entry.first, target)) {
            EXPECT_TRUE(before.count(entry.first)) << side << " gained " << entry.first;
        }
    }
}

}  // namespace lumo::test
