// The cloud administrator's commands over an embedded container folder:
// making the container, adding and listing users (and writing a user's
// cloud.json, 0600), deploying the schema, expiring change tokens and purging
// a zone. One call per command line; any thread.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace cloudctl {

// Runs one command line (without the program name); returns the exit status
// and writes answers to `out`, errors to `err`.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace cloudctl
