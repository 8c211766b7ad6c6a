// How a failure is put into words: written once here, shown by every front end. The
// tool adds its "lumo-efs: " prefix and turns `no_phone` into its exit status; the
// window shows the text in its message box, or says the phone is gone.
#pragma once

#include <functional>
#include <string>

#include "efs/efs_mgr.h"
#include "efs/file_copies.h"

namespace lumo {

// Shows a name to the user: the tool escapes odd bytes, the window shows it as it is.
using name_shower = std::function<std::string(const std::string&)>;

// Why an operation on the phone failed: the phone's refusal ("No such file or
// directory (error 2)"), "no valid reply from the phone", what was wrong with a reply
// that came ("the phone took none of the 1024 bytes at offset 0"), "the phone does not
// know the request", or the PC's reason for a local file (the system's text for its
// errno).
std::string outcome_reason(const efs_mgr::outcome& how);

// A failure in words, and whether it means the phone is gone (no reply at all).
struct failure_words {
    std::string text;
    bool no_phone = false;
    bool cancelled = false;
};

// "SUBJECT: reason" for a failed operation on the phone path `subject`; without a
// reply, "no valid reply from the phone on PORT".
failure_words describe(const efs_mgr::outcome& how, const std::string& subject, const std::string& port,
                       const name_shower& show = {});

// What a copy was about, for its words.
struct copy_story {
    std::string phone_path;
    std::string local_path;
    bool upload = false;
    bool in_place = false;
    std::string port;  // the port's name, for a phone that gave no reply
    name_shower show;  // identity when empty
};

// Why a copy failed, naming the side it concerns ("cannot read up.bin: Permission
// denied", "/efs/a: No space left on device (error 28)", "the free space of /efs/ could
// not be read: ..."); a replace whose rename failed says whether the old file is as it
// was or where the new data now is.
failure_words describe(const copy_result& result, const copy_story& story);

}  // namespace lumo
