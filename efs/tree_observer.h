// What follows a job over many phone files (a backup, a comparison, a restore): the
// totals once they are known, each file's progress and cancel check, and a stop asked
// between files. Each front end writes one of these for all three jobs.
#pragma once

#include <cstdint>
#include <string>

#include "efs/file_copies.h"

namespace lumo {

class tree_observer {
public:
    virtual ~tree_observer() = default;
    // The files and bytes the job will read or write, once known (after the walk).
    virtual void totals(std::uint64_t files, std::uint64_t bytes) { (void)files, (void)bytes; }
    // Before each file's read or write: what follows its progress and may cancel it.
    virtual copy_observer file_starting(const std::string& phone_path) = 0;
    // After each file's read or write, however it went.
    virtual void file_done(const std::string& phone_path, const copy_result& result) { (void)phone_path, (void)result; }
    // Asked between files: true stops the job there.
    virtual bool stop_requested() { return false; }
};

}  // namespace lumo
