// Cutting a stream of output into whole lines, as the pieces of it arrive.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lumo::cli {

class output_lines {
public:
    // Adds a piece of the stream; returns the lines it completed, without their "\n".
    std::vector<std::string> add(const char* data, std::size_t length);
    // The end of the stream: the last line when it had no "\n", else nothing.
    std::vector<std::string> finish();

private:
    std::string partial_;
};

}  // namespace lumo::cli
