#include "ui/uPlatformColours.h"

// The desktop's theme gives Qt the tooltips' colours, and Qt's styles use them as they are.
void UsePlatformToolTipColours(QApplication&) {}
