// The listing of an archive's accepted members.
#ifndef PAIRRIP_MEMBER_LIST_H
#define PAIRRIP_MEMBER_LIST_H

#include "console.h"
#include "hash_pass.h"
#include "member_table.h"

#include <cstdint>
#include <vector>

// Prints a header line, one line per member of table whose index is in
// chosen, in that order, with its
// start offset, its size (both right-aligned in 10 columns) and the name
// it would be written under (as console text shows it), and a closing line
// with the member count and the total size.  The member lines are the
// console's data: a quiet console prints them alone.
//
//     Offset       Size  Name
//          0         76  README.TXT
//   2 files, 120 bytes in all.
//
// With hashes, each line has the member's CRC-32 and SHA-1 (see
// content_hash.h) before its name, those of the ranges of
// member_list_ranges as hashes gives them; a member that cannot be read
// gets a message instead of its line.  Result: false when one could not
// be read.
bool print_member_list(const MEMBER_TABLE &table, const std::vector<std::uint32_t> &chosen,
                       CONSOLE &console, HASH_PASS *hashes = nullptr);

// The ranges of the data file of the chosen members, in their order: the
// first of a pass that print_member_list is given.
std::vector<HASHED_RANGE> member_list_ranges(const MEMBER_TABLE &table,
                                             const std::vector<std::uint32_t> &chosen);

#endif
