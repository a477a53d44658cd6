/*
 * Program entry point; all startup work happens in quorvaMain.
 */
#include "Startup.h"

int main(int argc, char* argv[])
{
    return quorvaMain(argc, argv);
}
