/*
 * Passes the command line to RunQuillfenClient, whose result becomes the exit status.
 */
#include "ui/Application.h"

int main(int argc, char** argv) {
  return RunQuillfenClient(argc, argv);
}
