// The one translation unit that compiles the glTF library. It is built without its image codecs and without
// file access (see the target's definitions): images stay undecoded in the document, and the program's one
// image codec decodes them where textures are made.

// The library's file writers need <fstream> even when it is built without file access, which is when it
// leaves that include out.
#include <fstream>

#define TINYGLTF_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <tiny_gltf.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
