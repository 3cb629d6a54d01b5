// The sample archive shipped in samples/: a few small members and one record
// of each kind of damage that the extractor repairs or drops.
#ifndef PAIRRIP_TESTS_SAMPLE_ARCHIVE_H
#define PAIRRIP_TESTS_SAMPLE_ARCHIVE_H

#include "archive_builder.h"

ARCHIVE_BUILDER sample_archive();

#endif
