#pragma once

// The program entry: settings, main window, message loop.
int RunQuillfenClient(int argc, char** argv);
