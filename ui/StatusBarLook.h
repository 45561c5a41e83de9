#pragma once

class QStatusBar;
class QWidget;

// Status texts stay readable: the window's dark background would give them a
// light, contrasting colour, and the disabled window would grey them out.
void KeepEnabledLook(QWidget* widget);

// The bar paints its own background in the window colour, so its sections
// never stand on the window's dark one, enabled or not.
void MakeStatusBarReadable(QStatusBar* bar);
