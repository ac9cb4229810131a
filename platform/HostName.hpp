// The computer's names as the user sees them: the pretty host name the
// system settings give the machine, and the network host name.
#pragma once

#include <optional>
#include <string>

namespace platform {

// PRETTY_HOSTNAME of the machine-info file (/etc/machine-info unless another
// file is named), unquoted; none when the file or the value is missing or empty.
std::optional<std::string> prettyHostName(const std::string& machineInfoPath = "/etc/machine-info");

// gethostname(); none when it fails or is empty.
std::optional<std::string> hostName();

// The pretty host name, else the host name, else none.
std::optional<std::string> computerName();

}  // namespace platform
