// Where a file copied to the PC is proposed to go.
#pragma once

#include <string>

namespace lumo {

// The user's download folder (QStandardPaths::DownloadLocation, usually ~/Downloads),
// created when it is missing and lies inside the home folder. When it is missing and
// lies elsewhere, or none is configured, the home folder itself. Nothing outside the
// home folder is ever created. In the local file-name encoding.
std::string download_folder();

}  // namespace lumo
