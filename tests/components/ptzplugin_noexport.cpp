// A shared library without the PTZ export.
extern "C" __attribute__((visibility("default"))) int SomethingElse() { return 1; }
