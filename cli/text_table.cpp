/*
 * Measures the columns in a first pass over the rows and pads the cells to those widths, counted
 * in bytes, in a second.
 */
#include "cli/text_table.h"

#include <algorithm>

namespace lumo::cli {

std::string aligned_columns(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        if (row.size() > widths.size()) widths.resize(row.size(), 0);
        for (std::size_t column = 0; column + 1 < row.size(); ++column)
            widths[column] = std::max(widths[column], row[column].size());
    }
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            text += row[column];
            // Every cell padded here was measured above, so the subtraction cannot go below zero:
            // width 5, cell 3, four spaces.
            if (column + 1 < row.size()) text += std::string(widths[column] - row[column].size() + 2, ' ');
        }
        text += "\n";
    }
    return text;
}

}  // namespace lumo::cli
