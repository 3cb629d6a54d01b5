// Testing single bits of a byte and of a big-endian 32-bit word.
#include "quillmar_common.h"

int nth_bit(unsigned char c, int n)
{
    if (n < 0 || n > 7)
        return 0;
    return static_cast<int>((c >> n) & 1u);
}

int nth_bit_fourbytes(const unsigned char *c, int n)
{
    if (n < 0 || n > 31)
        return 0;
    return nth_bit(c[3 - n / 8], n % 8);
}
