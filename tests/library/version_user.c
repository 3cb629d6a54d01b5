/* The smallest user of libpairrip: prints the library's version and the
 * member count of the pair argv[1] (built against the Windows zip's
 * pairrip.dll by .ci/package). */
#include <pairrip/pairrip.h>

#include <stdio.h>

int main(int argc, char **argv)
{
    pairrip_archive *archive = NULL;
    if (argc != 2 || pairrip_open(argv[1], &archive, NULL) != PAIRRIP_OK) {
        pairrip_close(archive);
        return 1;
    }
    printf("%s %u\n", pairrip_version(), (unsigned)pairrip_member_count(archive));
    pairrip_close(archive);
    return 0;
}
