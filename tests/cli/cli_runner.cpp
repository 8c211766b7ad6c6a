#include "cli_runner.h"

namespace lumo::test {

cli_result run_cli(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::vector<std::string>& env, int timeout_seconds) {
    std::vector<std::string> argv{LUMO_EFS_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, cwd, env, timeout_seconds);
}

}  // namespace lumo::test
