// The listing of an archive's accepted members.
#ifndef PAIRRIP_MEMBER_LIST_H
#define PAIRRIP_MEMBER_LIST_H

#include "console.h"
#include "idx_analysis.h"

#include <cstdio>
#include <vector>

// Prints a header line, one line per member in table order with its start
// offset, its size (both right-aligned in 10 columns) and the name it would
// be written under (as console text shows it), and a closing line with the
// member count and the total size:
//
//     Offset       Size  Name
//          0         76  README.TXT
//   2 files, 120 bytes in all.
void print_member_list(const std::vector<EXTRACT_ITEMINFO> &iteminfo, CONSOLE &console);

#endif
