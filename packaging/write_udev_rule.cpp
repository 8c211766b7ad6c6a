// Writes Lumo's udev rule file (built from the USB ID tables) at build time:
//   lumo-write-udev-rule FILE
#include <cstdio>
#include <fstream>

#include "ports/udev_rule.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumo-write-udev-rule FILE\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << lumo::udev_rule_text();
    out.close();
    if (!out) {
        std::fprintf(stderr, "lumo-write-udev-rule: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
