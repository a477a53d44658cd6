#pragma once

// The program's start-up, called by main(). Returns the process exit code.
int quorvaMain(int argc, char* argv[]);

// True when another copy of the program runs for this user.
bool isAnotherInstanceRunning();
