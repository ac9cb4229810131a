#include "platform/cloud/CKShareMetadata.hpp"

namespace platform::cloud {

std::string PersonNameComponents::formatted() const {
    std::string name;
    for (const auto* part : {&namePrefix, &givenName, &middleName, &familyName, &nameSuffix}) {
        if (!*part || (*part)->empty()) continue;
        if (!name.empty()) name += ' ';
        name += **part;
    }
    if (name.empty() && nickname) name = *nickname;
    return name;
}

}  // namespace platform::cloud
