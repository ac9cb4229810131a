#include "app/sharing/CKShareMetadata.hpp"

namespace quillmarsh {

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

}  // namespace quillmarsh
