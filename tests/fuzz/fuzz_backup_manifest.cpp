// A backup's manifest from arbitrary bytes: whatever is taken names only paths that lie
// below the backed-up folder and 64-digit digests, and encodes back to the same files.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "efs/backup_manifest.h"
#include "efs/tree_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    lumo::backup_manifest manifest;
    std::string error;
    if (!lumo::decode_manifest(text, manifest, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    for (const auto& [path, file] : manifest.files) {
        if (!lumo::usable_relative_path(path) || file.sha256.size() != 64) std::abort();
    }
    lumo::backup_manifest again;
    if (!lumo::decode_manifest(lumo::encode_manifest(manifest), again, error) || again.files.size() != manifest.files.size())
        std::abort();
    for (const auto& [path, file] : manifest.files) {
        const auto found = again.files.find(path);
        if (found == again.files.end() || found->second.size != file.size || found->second.sha256 != file.sha256)
            std::abort();
    }
    return 0;
}
