// Who may open a device node, and whether the current user is among them.
#pragma once

#include <string>
#include <sys/types.h>

namespace lumo {

// What the device node and the user database say about access to one device.
struct device_access_facts {
    bool found = false;       // the node could be examined
    unsigned mode = 0;        // its permission bits (0660)
    std::string owner;        // its owner's name (or number)
    std::string group;        // its group's name (or number)
    std::string user;         // the current user's name (or number)
    bool user_is_owner = false;
    bool in_group_now = false;       // this session's groups include the node's group
    bool in_group_database = false;  // the group database lists the user in it (a new login gets it)
};

// Reads the facts for the node at `device_path` (links followed) and the real user.
device_access_facts read_device_access_facts(const std::string& device_path);

// Whether the current (real) user may open the device for reading and writing.
enum class port_access { allowed, denied, missing };
port_access check_port_access(const std::string& device_path);

}  // namespace lumo
