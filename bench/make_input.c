/* Writes a calc16 input of about SIZE bytes to standard output, for the
 * throughput benchmark: a long run of one KIND, then a short calculation.
 *   digits      "1" then decimal digits, then " 7 +"
 *   whitespace  mixed spaces, tabs and line ends, then "1 7 +"
 *   hex         "0x" then hexadecimal digits, then " 7 +"
 * usage: make_input KIND SIZE
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: make_input digits|whitespace|hex SIZE\n");
        return 2;
    }
    const char* kind = argv[1];
    long long size = atoll(argv[2]);
    const char* alphabet;
    const char* head;
    const char* tail;
    if (strcmp(kind, "digits") == 0) {
        alphabet = "0123456789", head = "1", tail = " 7 +";
    } else if (strcmp(kind, "whitespace") == 0) {
        alphabet = "   \t \n  \t\n", head = "", tail = "1 7 +";
    } else if (strcmp(kind, "hex") == 0) {
        alphabet = "0123456789abcdefABCDEF", head = "0x", tail = " 7 +";
    } else {
        fprintf(stderr, "make_input: unknown kind %s\n", kind);
        return 2;
    }
    static char block[1 << 16];
    size_t width = strlen(alphabet);
    unsigned state = 12345;
    for (size_t i = 0; i < sizeof block; ++i) {
        state = state * 1103515245u + 12345u;
        block[i] = alphabet[(state >> 16) % width];
    }
    if (fputs(head, stdout) == EOF) return 1;
    for (long long left = size; left > 0; left -= (long long)sizeof block) {
        size_t n = left < (long long)sizeof block ? (size_t)left : sizeof block;
        if (fwrite(block, 1, n, stdout) != n) return 1;
    }
    if (fputs(tail, stdout) == EOF || fflush(stdout) == EOF) return 1;
    return 0;
}
