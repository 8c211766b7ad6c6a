// The lumo-efs commands that keep a phone's tree whole: backup, diff and restore.
#pragma once

#include "cli/cli_session.h"
#include "cli/command_line.h"

namespace lumo::cli {

// backup [--verify] [--exclude GLOB]... [--include GLOB]... [PHONE_DIR] ARCHIVE
int command_backup(session& s, const command_line& line);
// diff [--json] [--checksum] [--exclude GLOB]... BACKUP [PHONE_DIR]: 0 same, 1 different
int command_diff(session& s, const command_line& line);
// restore [--dry-run] [--delete] [--exclude GLOB]... BACKUP [PHONE_DIR]
int command_restore(session& s, const command_line& line);

}  // namespace lumo::cli
