// Where the program file lives.
#pragma once

#include <string>

namespace lumo {

// The folder of the running program file, without a trailing "/"; "" when the
// program's own path cannot be read or holds no "/".
std::string module_dir();

// module_dir() + "/Temp": the proposed destination of files copied to the PC.
std::string temp_dir();

// Creates temp_dir(). An existing folder or a failure is ignored: the folder is only
// a proposal, the user can pick any other destination.
void create_temp_dir();

}  // namespace lumo
