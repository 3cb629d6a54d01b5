/*
 * Remembers the names a run writes and tells whether a file or a folded name is among them.
 * ledger_note takes cheap notes until the first question, when know_written_files turns them into
 * two sets; later notes go straight into those. Members are noted by index, so a run must pass the
 * same table throughout.
 */
#include "run_ledger.h"

#include "member_names.h"

namespace
{

// Makes the identities and folded names of the files written so far from
// what was noted of them, once: the files are looked up by their names in
// folder.
void know_written_files(RUN_LEDGER &ledger, const MEMBER_TABLE *table, const std::string &folder)
{
    if (ledger.known)
        return;
    ledger.known = true;
    const auto add = [&ledger, &folder](const std::string &name) {
        FILE_IDENTITY identity;
        // A file that cannot be looked up adds no identity, but its folded name still counts.
        if (identity_of_name(member_file_path(folder, name), identity))
            ledger.identities.insert(identity);
        ledger.folded.insert(ascii_lower_case(name));
    };
    for (std::size_t index = 0; index < ledger.members.size(); ++index)
        if (ledger.members[index])
            add(member_name(*table, index));
    for (const std::string &name : ledger.others)
        add(name);
}

} // namespace

bool ledger_keeps_identities(const RUN_LEDGER &ledger)
{
    return ledger.known;
}

void ledger_note(RUN_LEDGER &ledger, const MEMBER_TABLE *table, const std::string &name,
                 const FILE_IDENTITY *identity)
{
    if (ledger.known) {
        if (identity)
            ledger.identities.insert(*identity);
        ledger.folded.insert(ascii_lower_case(name));
        return;
    }
    const std::size_t index = table ? find_member(*table, name) : NO_MEMBER;
    // A bit stands for the table's own spelling, so a name found under another spelling goes to
    // others as written.
    if (index != NO_MEMBER && member_name(*table, index) == name) {
        // Sized for the whole table at once, so later members need no resize.
        if (ledger.members.size() <= index)
            ledger.members.resize(member_count(*table));
        ledger.members[index] = true;
    } else {
        ledger.others.push_back(name);
    }
}

bool ledger_has_file(RUN_LEDGER &ledger, const MEMBER_TABLE *table, const std::string &folder,
                     const FILE_IDENTITY &identity)
{
    know_written_files(ledger, table, folder);
    return ledger.identities.count(identity) != 0;
}

bool ledger_has_folded_name(RUN_LEDGER &ledger, const MEMBER_TABLE *table,
                            const std::string &folder, const std::string &folded)
{
    know_written_files(ledger, table, folder);
    return ledger.folded.count(folded) != 0;
}
