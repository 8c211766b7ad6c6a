/*
 * Splits a byte stream at "\n", keeping the unfinished tail in partial_ between calls of add until
 * finish hands it over.
 */
#include "cli/output_lines.h"

namespace lumo::cli {

std::vector<std::string> output_lines::add(const char* data, std::size_t length) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (data[i] != '\n') continue;
        // "ab", then "c\nd", returns "abc" and keeps "d".
        partial_.append(data + start, i - start);
        lines.push_back(std::move(partial_));
        // A moved-from string has no guaranteed content.
        partial_.clear();
        start = i + 1;
    }
    partial_.append(data + start, length - start);
    return lines;
}

std::vector<std::string> output_lines::finish() {
    if (partial_.empty()) return {};
    std::vector<std::string> last{std::move(partial_)};
    partial_.clear();
    return last;
}

}  // namespace lumo::cli
