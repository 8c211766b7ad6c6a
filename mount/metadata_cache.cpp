/*
 * Remembers attributes, link texts and directory listings by path, each stamped with the time the
 * caller passed in. Lookups pass over records that are no longer fresh but leave them in place;
 * storing a record is what triggers the sweep that erases them. Attributes and link texts share
 * one time limit and listings have another, and a limit of zero or less stores nothing. After a
 * change on the phone, forget has to be called, or old answers last until their limit.
 */
#include "mount/metadata_cache.h"

#include <algorithm>

namespace lumo::mount {
namespace {

// Erases `path` and every key below it from an ordered map of paths.
template <typename Map>
void erase_tree(Map& map, const std::string& path) {
    // The root needs its own case: the prefix built below would be "//", which matches no ordinary
    // path.
    if (path == "/") {
        map.clear();
        return;
    }
    map.erase(path);
    // The slash keeps "/ab" when "/a" is erased. The search starts at "/a/" and not at "/a",
    // because a key such as "/a-b" sorts between them and would end the loop early.
    const std::string below = path + "/";
    for (auto it = map.lower_bound(below); it != map.end() && it->first.compare(0, below.size(), below) == 0;)
        it = map.erase(it);
}

}  // namespace

std::string parent_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "/efs" has its only slash at 0 and gives "/"; the root is its own parent.
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<struct stat> metadata_cache::attributes(const std::string& path, clock::time_point now) const {
    const auto found = attributes_.find(path);
    if (found == attributes_.end() || !fresh(found->second.taken, limits_.attributes, now)) return std::nullopt;
    return found->second.st;
}

void metadata_cache::remember_attributes(const std::string& path, const struct stat& st, clock::time_point now) {
    if (limits_.attributes <= clock::duration::zero()) return;
    attributes_[path] = {st, now};
    sweep(now);
}

std::optional<std::string> metadata_cache::link_text(const std::string& path, clock::time_point now) const {
    const auto found = link_texts_.find(path);
    if (found == link_texts_.end() || !fresh(found->second.taken, limits_.attributes, now)) return std::nullopt;
    return found->second.text;
}

void metadata_cache::remember_link_text(const std::string& path, const std::string& text, clock::time_point now) {
    if (limits_.attributes <= clock::duration::zero()) return;
    link_texts_[path] = {text, now};
    sweep(now);
}

const std::vector<listed_entry>* metadata_cache::listing(const std::string& path, clock::time_point now) const {
    const auto found = listings_.find(path);
    if (found == listings_.end() || !fresh(found->second.taken, limits_.directories, now)) return nullptr;
    // Points into the stored record, which a later remember or forget call may replace or erase,
    // sweeps included; use or copy it before then.
    return &found->second.entries;
}

void metadata_cache::remember_listing(const std::string& path, std::vector<listed_entry> entries,
                                      clock::time_point now) {
    if (limits_.directories <= clock::duration::zero()) return;
    listing_record record{std::move(entries), {}, now};
    record.names.reserve(record.entries.size());
    // Reads record.entries because entries has been moved from. The set lets known_absent test a
    // name without walking the listing.
    for (const listed_entry& entry : record.entries) record.names.insert(entry.name);
    listings_[path] = std::move(record);
    sweep(now);
}

// False also covers not knowing: only a fresh listing of the parent that lacks the name proves
// absence.
bool metadata_cache::known_absent(const std::string& path, clock::time_point now) const {
    // The root is its own parent with an empty name, so its own listing would make it look absent.
    if (path == "/") return false;
    const auto found = listings_.find(parent_of(path));
    if (found == listings_.end() || !fresh(found->second.taken, limits_.directories, now)) return false;
    return found->second.names.count(name_of(path)) == 0;
}

void metadata_cache::forget(const std::string& path) {
    erase_tree(attributes_, path);
    erase_tree(link_texts_, path);
    erase_tree(listings_, path);
    // The directory's own times and entries change with it.
    attributes_.erase(parent_of(path));
    // A listing kept here would let known_absent go on denying a name that was just created.
    listings_.erase(parent_of(path));
}

void metadata_cache::forget_attributes(const std::string& path) { attributes_.erase(path); }

void metadata_cache::sweep(clock::time_point now) {
    if (records() < sweep_at_) return;
    std::erase_if(attributes_, [&](const auto& item) { return !fresh(item.second.taken, limits_.attributes, now); });
    std::erase_if(link_texts_, [&](const auto& item) { return !fresh(item.second.taken, limits_.attributes, now); });
    std::erase_if(listings_, [&](const auto& item) { return !fresh(item.second.taken, limits_.directories, now); });
    // With 3000 records left, the next sweep waits for 6000, or for min_sweep if that is larger,
    // so full passes stay rare as the cache grows.
    sweep_at_ = std::max(min_sweep, 2 * records());
}

}  // namespace lumo::mount
