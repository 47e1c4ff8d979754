// Start-up baseline: a program linked like tarnvue that does nothing, so
// bench/startup.sh can compare `tarnvue version` against bare process start.
int main() { return 0; }
