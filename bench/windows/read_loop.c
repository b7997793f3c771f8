/* The reference for calc16.exe reading a pipe: reads standard input to its
 * end with ReadFile, 64 KiB at a time, and writes nothing. */
#include <windows.h>

int main(void) {
    static char buffer[65536];
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD n = 0;
    while (ReadFile(in, buffer, sizeof buffer, &n, NULL) && n > 0) {
    }
    return 0;
}
