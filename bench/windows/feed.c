/* Times Windows programs reading one input, interleaved, under wine or on
 * Windows: in each round every program runs once, with the input's bytes
 * written to its standard input by a thread of this process, through a
 * fresh pipe (CreatePipe) or a fresh TCP connection over the loopback
 * address; its standard output is NUL. One round of warm-up is not counted.
 * Prints, per program, the median and minimum wall time from its start to
 * its exit and the writer's end, in milliseconds, and fails if a program
 * ends with a status other than 0.
 *
 * usage: feed pipe|tcp ROUNDS INPUT PROGRAM...
 */
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char* input;
static DWORD input_size;

struct feeder {
    HANDLE pipe;
    SOCKET socket;
};

/* Writes the whole input, then closes its end; a reader that has gone
 * early stops it. */
static DWORD WINAPI feed(void* argument) {
    struct feeder* f = argument;
    for (DWORD at = 0; at < input_size;) {
        DWORD n = input_size - at < 65536 ? input_size - at : 65536;
        if (f->pipe != NULL) {
            if (!WriteFile(f->pipe, input + at, n, &n, NULL)) {
                break;
            }
        } else {
            int sent = send(f->socket, input + at, (int)n, 0);
            if (sent == SOCKET_ERROR) {
                break;
            }
            n = (DWORD)sent;
        }
        at += n;
    }
    if (f->pipe != NULL) {
        CloseHandle(f->pipe);
    } else {
        shutdown(f->socket, SD_SEND);
        closesocket(f->socket);
    }
    return 0;
}

static void fail(const char* what) {
    fprintf(stderr, "feed: %s failed: error %lu\n", what, GetLastError());
    exit(1);
}

/* A TCP connection over the loopback address: the end handed to the
 * program, and the end the feeder writes. */
static void connection(SOCKET* reader, SOCKET* writer) {
    struct sockaddr_in address = {0};
    int length = sizeof address;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener == INVALID_SOCKET || bind(listener, (struct sockaddr*)&address, length) != 0 ||
        getsockname(listener, (struct sockaddr*)&address, &length) != 0 ||
        listen(listener, 1) != 0) {
        fail("a listening socket");
    }
    *writer = socket(AF_INET, SOCK_STREAM, 0);
    if (*writer == INVALID_SOCKET ||
        connect(*writer, (struct sockaddr*)&address, sizeof address) != 0) {
        fail("connect");
    }
    *reader = accept(listener, NULL, NULL);
    if (*reader == INVALID_SOCKET) {
        fail("accept");
    }
    closesocket(listener);
}

/* One run of program with the input on its standard input, in ms. */
static double run(const char* program, int tcp, HANDLE null) {
    struct feeder f = {NULL, INVALID_SOCKET};
    HANDLE in = NULL;
    SOCKET reader = INVALID_SOCKET;
    if (tcp) {
        connection(&reader, &f.socket);
        in = (HANDLE)reader;
    } else if (!CreatePipe(&in, &f.pipe, NULL, 0)) {
        fail("CreatePipe");
    }
    if (!SetHandleInformation(in, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        fail("SetHandleInformation");
    }
    STARTUPINFOA start = {0};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = null;
    start.hStdError = null;
    PROCESS_INFORMATION started;
    char command[MAX_PATH + 3];
    snprintf(command, sizeof command, "\"%s\"", program);
    LARGE_INTEGER frequency, begin, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&begin);
    if (!CreateProcessA(program, command, NULL, NULL, TRUE, 0, NULL, NULL, &start, &started)) {
        fail("CreateProcessA");
    }
    if (tcp) {
        closesocket(reader);
    } else {
        CloseHandle(in);
    }
    HANDLE writer = CreateThread(NULL, 0, feed, &f, 0, NULL);
    if (writer == NULL) {
        fail("CreateThread");
    }
    WaitForSingleObject(started.hProcess, INFINITE);
    WaitForSingleObject(writer, INFINITE);
    QueryPerformanceCounter(&end);
    DWORD status = 1;
    GetExitCodeProcess(started.hProcess, &status);
    if (status != 0) {
        fprintf(stderr, "feed: %s ended with status %lu\n", program, status);
        exit(1);
    }
    CloseHandle(writer);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return (double)(end.QuadPart - begin.QuadPart) * 1e3 / (double)frequency.QuadPart;
}

static int by_value(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc < 5 || (strcmp(argv[1], "pipe") != 0 && strcmp(argv[1], "tcp") != 0)) {
        fprintf(stderr, "usage: feed pipe|tcp ROUNDS INPUT PROGRAM...\n");
        return 2;
    }
    const int tcp = strcmp(argv[1], "tcp") == 0;
    const int rounds = atoi(argv[2]);
    const int programs = argc - 4;
    HANDLE file = CreateFileA(argv[3], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    LARGE_INTEGER size;
    if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size) || size.QuadPart >= 1 << 30) {
        fail("opening the input");
    }
    input_size = (DWORD)size.QuadPart;
    input = malloc(input_size);
    for (DWORD at = 0, n = 0; at < input_size; at += n) {
        if (input == NULL || !ReadFile(file, input + at, input_size - at, &n, NULL) || n == 0) {
            fail("reading the input");
        }
    }
    CloseHandle(file);
    WSADATA data;
    if (tcp && WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        fail("WSAStartup");
    }
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
    HANDLE null = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                              0, NULL);
    if (null == INVALID_HANDLE_VALUE) {
        fail("opening NUL");
    }
    double* times = calloc((size_t)(rounds * programs), sizeof *times);
    for (int round = -1; round < rounds; ++round) {
        for (int p = 0; p < programs; ++p) {
            const double ms = run(argv[4 + p], tcp, null);
            if (round >= 0) {
                times[p * rounds + round] = ms;
            }
        }
    }
    for (int p = 0; p < programs; ++p) {
        qsort(times + p * rounds, (size_t)rounds, sizeof *times, by_value);
        printf("%.1f\t%.1f\t%s\n", times[p * rounds + rounds / 2], times[p * rounds], argv[4 + p]);
    }
    return 0;
}
