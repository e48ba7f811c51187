#include "StandaloneToolWindow.h"

// The settings dialog (interface language, version) and the help dialog are not built yet.
// The page's header buttons already reach these two members, so the dialogs only have to be
// filled in here.

void StandaloneToolWindow::showSettingsDialog()
{
}

void StandaloneToolWindow::showHelpDialog()
{
}
