#include "platform/qt/QtAccessibleFactory.hpp"

#include <set>

namespace platform::qt {

void installAccessibleFactoryOnce(QAccessible::InterfaceFactory factory) {
    static std::set<QAccessible::InterfaceFactory> installed;
    if (installed.insert(factory).second) QAccessible::installFactory(factory);
}

}  // namespace platform::qt
