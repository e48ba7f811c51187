// GUI-subsystem entry of the window program.
//
// The arguments are handed on exactly as the C runtime parsed them (__argc, __argv): the
// application object compares the argv it receives with the runtime's own and, when they are
// the same, rebuilds its Unicode argument list from the wide command line (GetCommandLineW), so
// paths in Chinese, Japanese or Korean, or with blanks, arrive intact whatever the ANSI code
// page. Any other argv (converted to UTF-8, say) would be decoded in the ANSI code page, and a
// CJK path would arrive as question marks.

#include <windows.h>

#include <cstdlib>

int qMain(int argc, char **argv);

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return qMain(__argc, __argv);
}
