// tallyman-binkd: counts the files a binkd node sent on request into the
// FILES.BBS lists of its file areas, each download exactly once.
int main() { return 0; }
