// The schema of the server's database: every table of every record kept, as one ordered list of migrations
// that the server applies at start (server/db/database.h). A new table or column is one more line at the end
// of the list in schema.cpp, its SQL text beside the code that uses it; a line once released never changes.
#pragma once

#include <span>

#include "server/db/database.h"

namespace qavrin::server {

std::span<const db::Migration> schema();

}  // namespace qavrin::server
