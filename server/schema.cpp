#include "server/schema.h"

#include "server/account_tables.h"
#include "server/site_tables.h"
#include "server/social_tables.h"

namespace qavrin::server {

namespace {

// In the order they run; each id is recorded in the database once applied.
constexpr db::Migration SCHEMA[] = {
    {"accounts-1", ACCOUNT_TABLES},
    {"social-1", SOCIAL_TABLES},
    {"site-1", SITE_TABLES},
};

}  // namespace

std::span<const db::Migration> schema() {
  return SCHEMA;
}

}  // namespace qavrin::server
