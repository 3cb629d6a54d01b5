// What went wrong with a file: the step that failed, the file and why, as
// the layer that met it returns it.  console_failure (console.h) words it;
// no caller writes the words itself.
#ifndef PAIRRIP_FILE_FAILURE_H
#define PAIRRIP_FILE_FAILURE_H

#include <string>

// The step that failed, which the message names ("Can't read file ...").
enum class FILE_STEP {
    READ,           // "Can't read file P: R."
    WRITE,          // "Can't write file P: R."
    READ_MANIFEST,  // "Can't read manifest P: R."
    WRITE_MANIFEST, // "Can't write manifest P: R."
    CREATE_FOLDER,  // "Can't create folder P: R."
    FLUSH_FOLDER,   // "Can't flush folder P: R."
    READ_FOLDER,    // "Can't read folder P: R." (list its names)
};

struct FILE_FAILURE {
    FILE_STEP step = FILE_STEP::READ;
    std::string path;   // as given to the call that failed, or a member name
    int error = 0;      // errno of that call (error_text words it)
    std::string reason; // when not empty, instead of error: a reason no call gave
    // path is a member name (the index's bytes, see path_of_member_name),
    // shown as console_name shows it.
    bool is_member_name = false;
};

// A failure of step on path, for errno value error.
FILE_FAILURE file_failure(FILE_STEP step, const std::string &path, int error);

// A failure of step on path for a reason of the program's own ("not a
// regular file"), no system call's.
FILE_FAILURE file_failure(FILE_STEP step, const std::string &path, const std::string &reason);

// A failure of step on the file of the member name name, for errno value
// error or, when it is not empty, for reason.
FILE_FAILURE member_failure(FILE_STEP step, const std::string &name, int error,
                            const std::string &reason = "");

#endif
