// The fixed world a run of the server starts from.
#pragma once

#include "server/store.h"

namespace qavrin::server {

// Fills a fresh store: the test-server record with each of its fields present and empty, so that a reader
// finds every list even before anything was recorded in it.
void seed_fixtures(Store& store);

}  // namespace qavrin::server
