// A library with the video codec's three entry points whose start always fails, to see how a
// codec that loads but cannot start is reported.
extern "C" {
int xvid_global(void*, int, void*, void*) {
    return -1;
}
int xvid_encore(void*, int, void*, void*) {
    return -1;
}
int xvid_decore(void*, int, void*, void*) {
    return -1;
}
}
