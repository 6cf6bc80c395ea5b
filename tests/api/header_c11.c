/* The public header is valid C11 and its records have their fixed layout. */
#include <quillora/quillora.h>

int main(void) {
    ObjectReference reference = {0, 0, NULL};
    MemoryFunctions functions = {1, 0, NULL, NULL, NULL, NULL, NULL};
    return (int)(reference.kind + functions.reserved + (QU_ERR_NONE != 0));
}
