/*
 * Finds the program's folder through the Linux link /proc/self/exe, read afresh on each call, and
 * derives the Temp folder from it.
 */
#include "ui/module_dir.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace lumo {

std::string module_dir() {
    std::error_code ec;
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) return "";
    const auto slash = exe.rfind('/');
    if (slash == std::string::npos) return "";
    // "/opt/lumo/app" has its last slash at 9, which leaves "/opt/lumo".
    return exe.substr(0, slash);
}

std::string temp_dir() { return module_dir() + "/Temp"; }

void create_temp_dir() {
    ::mkdir(temp_dir().c_str(), 0777);  // failure ignored on purpose
}

}  // namespace lumo
