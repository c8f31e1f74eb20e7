/*
 * Runs the GUI tests inside a TestHome that outlives them.
 */
#include "TestHome.h"
#include "gui/WindowManagerAtoms.h"

int main (int argc, char** argv)
{
    TestHome home;
    return runTestsWithDisplay (argc, argv);
}
