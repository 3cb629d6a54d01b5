// The listing of an archive's accepted members.
#ifndef PAIRRIP_MEMBER_LIST_H
#define PAIRRIP_MEMBER_LIST_H

#include "console.h"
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
// When hash_fd is a data file's descriptor, each line has the member's
// CRC-32 and SHA-1 (see content_hash.h) before its name, read from there;
// a member that cannot be read gets a message instead of its line.
// Result: false when one could not be read.
bool print_member_list(const MEMBER_TABLE &table, const std::vector<std::uint32_t> &chosen,
                       CONSOLE &console, int hash_fd = -1);

#endif
