// The program's one implementation of tinygltf. The studio writes models and embeds no pictures that
// tinygltf would decode or encode, so it brings no stb of its own (the engine's image code holds the one stb
// implementation of a program that links it); the library's users get the same settings (CMakeLists.txt).
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
