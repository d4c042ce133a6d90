#pragma once

class QWidget;

// Enter and Return press the push button that has the focus, as on Windows, where the keyboard
// user expects it; in a main window Qt's buttons take only Space. Covers the buttons that the
// window holds when it is called.
void PressFocusedButtonOnEnter(QWidget& window);
