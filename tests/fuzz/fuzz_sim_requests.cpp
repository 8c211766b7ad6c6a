// The simulator's request decoder on arbitrary payloads, against a scratch folder:
// no crash, no read outside the request, and nothing created outside the folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include <stdlib.h>

#include "sim/efs_service.h"

namespace fs = std::filesystem;

namespace {

struct sandbox {
    fs::path parent, root;
    sandbox() {
        char name[] = "/tmp/lumo-fuzz-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        parent = name;
        root = parent / "phone";
        fs::create_directories(root / "efs" / "sub");
    }
};

sandbox& box() {
    static sandbox the_box;
    static const bool cleanup_registered = [] {
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(box().parent, ignored);
        });
        return true;
    }();
    (void)cleanup_registered;
    return the_box;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lumo::sim::fs_options options;
    options.capacity_bytes = 1 << 20;  // writes cannot fill the disk
    lumo::sim::efs_service service(box().root.string(), options);
    // Several requests per input, split at 0xFF 0xFF markers, so that open/read/close
    // sequences are explored too.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        const bool marker = i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xFF;
        if (i < size && !marker) continue;
        std::vector<std::uint8_t> payload(data + start, data + i);
        service.handle(payload);
        start = i + 2;
        ++i;
    }
    // Only the scratch folder may change.
    for (const auto& entry : fs::directory_iterator(box().parent))
        if (entry.path() != box().root) std::abort();
    return 0;
}
