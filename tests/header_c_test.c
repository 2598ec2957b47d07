/* The public header comes first and compiles alone as C. */
#include "uxq.h"

#include <stddef.h>

int main(void) {
    UXQSearch search;
    UXQFingerPrint fingerprint;
    UXQFingerprintSource source;
    UXQCompare compare;
    (void)search;
    (void)fingerprint;
    (void)source;
    (void)compare;
    UXQSearch_Init(1, NULL); /* a NULL record is ignored */
    return sizeof(UXQRect) == 16 && sizeof(UXQGuid) == 16 ? 0 : 1;
}
