// A simulated phone mounted for each test by the real lumo-efs program, with what the
// tests of the mounted folder share: running tools in it and comparing trees.
// Skipped, with the reason, on a machine without /dev/fuse or where mounting is not
// permitted.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mounted_phone.h"

namespace lumo::test {

// Output of a tool, for failure messages.
inline std::string said(const program_result& r) {
    return "status " + std::to_string(r.status) + "\n" + r.out + r.err;
}

class Mounted : public ::testing::Test {
protected:
    virtual std::vector<std::string> mount_args() { return {}; }
    virtual bool foreground() { return true; }

    void SetUp() override {
        if (auto why = mounting_unavailable()) GTEST_SKIP() << *why;
        phone = std::make_unique<mounted_phone>();
        prepare_phone();
        if (auto failed = phone->mount(mount_args(), foreground())) {
            if (auto why = not_permitted(*failed)) GTEST_SKIP() << *why;
            FAIL() << "lumo-efs mount failed: " << *failed;
        }
    }
    void TearDown() override { phone.reset(); }

    // Fills the phone's folder before the mount.
    virtual void prepare_phone() {}

    // A local tree with files of the sizes that matter to 1024-byte requests, empty
    // folders, and names with spaces and non-ASCII letters.
    std::filesystem::path make_local_tree(const std::string& name) {
        const std::filesystem::path root = phone->local() / name;
        std::filesystem::create_directories(root / "sub" / "deeper");
        std::filesystem::create_directories(root / "empty dir");
        write_local(root / "zero", {});
        write_local(root / "one", pattern(1));
        write_local(root / "chunk", pattern(1024, 2));
        write_local(root / "sub" / "odd size", pattern(3000, 3));
        write_local(root / "sub" / "deeper" / "caf\xc3\xa9", pattern(70000, 4));
        return root;
    }
    program_result run(const std::vector<std::string>& argv, int timeout_seconds = 60) {
        return phone->run(argv, timeout_seconds);
    }
    void expect_same_trees(const std::filesystem::path& a, const std::filesystem::path& b) {
        const program_result diff = run({"diff", "-r", a.string(), b.string()});
        EXPECT_EQ(diff.status, 0) << said(diff);
    }

    std::unique_ptr<mounted_phone> phone;
};

}  // namespace lumo::test
