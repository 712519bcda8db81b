// A module for the loading tests: one visible function with a known answer.
extern "C" __attribute__((visibility("default"))) int kelvo_probe_answer() { return 42; }
