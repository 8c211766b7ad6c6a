// Rows of text in aligned columns, as the tool prints its tables.
#pragma once

#include <string>
#include <vector>

namespace lumo::cli {

// Each row on a line; every column but the last padded to its widest cell, two spaces
// apart. The cells are printed as they are (make names printable first).
std::string aligned_columns(const std::vector<std::vector<std::string>>& rows);

}  // namespace lumo::cli
