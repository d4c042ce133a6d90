#pragma once

class QApplication;

// Tooltips in the text colour the platform gives them. Qt's Windows style takes it from the
// visual theme, which under some systems is light grey on the theme's white; the system's own
// colour for tooltip text wins there.
void UsePlatformToolTipColours(QApplication& application);
