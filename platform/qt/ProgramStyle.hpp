// The program's widget style: Fusion, with disabled text drawn flat in the
// palette's disabled text colour (Fusion etches it, a copy in the Light
// colour one pixel below it). The program's own styles build on it.
#pragma once

#include <QProxyStyle>

namespace platform::qt {

class ProgramStyle : public QProxyStyle {
public:
    ProgramStyle();

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returned = nullptr) const override;
};

}  // namespace platform::qt
