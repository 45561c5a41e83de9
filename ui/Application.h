#pragma once

// Names the program to the window system (window class, desktop entry, icon)
// and sets the application title; the entry calls it, tests may too.
void SetUpProgramIdentity();

// The program entry: settings, main window, message loop.
int RunQuillfenClient(int argc, char** argv);
