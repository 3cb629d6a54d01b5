#include "sha1_backend.h"

#include <new>

#include <nettle/sha1.h>

struct SHA1_STATE {
    sha1_ctx context;
};

void SHA1_STATE_DELETE::operator()(SHA1_STATE *state) const
{
    delete state;
}

SHA1_STATE *sha1_start()
{
    auto *state = new (std::nothrow) SHA1_STATE;
    if (state)
        sha1_init(&state->context);
    return state;
}

void sha1_add(SHA1_STATE &state, const unsigned char *data, std::size_t size)
{
    sha1_update(&state.context, size, data);
}

void sha1_finish(SHA1_STATE &state, std::array<unsigned char, SHA1_SIZE> &digest)
{
    sha1_digest(&state.context, digest.size(), digest.data());
}
