// lumo: the window program.
#include <cstdio>
#include <string>
#include <vector>

#include "ui/command_line.h"
#include "ui/window_program.h"

int main(int argc, char** argv) {
    // Answered before the window system starts: no display is needed for them.
    if (const auto answer = lumo::early_answer(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc))) {
        std::fputs(answer->c_str(), stdout);
        return 0;
    }
    return lumo::run_window_program(argc, argv);
}
