#pragma once

class QWidget;
class TIniFile;

// The window's normal rectangle and maximised state in section "Window". The
// rectangle is the client geometry (without the frame) on both sides, so what
// is stored comes back as the same placement.
void SaveWindowPlacement(QWidget& window, TIniFile& settings);
// Call before the window is first shown.
void LoadWindowPlacement(QWidget& window, TIniFile& settings);
