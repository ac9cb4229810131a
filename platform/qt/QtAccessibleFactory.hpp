// Custom-drawn views describe themselves to assistive technology through a
// factory of accessible interfaces; each factory is installed once per
// process, however many views are made. Main thread.
#pragma once

#include <QAccessible>

namespace platform::qt {

void installAccessibleFactoryOnce(QAccessible::InterfaceFactory factory);

}  // namespace platform::qt
