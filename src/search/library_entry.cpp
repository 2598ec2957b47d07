// The library's entry point and the diagnostic export. The library has no
// start-up or shut-down work of its own.
#include "platform/platform.h"
#include "uxq.h"

#ifdef _WIN32
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif

extern "C" UXQ_API int32_t Test(void) {
    return uxq::ShowMessageBox("lala", "lalala");
}
