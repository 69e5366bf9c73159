// gss-ntlmssp keeps its mechanism state, OpenSSL objects included, until the process ends.
// LeakSanitizer is told so, and unwinds allocations slowly: OpenSSL has no frame pointers,
// and without the slow unwinder a stack would stop before it reaches the mechanism.
extern "C" const char* __lsan_default_suppressions() { return "leak:gssntlmssp.so\n"; }
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }
