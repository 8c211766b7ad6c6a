/*
 * Answers access questions about a device node from its stat data, the process's groups and the
 * user database. read_device_access_facts gathers what can explain a refusal, while
 * check_port_access just asks the system for a verdict; neither opens the device. Both go by the
 * real user ID.
 */
#include "ports/device_access.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

namespace {

std::string user_name(uid_t uid) {
    if (const passwd* entry = ::getpwuid(uid)) return entry->pw_name;
    return std::to_string(uid);
}

std::string group_name(gid_t gid) {
    if (const group* entry = ::getgrgid(gid)) return entry->gr_name;
    return std::to_string(gid);
}

bool session_has_group(gid_t gid) {
    // getgroups may leave out the effective group, so the real and effective groups are compared
    // on their own first.
    if (::getgid() == gid || ::getegid() == gid) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    if (got < 0) return false;
    groups.resize(static_cast<std::size_t>(got));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

bool database_has_user_in_group(uid_t uid, gid_t gid) {
    const passwd* entry = ::getpwuid(uid);
    if (!entry) return false;
    // Copied because entry points to storage that a later user lookup may overwrite.
    const std::string name = entry->pw_name;
    const gid_t primary = entry->pw_gid;
    if (primary == gid) return true;
    int count = 32;
    std::vector<gid_t> groups;
    for (int round = 0; round < 4; ++round) {
        groups.resize(static_cast<std::size_t>(count));
        int asked = count;
        // A negative result means that the list did not fit. The buffer starts at 32 entries and
        // at least doubles each round, so the fourth and last try has room for 256 or more.
        if (::getgrouplist(name.c_str(), primary, groups.data(), &asked) >= 0) {
            groups.resize(static_cast<std::size_t>(asked));
            return std::find(groups.begin(), groups.end(), gid) != groups.end();
        }
        count = std::max(asked, count * 2);  // too small: asked holds the number needed
    }
    return false;
}

}  // namespace

device_access_facts read_device_access_facts(const std::string& device_path) {
    device_access_facts facts;
    const uid_t uid = ::getuid();
    facts.user = user_name(uid);
    struct stat st {};
    if (::stat(device_path.c_str(), &st) != 0) return facts;
    facts.found = true;
    facts.mode = st.st_mode & 07777;
    facts.owner = user_name(st.st_uid);
    facts.group = group_name(st.st_gid);
    facts.user_is_owner = st.st_uid == uid;
    facts.in_group_now = session_has_group(st.st_gid);
    // A group the session already has counts as listed, and the database lookup is skipped.
    facts.in_group_database = facts.in_group_now || database_has_user_in_group(uid, st.st_gid);
    return facts;
}

port_access check_port_access(const std::string& device_path) {
    if (::access(device_path.c_str(), R_OK | W_OK) == 0) return port_access::allowed;
    // errno must be read directly after access, before another call can change it.
    return errno == ENOENT || errno == ENOTDIR ? port_access::missing : port_access::denied;
}

}  // namespace lumo
