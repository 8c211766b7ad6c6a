/*
 * Copies the arguments in one pass and drops the words that chose modules. A port option is told
 * from another command's look-alike by its value, which must still be on the list of parsed ports.
 */
#include "cli/worker_arguments.h"

#include <algorithm>

namespace lumo::cli {
namespace {

// Takes `value` off the list of port values still to be removed; false when it is
// not one of them.
bool take(std::vector<std::string>& values, const std::string& value) {
    const auto found = std::find(values.begin(), values.end(), value);
    if (found == values.end()) return false;
    values.erase(found);
    return true;
}

}  // namespace

std::vector<std::string> worker_arguments(const std::vector<std::string>& args, const std::vector<std::string>& ports,
                                          const std::string& module_port) {
    std::vector<std::string> out{"--port", module_port};
    // Each value is used up by one option, so a value given twice is taken out twice and no more.
    std::vector<std::string> left = ports;
    bool operands_only = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (operands_only) {
            out.push_back(word);
            continue;
        }
        if (word == "--") {
            operands_only = true;
            out.push_back(word);
            continue;
        }
        if (word == "--all") continue;
        // take comes last because it changes the list; in mkdir -p DIR, with DIR no port value,
        // both words stay.
        if ((word == "-p" || word == "--port") && i + 1 < args.size() && take(left, args[i + 1])) {
            ++i;
            continue;
        }
        if (word.rfind("--port=", 0) == 0 && take(left, word.substr(7))) continue;
        if (word.size() > 2 && word.rfind("-p", 0) == 0 && word[2] != '-' && take(left, word.substr(2))) continue;
        out.push_back(word);
    }
    return out;
}

}  // namespace lumo::cli
