/* The floor for reading a pipe as calc16.exe must, looking before it
 * consumes: PeekNamedPipe of up to 256 KiB (calc16's wide buffer), then
 * ReadFile of what it saw, to the end of the input; while the pipe is
 * empty, a read of no bytes waits. Writes nothing. */
#include <windows.h>

int main(void) {
    static char buffer[262144];
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
        DWORD seen = 0, n = 0;
        if (!PeekNamedPipe(in, buffer, sizeof buffer, &seen, NULL, NULL) ||
            !ReadFile(in, buffer, seen, &n, NULL)) {
            return 0;  /* the writer has gone, and the pipe is empty */
        }
    }
}
