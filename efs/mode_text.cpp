/*
 * Tests the bits from 0400 down to 0001: 0640 gives "rw-r-----"; higher bits are ignored.
 */
#include "efs/mode_text.h"

namespace lumo {

std::string permission_text(std::int32_t mode) {
    std::string out;
    const char letters[] = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit) out += (mode & (0400 >> bit)) ? letters[bit] : '-';
    return out;
}

}  // namespace lumo
