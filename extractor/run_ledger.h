// The ledger of the files an extraction wrote, so that no member replaces
// an earlier one: on a disk that ignores letter case A.DAT and a.dat are
// one file, and the second must go elsewhere.  It costs nothing until a
// name is found taken: written members are a bit each, and the files'
// identities and folded names are made only when first asked for.
#ifndef PAIRRIP_RUN_LEDGER_H
#define PAIRRIP_RUN_LEDGER_H

#include "member_table.h"
#include "platform_files.h"

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

// Members of the run's member table (table below; null for none) are
// noted by their index in it.  The files are in the run's output folder
// (folder below, as member_file_path takes it), where they are looked up.
struct RUN_LEDGER {
    std::vector<bool> members;              // members written under their own names, by index
    std::vector<std::string> others;        // any other names written
    bool known = false;                     // the two below are made
    std::set<FILE_IDENTITY> identities;     // of every file written
    std::unordered_set<std::string> folded; // their names, ASCII letters in lower case
};

// True when the ledger keeps files' identities, so that the writer of a
// file should give its identity to ledger_note.
bool ledger_keeps_identities(const RUN_LEDGER &ledger);

// Notes that the run wrote the file name, with its identity when known
// (see ledger_keeps_identities).
void ledger_note(RUN_LEDGER &ledger, const MEMBER_TABLE *table, const std::string &name,
                 const FILE_IDENTITY *identity);

// True when the run wrote the file identity.
bool ledger_has_file(RUN_LEDGER &ledger, const MEMBER_TABLE *table, const std::string &folder,
                     const FILE_IDENTITY &identity);

// True when the run wrote a file whose name, ASCII letters in lower case,
// is folded.
bool ledger_has_folded_name(RUN_LEDGER &ledger, const MEMBER_TABLE *table,
                            const std::string &folder, const std::string &folded);

#endif
