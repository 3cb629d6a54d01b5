// The one SHA-1 library of the platform, behind the calls content_hash
// needs: sha1_nettle.cpp or sha1_cng.cpp.
#ifndef PAIRRIP_SHA1_BACKEND_H
#define PAIRRIP_SHA1_BACKEND_H

#include "content_hash.h"

// A fresh state, or null when the library has none to give.
SHA1_STATE *sha1_start();
void sha1_add(SHA1_STATE &state, const unsigned char *data, std::size_t size);
void sha1_finish(SHA1_STATE &state, std::array<unsigned char, SHA1_SIZE> &digest);

#endif
