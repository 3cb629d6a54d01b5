// Fuzzes the manifest reader: any text is read or refused with a reason,
// and a manifest it reads is written back as text that reads to the same
// manifest and the same text again.
#include "fuzz_support.h"
#include "manifest_format.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    MANIFEST manifest;
    std::string error;
    if (!parse_manifest(text, manifest, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    const std::string written = manifest_text(manifest);
    MANIFEST again;
    FUZZ_CHECK(parse_manifest(written, again, error));
    FUZZ_CHECK(manifest_text(again) == written);
    FUZZ_CHECK(again.records.size() == manifest.records.size());
    FUZZ_CHECK(again.tail == manifest.tail && again.gaps.size() == manifest.gaps.size());
    return 0;
}
