#include "sha1_backend.h"

#include <algorithm>
#include <new>

#include <windows.h>

#include <bcrypt.h>

struct SHA1_STATE {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace
{

bool succeeded(NTSTATUS status)
{
    return status >= 0;
}

} // namespace

void SHA1_STATE_DELETE::operator()(SHA1_STATE *state) const
{
    if (state->hash)
        BCryptDestroyHash(state->hash);
    if (state->algorithm)
        BCryptCloseAlgorithmProvider(state->algorithm, 0);
    delete state;
}

SHA1_STATE *sha1_start()
{
    std::unique_ptr<SHA1_STATE, SHA1_STATE_DELETE> state(new (std::nothrow) SHA1_STATE);
    // Since Windows 7 CNG keeps the hash object itself when given none.
    if (!state ||
        !succeeded(
            BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0)) ||
        !succeeded(BCryptCreateHash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0)))
        return nullptr;
    return state.release();
}

void sha1_add(SHA1_STATE &state, const unsigned char *data, std::size_t size)
{
    // CNG takes 32-bit lengths.
    while (size > 0) {
        const auto piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        BCryptHashData(state.hash, const_cast<PUCHAR>(data), piece, 0);
        data += piece;
        size -= piece;
    }
}

void sha1_finish(SHA1_STATE &state, std::array<unsigned char, SHA1_SIZE> &digest)
{
    BCryptFinishHash(state.hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
}
