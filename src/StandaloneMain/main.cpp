// POSIX entry of Hollick. On Windows the GUI-subsystem entry of the platform layer calls qMain.
#include "QMain.h"

int main(int argc, char **argv)
{
    return qMain(argc, argv);
}
