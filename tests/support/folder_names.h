// What a folder holds, by name: to see that nothing was left behind in it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace lumo::test {

// The names of the entries of `folder`, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace lumo::test
