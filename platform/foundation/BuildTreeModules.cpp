// Compiled into the build's own tests, benchmarks and fuzz targets, never into the client or
// the library: they run from the build tree and take modules from where the build put them.
// A program without this file loads modules from beside itself only.
extern "C" bool kelvo_modules_from_build_tree() { return true; }
