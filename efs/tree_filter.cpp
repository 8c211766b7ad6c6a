#include "efs/tree_filter.h"

#include <utility>

namespace lumo {

tree_filter::tree_filter(std::vector<filter_rule> rules) : rules_(std::move(rules)) {
    compiled_.reserve(rules_.size());
    for (const filter_rule& rule : rules_) {
        std::string body = rule.pattern;
        const bool anchored = !body.empty() && body.front() == '/';
        if (anchored) body.erase(0, 1);
        const bool folders_only = !body.empty() && body.back() == '/';
        if (folders_only) body.pop_back();
        compiled_.push_back({rule.include, anchored, folders_only, path_glob(body)});
    }
}

bool tree_filter::empty() const { return rules_.empty(); }

bool tree_filter::excludes(const std::string& relative, bool is_directory) const {
    if (relative.empty()) return false;  // the top itself is what the user named
    for (const compiled_rule& rule : compiled_) {
        if (rule.folders_only && !is_directory) continue;
        if (rule.anchored ? rule.glob.matches_whole(relative) : rule.glob.matches_end(relative)) return !rule.include;
    }
    return false;
}

const std::vector<filter_rule>& tree_filter::rules() const { return rules_; }

}  // namespace lumo
