// lumo-screenshot: the window, as lumo runs it, with a picture taken for the
// documentation (scripts/screenshot.sh).
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/phone_simulator.h"
#include "ui/lumo_app.h"
#include "ui/screenshot/screenshot_command_line.h"
#include "ui/screenshot/window_screenshot.h"
#include "ui/window_program.h"

int main(int argc, char** argv) {
    using namespace lumo;
    const screenshot_options options =
        parse_screenshot_command_line(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (options.help) {
        std::fputs(screenshot_usage_text().c_str(), stdout);
        return 0;
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "lumo-screenshot: %s\n%s", options.error.c_str(), screenshot_usage_text().c_str());
        return 2;
    }

    // The window gets the rest of the command line, as lumo would.
    std::vector<std::string> window_words = {argc > 0 ? argv[0] : "lumo-screenshot"};
    window_words.insert(window_words.end(), options.window_args.begin(), options.window_args.end());
    std::vector<char*> window_argv;
    for (std::string& word : window_words) window_argv.push_back(word.data());
    window_argv.push_back(nullptr);
    int window_argc = static_cast<int>(window_words.size());

    int picture_status = 0;
    const auto finished = [&picture_status](bool saved) {
        if (!saved) picture_status = 1;
        QApplication::quit();
    };
    const int status = run_window_program(window_argc, window_argv.data(), [&](CLumoApp& app) {
        if (!options.window_picture.empty()) {
            take_window_screenshot(app.main_window(), options.window_picture, finished);
            return 0;
        }
        sim::phone_simulator* phone = app.simulator();
        const bool hex = !options.hex_picture.empty();
        if (!phone) {
            std::fputs(hex ? "lumo-screenshot: --hex-screenshot needs --simulate\n"
                           : "lumo-screenshot: --copy-screenshot needs --simulate\n",
                       stderr);
            return 2;
        }
        if (hex) {
            // A log of the sample phone: text and line feeds, in hex and as ASCII.
            take_hex_screenshot(app.main_window(), "/efs/data/logs/2024/01", "boot.log", options.hex_picture,
                                finished);
            return 0;
        }
        take_copy_screenshot(
            app.main_window(), options.copy_picture,
            [phone] { phone->set_reply_delay(std::chrono::milliseconds(4)); }, finished);
        return 0;
    });
    return status != 0 ? status : picture_status;
}
