// The numbered SQL migrations of each store, in order ("001-schema.sql" …).
#pragma once

#include <string_view>
#include <vector>

namespace platform::cloud::server {

struct Migration {
    std::string_view name;
    std::string_view sql;
};

const std::vector<Migration>& sqliteMigrations();
const std::vector<Migration>& postgresMigrations();
// The shipped schema (schema/container-schema.json): every type and field
// the program writes and the indexes its queries need.
std::string_view containerSchemaJSON();

}  // namespace platform::cloud::server
