// What a mounted folder remembers of the phone for a short time: the attributes of
// entries, the texts of links and the listings of directories, so that `ls -l` of a
// directory costs one listing and not one stat per entry as well.
//
// Attributes and link texts share one time-out, listings have their own, each counted
// from when the record was taken (a listing's entries from its end); a time-out of 0
// keeps nothing. The mount forgets what its own changes make stale. Paths are the
// mount's: absolute, "/"-separated, without a trailing "/" (except "/" itself). Times
// are passed in, so that the cache itself never reads a clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

namespace lumo::mount {

// One entry of a directory listing: its own name and file-type bits (0: unknown).
struct listed_entry {
    std::string name;
    mode_t type = 0;
};

class metadata_cache {
public:
    using clock = std::chrono::steady_clock;
    struct timeouts {
        clock::duration attributes = std::chrono::seconds(1);
        clock::duration directories = std::chrono::seconds(1);
    };

    explicit metadata_cache(timeouts limits) : limits_(limits) {}

    // The attributes of `path` taken less than the attribute time-out before `now`.
    std::optional<struct stat> attributes(const std::string& path, clock::time_point now) const;
    void remember_attributes(const std::string& path, const struct stat& st, clock::time_point now);

    // The text the phone gave for the link `path`, taken less than the attribute
    // time-out before `now`.
    std::optional<std::string> link_text(const std::string& path, clock::time_point now) const;
    void remember_link_text(const std::string& path, const std::string& text, clock::time_point now);

    // The listing of the directory `path` taken less than the directory time-out
    // before `now`; nullptr when there is none.
    const std::vector<listed_entry>* listing(const std::string& path, clock::time_point now) const;
    // Only a listing that names every entry of the directory may be remembered.
    void remember_listing(const std::string& path, std::vector<listed_entry> entries, clock::time_point now);

    // True when a remembered listing of the directory `path` lies in shows no entry of
    // its name: `path` does not exist, and no phone request needs to say so.
    bool known_absent(const std::string& path, clock::time_point now) const;

    // Forgets `path`, everything below it and the directory it lies in (its listing
    // and attributes): what a change to `path` makes stale.
    void forget(const std::string& path);
    // Forgets the attributes of `path` alone: what a change of its mode makes stale.
    void forget_attributes(const std::string& path);

private:
    struct attribute_record {
        struct stat st;
        clock::time_point taken;
    };
    struct link_record {
        std::string text;
        clock::time_point taken;
    };
    struct listing_record {
        std::vector<listed_entry> entries;
        std::unordered_set<std::string> names;
        clock::time_point taken;
    };

    bool fresh(clock::time_point taken, clock::duration limit, clock::time_point now) const {
        return now - taken < limit;
    }
    std::size_t records() const { return attributes_.size() + link_texts_.size() + listings_.size(); }
    // Drops stale records once the maps have grown, so that a long session does not
    // keep every path it ever saw.
    void sweep(clock::time_point now);

    timeouts limits_;
    std::map<std::string, attribute_record> attributes_;
    std::map<std::string, link_record> link_texts_;
    std::map<std::string, listing_record> listings_;
    std::size_t sweep_at_ = min_sweep;
    static constexpr std::size_t min_sweep = 4096;
};

// The directory `path` lies in: "/a/b" -> "/a", "/a" -> "/", "/" -> "/".
std::string parent_of(const std::string& path);

// The last component of `path`: "/a/b" -> "b"; "" for "/".
std::string name_of(const std::string& path);

}  // namespace lumo::mount
