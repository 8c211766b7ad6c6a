// A backup archive from arbitrary bytes, read as diff and restore read one: every entry
// taken lies below the folder, comes after its own folder, and the files handed out
// for a restore are only those asked for.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include <unistd.h>

#include "efs/backup_source.h"
#include "efs/local_io.h"

namespace {

std::string parent_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char name[] = "/tmp/lumo-fuzz-archive-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return 0;
    const bool written = lumo::write_all(fd, data, size);
    ::close(fd);
    if (written) {
        lumo::backup_contents contents;
        std::string error;
        if (lumo::read_backup(name, lumo::tree_filter(), false, contents, error)) {
            std::set<std::string> folders, files;
            for (const lumo::tree_entry& e : contents.entries) {
                if (!lumo::usable_relative_path(e.path)) std::abort();
                const std::string parent = parent_of(e.path);
                if (!parent.empty() && !folders.count(parent)) std::abort();
                if (e.type == lumo::entry_directory) folders.insert(e.path);
                if (e.type == lumo::entry_file) files.insert(e.path);
            }
            std::set<std::string> handed;
            lumo::each_backup_file(
                name, contents, files,
                [&](const lumo::tree_entry& e, const std::string&) {
                    if (!files.count(e.path) || !handed.insert(e.path).second) std::abort();
                    return true;
                },
                error);
        }
    }
    ::unlink(name);
    return 0;
}
