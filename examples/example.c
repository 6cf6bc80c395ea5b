/* A small application of the engine library, written against the public
 * header only. */
#include <quillora/quillora.h>
#include <stdio.h>

int main(void) {
    printf("Quillora example: no engine functions are exported yet.\n");
    return 0;
}
